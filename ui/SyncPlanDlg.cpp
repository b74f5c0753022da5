/*
 * Shows what publishing a folder would do and lets the user tick the actions, and shows a
 * comparison's progress while it runs. The plan dialog works on its own copy of the plan; the
 * list's model refers to that copy, so a tick by mouse, by Space or by the check-all buttons ends
 * in the same bSelected flags. After each such change UpdateSummary counts them again and enables
 * or disables OK. A second, read-only list shows the problems of the page check when a report came
 * with the plan.
 */
#include "ui/SyncPlanDlg.h"

#include "ops/check/ComparedSiteCheck.h"
#include "site/ByteSizeFormat.h"
#include "ui/NativeListSupport.h"
#include "ui/Translation.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// Deletions and missing folders are settled by the action's kind. An upload leaves the first
// switch and gets its reason from the comparison: an Upload whose item is Changed gives the "已改动"
// text.
wxString ActionText(const SyncAction& action) {
    switch (action.kind) {
    case SyncActionKind::Delete:
        return action.strWithheld.empty() ? Tr("删除（只在网站上有）")
                                          : Tr("只在网站上有（不删除）");
    case SyncActionKind::NeedsFolder:
        return Tr("网站上缺少这个文件夹");
    case SyncActionKind::Upload:
        break;
    }
    switch (action.item.kind) {
    case CompareKind::New:
        return Tr("上传（新文件）");
    case CompareKind::Changed:
        return Tr("上传（已改动）");
    // Whatever is neither New nor Changed lands here, uploaded because equality could not be
    // settled.
    default:
        return Tr("上传（无法确定是否相同）");
    }
}

wxString NoteText(const SyncAction& action, const SiteCheckReport* pCheck) {
    if (action.kind == SyncActionKind::NeedsFolder)
        return Tr("Sitedock 不能建立文件夹：请在浏览器里登录服务的网站，在它的文件管理页面上建立；"
                  "其中的文件这次不上传");
    // The reason for withholding an action takes the place of the comparison's detail; the two are
    // never shown together.
    wxString note =
        wxString::FromUTF8(action.strWithheld.empty() ? action.item.strDetail : action.strWithheld);
    // Withheld deletions keep the kind Delete, so they get the broken links as well. The separator
    // is added only when there is text before it.
    if (action.kind == SyncActionKind::Delete && pCheck)
        if (const std::string links = LinksBrokenByDeleting(*pCheck, action.item.strRelative);
            !links.empty())
            note += (note.empty() ? wxString() : Tr("；")) + wxString::FromUTF8(links);
    return note;
}

} // namespace

// The row count is fixed here and the plan is held by reference: the plan must outlive the model,
// and arrActions must not grow or shrink while the list is shown.
CSyncPlanModel::CSyncPlanModel(SyncPlan& plan, const SiteCheckReport* pCheck)
    : wxDataViewVirtualListModel(static_cast<unsigned int>(plan.arrActions.size())), m_plan(plan),
      m_pCheck(pCheck) {}

// The type names must suit the columns' renderers: "bool" for the toggle, "string" for the text
// columns.
wxString CSyncPlanModel::GetColumnType(unsigned int col) const {
    return col == ColChecked ? "bool" : "string";
}

void CSyncPlanModel::GetValueByRow(wxVariant& value, unsigned int row, unsigned int col) const {
    // A row past the end still gets a value of the column's type, which its renderer expects.
    if (row >= m_plan.arrActions.size()) {
        value = col == ColChecked ? wxVariant(false) : wxVariant(wxString());
        return;
    }
    const SyncAction& action = m_plan.arrActions[row];
    switch (col) {
    case ColChecked:
        // An action that can't be selected shows no tick, whatever its bSelected says.
        value = action.CanBeSelected() && action.bSelected;
        break;
    case ColAction:
        value = ActionText(action);
        break;
    case ColPath:
        value = wxString::FromUTF8(action.item.strRelative);
        break;
    case ColSize:
        // A deletion shows the size as the site listed it, already a text; an upload shows the
        // item's byte count, formatted here.
        value = action.kind == SyncActionKind::NeedsFolder ? wxString()
                : action.kind == SyncActionKind::Delete
                    ? wxString::FromUTF8(action.item.strListedSize)
                    : wxString::FromUTF8(FormatByteSize(action.item.nSize));
        break;
    default:
        value = NoteText(action, m_pCheck);
        break;
    }
}

// Accepts nothing but the tick of a selectable action. False tells the toolkit that the value was
// refused, and then m_fnChanged is not called either.
bool CSyncPlanModel::SetValueByRow(const wxVariant& value, unsigned int row, unsigned int col) {
    if (col != ColChecked || !IsEnabledByRow(row, col))
        return false;
    m_plan.arrActions[row].bSelected = value.GetBool();
    if (m_fnChanged)
        m_fnChanged();
    return true;
}

// Where an action can't be selected, only its tick box is disabled; the row's texts keep their
// normal look.
bool CSyncPlanModel::IsEnabledByRow(unsigned int row, unsigned int col) const {
    return row < m_plan.arrActions.size() &&
           (col != ColChecked || m_plan.arrActions[row].CanBeSelected());
}

// The row count is taken here once, so the problems must be complete before the model is made.
CCheckProblemModel::CCheckProblemModel(const std::vector<CheckProblem>& arrProblems)
    : wxDataViewVirtualListModel(static_cast<unsigned int>(arrProblems.size())),
      m_arrProblems(arrProblems) {}

void CCheckProblemModel::GetValueByRow(wxVariant& value, unsigned int row, unsigned int col) const {
    value = CellText(row, col);
}

wxString CCheckProblemModel::CellText(unsigned int row, unsigned int col) const {
    if (row >= m_arrProblems.size())
        return wxString();
    const CheckProblem& problem = m_arrProblems[row];
    switch (col) {
    case ColFile:
        return wxString::FromUTF8(problem.strFile);
    case ColLine:
        // A problem of the file's name has no line.
        return problem.nLine > 0 ? wxString::Format("%d", problem.nLine) : wxString();
    case ColKind:
        return wxString::FromUTF8(CheckProblemKindText(problem.kind));
    case ColLink:
        return wxString::FromUTF8(problem.strLink);
    default:
        return wxString::FromUTF8(problem.strDetail);
    }
}

// The model gets the address of m_check while the report is still empty; it reads through the
// pointer later, when cells are drawn. The model's constructor reads the size of m_plan, so m_plan
// must stay declared before m_pModel: members are initialised in order of declaration.
CSyncPlanDlg::CSyncPlanDlg(wxWindow* pParent, const SyncPlan& plan,
                           const FolderComparison& comparison, const wxString& heading,
                           const SiteCheckReport* pCheck)
    : m_plan(plan), m_pModel(new CSyncPlanModel(m_plan, pCheck ? &m_check : nullptr)),
      m_bChecked(pCheck != nullptr) {
    // Copied, so that the dialog doesn't depend on the caller's report, and before the problem
    // model, which counts its rows on construction.
    if (pCheck)
        m_check = *pCheck;
    m_pProblemModel = new CCheckProblemModel(m_check.arrProblems);
    CreateDialog(pParent, wxID_ANY, Tr("发布文件夹的计划").utf8_str());
    SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER);
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    pSizer->Add(new wxStaticText(this, wxID_ANY, heading), 0, wxALL, FromDIP(8));
    if (!comparison.arrMessages.empty() || !comparison.strDeletionsWithheld.empty()) {
        wxString messages;
        for (const std::string& message : comparison.arrMessages)
            messages += wxString::FromUTF8(message) + "\n";
        if (!comparison.strDeletionsWithheld.empty())
            messages += wxString::FromUTF8(comparison.strDeletionsWithheld) + "\n";
        // Drops the last line break. The condition above ensures at least one line, so the text is
        // not empty here.
        messages.RemoveLast();
        // The messages name files: a '&' in a name is no mnemonic.
        pSizer->Add(new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(messages)), 0,
                    wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    }

    // Has to run before the plan's list is added: it decides whether m_wndProblems exists, on
    // which the list's share of the height and the dialog's least size depend.
    AddCheckSection(pSizer);

    m_wndList = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxDV_MULTIPLE | wxDV_ROW_LINES | wxDV_VERT_RULES);
    m_wndList->AssociateModel(m_pModel.get());
    SetAccessibleName(*m_wndList, Tr(kListAccessibleName));
    m_wndList->AppendToggleColumn(wxString(), CSyncPlanModel::ColChecked,
                                  wxDATAVIEW_CELL_ACTIVATABLE, FromDIP(30));
    m_wndList->AppendTextColumn(Tr("动作"), CSyncPlanModel::ColAction, wxDATAVIEW_CELL_INERT,
                                FromDIP(170));
    m_wndList->AppendTextColumn(Tr("文件"), CSyncPlanModel::ColPath, wxDATAVIEW_CELL_INERT,
                                FromDIP(220));
    m_wndList->AppendTextColumn(Tr("大小"), CSyncPlanModel::ColSize, wxDATAVIEW_CELL_INERT,
                                FromDIP(80), wxALIGN_RIGHT);
    m_wndList->AppendTextColumn(Tr("说明"), CSyncPlanModel::ColNote, wxDATAVIEW_CELL_INERT,
                                FromDIP(240));
    // The problems take a third of the height at most, the plan the rest.
    pSizer->Add(m_wndList, m_wndProblems ? 2 : 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    AddCheckAllButtons(pSizer);

    m_wndSummary = new wxStaticText(this, wxID_ANY, wxString());
    pSizer->Add(m_wndSummary, 0, wxEXPAND | wxALL, FromDIP(8));
    pSizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(8));
    // Set only now that m_wndSummary and the OK button exist, since UpdateSummary writes to the
    // one and looks up the other. The direct call fills in the first summary, as no tick has
    // changed yet.
    m_pModel->m_fnChanged = [this] { UpdateSummary(); };
    UpdateSummary();
    FinishLayout(pSizer, m_wndProblems ? wxSize(440, 300) : wxSize(400, 220));
}

// Adds a pair of buttons for uploads and a pair for deletions. A pair is enabled only if at least
// one of its actions can be selected, so a plan with uploads alone leaves the deletion pair
// greyed.
void CSyncPlanDlg::AddCheckAllButtons(wxSizer* pSizer) {
    bool bUploads = false, bDeletes = false;
    for (const SyncAction& action : m_plan.arrActions) {
        if (!action.CanBeSelected())
            continue;
        (action.kind == SyncActionKind::Delete ? bDeletes : bUploads) = true;
    }
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    const struct {
        int nId;
        const char* pszText;
        SyncActionKind kind;
        bool bChecked;
        bool bEnabled;
    } buttons[] = {
        {IDC_CHECK_UPLOADS, TR_NOOP("全选上传"), SyncActionKind::Upload, true, bUploads},
        {IDC_UNCHECK_UPLOADS, TR_NOOP("全不选上传"), SyncActionKind::Upload, false, bUploads},
        {IDC_CHECK_DELETES, TR_NOOP("全选删除"), SyncActionKind::Delete, true, bDeletes},
        {IDC_UNCHECK_DELETES, TR_NOOP("全不选删除"), SyncActionKind::Delete, false, bDeletes},
    };
    for (const auto& button : buttons) {
        auto* pButton = new wxButton(this, button.nId, Tr(button.pszText));
        pButton->Enable(button.bEnabled);
        // Kind and tick are captured by value because the array of buttons is gone by the time of
        // a click.
        pButton->Bind(wxEVT_BUTTON, [this, kind = button.kind, bChecked = button.bChecked](
                                        wxCommandEvent&) { CheckAll(kind, bChecked); });
        // A gap between the uploads' pair and the deletions'.
        const int nGap = button.nId == IDC_CHECK_DELETES ? FromDIP(16) : FromDIP(4);
        // The gaps before the four buttons are 0, 4, 16 and 4 DIP; the first has no border flag,
        // so its nGap has no effect.
        pRow->Add(pButton, 0, button.nId == IDC_CHECK_UPLOADS ? 0 : wxLEFT, nGap);
    }
    pSizer->Add(pRow, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    // Bound after the base class's hook and therefore tried first. Keys it skips, Esc among them,
    // go on to that hook.
    Bind(wxEVT_CHAR_HOOK, &CSyncPlanDlg::OnCharHook, this);
}

// Sets the flags directly, without the checks of SetValueByRow, so callers must pass valid rows of
// selectable actions. The list is told of each row, but the summary is counted once at the end,
// not once per row.
void CSyncPlanDlg::SetRowsChecked(const std::vector<size_t>& arrRows, bool bChecked) {
    for (size_t row : arrRows) {
        m_plan.arrActions[row].bSelected = bChecked;
        m_pModel->RowValueChanged(static_cast<unsigned int>(row), CSyncPlanModel::ColChecked);
    }
    UpdateSummary();
}

void CSyncPlanDlg::CheckAll(SyncActionKind kind, bool bChecked) {
    std::vector<size_t> arrRows;
    for (size_t i = 0; i < m_plan.arrActions.size(); ++i)
        if (m_plan.arrActions[i].kind == kind && m_plan.arrActions[i].CanBeSelected())
            arrRows.push_back(i);
    SetRowsChecked(arrRows, bChecked);
}

// Gives the selected rows one common state: with ticks on, on and off, the first press ticks all
// three and the next clears them. Rows that can't be selected are passed over and don't affect the
// choice.
void CSyncPlanDlg::ToggleSelectedRows() {
    wxDataViewItemArray arrItems;
    m_wndList->GetSelections(arrItems);
    std::vector<size_t> arrRows;
    bool bAllChecked = true;
    for (const wxDataViewItem& item : arrItems) {
        const size_t row = m_pModel->GetRow(item);
        if (row >= m_plan.arrActions.size() || !m_plan.arrActions[row].CanBeSelected())
            continue;
        arrRows.push_back(row);
        bAllChecked = bAllChecked && m_plan.arrActions[row].bSelected;
    }
    // With nothing to change, bAllChecked would still be true from its start value, so an empty
    // set stops here.
    if (!arrRows.empty())
        SetRowsChecked(arrRows, !bAllChecked);
}

void CSyncPlanDlg::OnCharHook(wxKeyEvent& event) {
    wxWindow* pFocus = FindFocus();
    // The control may hand the focus to an inner window of its own, so descendants count as the
    // list too.
    const bool bInList = pFocus && (pFocus == m_wndList || m_wndList->IsDescendant(pFocus));
    if (bInList && event.GetKeyCode() == WXK_SPACE && event.GetModifiers() == wxMOD_NONE) {
        // All the selected rows, not only the one the list's cursor is on.
        ToggleSelectedRows();
        // Returns without Skip(), or the list would handle the same key press and toggle its
        // current row again.
        return;
    }
    event.Skip();
}

// Adds the heading, then the messages, then the list of problems, leaving out what has no content.
// Without a report or without problems m_wndProblems stays null, which the constructor uses for
// its layout.
void CSyncPlanDlg::AddCheckSection(wxSizer* pSizer) {
    if (!m_bChecked)
        return;
    m_wndCheckHeading = new wxStaticText(this, wxID_ANY, CheckHeadingText());
    m_wndCheckHeading->SetFont(m_wndCheckHeading->GetFont().Bold());
    pSizer->Add(m_wndCheckHeading, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    if (const wxString messages = CheckMessagesText(); !messages.empty()) {
        m_wndCheckMessages = new wxStaticText(this, wxID_ANY, messages);
        pSizer->Add(m_wndCheckMessages, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    }
    if (m_check.arrProblems.empty())
        return;
    m_wndProblems = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxDV_ROW_LINES | wxDV_VERT_RULES);
    m_wndProblems->AssociateModel(m_pProblemModel.get());
    SetAccessibleName(*m_wndProblems, Tr(kProblemsAccessibleName));
    m_wndProblems->AppendTextColumn(Tr("文件"), CCheckProblemModel::ColFile, wxDATAVIEW_CELL_INERT,
                                    FromDIP(160), wxALIGN_NOT, wxDATAVIEW_COL_RESIZABLE);
    m_wndProblems->AppendTextColumn(Tr("行"), CCheckProblemModel::ColLine, wxDATAVIEW_CELL_INERT,
                                    FromDIP(50), wxALIGN_RIGHT, wxDATAVIEW_COL_RESIZABLE);
    m_wndProblems->AppendTextColumn(Tr("问题"), CCheckProblemModel::ColKind, wxDATAVIEW_CELL_INERT,
                                    FromDIP(150), wxALIGN_NOT, wxDATAVIEW_COL_RESIZABLE);
    m_wndProblems->AppendTextColumn(Tr("链接"), CCheckProblemModel::ColLink, wxDATAVIEW_CELL_INERT,
                                    FromDIP(200), wxALIGN_NOT, wxDATAVIEW_COL_RESIZABLE);
    m_wndProblems->AppendTextColumn(Tr("说明"), CCheckProblemModel::ColDetail,
                                    wxDATAVIEW_CELL_INERT, FromDIP(320), wxALIGN_NOT,
                                    wxDATAVIEW_COL_RESIZABLE);
    // A long path or link keeps both its ends in sight.
    for (unsigned int col : {0u, 3u})
        m_wndProblems->GetColumn(col)->GetRenderer()->EnableEllipsize(wxELLIPSIZE_MIDDLE);
    // Up to six rows show without scrolling; more scroll inside the list.
    const int nRows = static_cast<int>(std::min<size_t>(m_check.arrProblems.size(), 6));
    // A row counts as one and a half character heights, but at least 22 DIP. At normal scaling
    // with 16 pixel characters that is 24: three problems ask for 28 + 72 = 100 pixels, ten are
    // capped at six rows and ask for 28 + 144 = 172. The width of -1 sets no minimum.
    m_wndProblems->SetMinSize(
        wxSize(-1, FromDIP(28) + nRows * std::max(GetCharHeight() * 3 / 2, FromDIP(22))));
    pSizer->Add(m_wndProblems, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
}

wxString CSyncPlanDlg::CheckHeadingText() const {
    if (!m_bChecked)
        return wxString();
    const size_t nProblems = m_check.arrProblems.size();
    // No problems found means different things: a complete check may say so outright, an
    // incomplete one speaks only for the files it got to.
    if (nProblems == 0)
        return m_check.bComplete ? Tr("发布前检查：没有发现问题。")
                                 : Tr("发布前检查：在检查过的文件里没有发现问题。");
    return TrPlural("发布前检查：发现 %1 个问题。仍然可以发布。",
                    "发布前检查：发现 %1 个问题。仍然可以发布。",
                    static_cast<unsigned long>(nProblems), {wxString::Format("%zu", nProblems)});
}

wxString CSyncPlanDlg::CheckMessagesText() const {
    wxString text;
    for (const std::string& message : m_check.arrMessages)
        text += wxString::FromUTF8(message) + "\n";
    // Stands in when the check stopped short and gave no message; otherwise its own messages are
    // the explanation.
    if (m_bChecked && !m_check.bComplete && m_check.arrMessages.empty())
        text += Tr("检查没有做完，有的文件没有检查。") + "\n";
    if (!text.empty())
        text.RemoveLast();
    return text;
}

// Ticks a row the way a click does, through the model, so the same refusals apply and the summary
// follows. False for a row out of range or one that can't be selected.
bool CSyncPlanDlg::SetChecked(size_t row, bool bChecked) {
    if (row >= m_plan.arrActions.size())
        return false;
    const unsigned int nRow = static_cast<unsigned int>(row);
    return m_pModel->ChangeValue(wxVariant(bChecked), m_pModel->GetItem(nRow),
                                 CSyncPlanModel::ColChecked) &&
           m_plan.arrActions[row].bSelected == bChecked;
}

wxString CSyncPlanDlg::SummaryText() const {
    const SyncPlan::Counts counts = m_plan.Selected();
    wxString text =
        wxString::Format(Tr("将上传 %d 个文件（%s），删除 %d 个文件。"), counts.nUploads,
                         wxString::FromUTF8(FormatByteSize(counts.nUploadBytes)), counts.nDeletes);
    // Missing folders are mentioned only when there are some; they are counted apart from the
    // uploads and deletions.
    if (counts.nNeedsFolder > 0)
        text += TrPlural("%1 个文件夹需要先在网站上建立。", "%1 个文件夹需要先在网站上建立。",
                         static_cast<unsigned long>(counts.nNeedsFolder),
                         {wxString::Format("%d", counts.nNeedsFolder)});
    return text + Tr("按“确定”把它们排入上传列表和删除标记，再用“执行操作”执行。");
}

void CSyncPlanDlg::UpdateSummary() {
    m_wndSummary->SetLabel(SummaryText());
    if (wxWindow* pOk = FindWindow(wxID_OK)) {
        const SyncPlan::Counts counts = m_plan.Selected();
        // OK needs at least one upload or deletion. A plan with two missing folders and nothing
        // ticked keeps it disabled, since there would be nothing to queue.
        pOk->Enable(counts.nUploads + counts.nDeletes > 0);
    }
}

// A window without a result of its own: the button and the close box both call fnAbort, and
// whoever made the dialog destroys it when the work has ended. The close box still works after the
// button is disabled, so fnAbort must bear being called again.
CCompareProgressDlg::CCompareProgressDlg(wxWindow* pParent, const wxString& text,
                                         std::function<void()> fnAbort) {
    CreateDialog(pParent, wxID_ANY, Tr("正在比较").utf8_str());
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    m_wndText = new wxStaticText(this, wxID_ANY, wxString());
    m_wndText->SetLabelText(text); // it names files: a '&' is no mnemonic
    pSizer->Add(m_wndText, 0, wxALL, FromDIP(8));
    m_wndGauge = new wxGauge(this, wxID_ANY, 100);
    pSizer->Add(m_wndGauge, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    auto* pAbort = new wxButton(this, wxID_CANCEL, Tr("中止"));
    pSizer->Add(pAbort, 0, wxALIGN_RIGHT | wxALL, FromDIP(8));
    pAbort->Bind(wxEVT_BUTTON, [this, fnAbort](wxCommandEvent&) {
        // Greyed at once, to show that the request was taken while the work winds down.
        FindWindow(wxID_CANCEL)->Disable();
        fnAbort();
    });
    // Closing it is the same as the button.
    Bind(wxEVT_CLOSE_WINDOW, [this, fnAbort](wxCloseEvent&) {
        // The event is not skipped, so neither the base class's OnClose nor the toolkit's default
        // handling follows, and the window stays open until it is destroyed.
        FindWindow(wxID_CANCEL)->Disable();
        fnAbort();
    });
    FinishLayout(pSizer, wxSize(200, 60));
}

void CCompareProgressDlg::Pulse() {
    m_wndGauge->Pulse();
}

void CCompareProgressDlg::SetText(const wxString& text) {
    // Progress updates repeat the same text, and only a new one is worth a layout. SetLabelText
    // and GetLabelText match: "a&b.html" is stored with the '&' escaped and read back as given, so
    // the comparison holds.
    if (m_wndText->GetLabelText() == text)
        return;
    m_wndText->SetLabelText(text);
    // Fits the dialog to the new text, which may need more room than the old one.
    GetSizer()->SetSizeHints(this);
    Layout();
}

wxString CCompareProgressDlg::GetText() const {
    return m_wndText->GetLabelText();
}
