/*
 * Shows a session's log as a virtual list, one row per entry, with failures in red and a button
 * that clears the log. The model copies no entries: it keeps a row count and reads the session's
 * log whenever a cell is drawn. Changes to the log therefore have to be passed on through
 * EntryAdded, Cleared or Reload to keep that count in step. Pane and model each hold a bare
 * pointer to the session, and Detach drops both.
 */
#include "ui/MessageLogPane.h"
#include "ui/Translation.h"

#include "platform/Translation.h"
#include "ui/ListColumns.h"
#include "ui/LocalFolderListing.h"
#include "ui/NativeListSupport.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>

CMessageLogModel::CMessageLogModel(const CSiteSession& session)
    : wxDataViewVirtualListModel(static_cast<unsigned int>(session.Log().Entries().size())),
      m_pSession(&session) {}

void CMessageLogModel::EntryAdded(size_t nDropped) {
    if (nDropped > 0)
        RowDeleted(0);
    RowAppended();
}

// Takes seconds since the Unix epoch and prints them in local time: 0 gives "1970-01-01 00:00:00"
// where local time is UTC.
wxString LogTimeText(int64_t nTime) {
    return wxDateTime(static_cast<time_t>(nTime)).Format("%Y-%m-%d %H:%M:%S");
}

void CMessageLogModel::GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const {
    // Set first, so that a detached model, a row past the log's end or an unknown column still
    // yields the string type that GetColumnType promises.
    variant = wxString();
    if (!m_pSession || row >= m_pSession->Log().Entries().size())
        return;
    const LogEntry& entry = m_pSession->Log().Entries()[row];
    switch (col) {
    case ColTime:
        variant = LogTimeText(entry.nTime);
        break;
    case ColFolder:
        variant = wxString::FromUTF8(entry.strFolder);
        break;
    case ColFile:
        variant = wxString::FromUTF8(entry.strFile);
        break;
    case ColWhat: {
        // An action's words in the language shown now; a report as it was written.
        const LogWords words = LogWhatWords(entry);
        // With pszText set, the translated pattern is filled with strArg; when it is null, strArg
        // is the whole text and stays untranslated.
        variant =
            words.pszText
                ? wxString::FromUTF8(FillArguments(Tr(words.pszText).utf8_string(), {words.strArg}))
                : wxString::FromUTF8(words.strArg);
        break;
    }
    case ColCause: {
        // Line ends would cut the cell.
        const LogWords words = LogCauseWords(entry);
        wxString cause =
            words.pszText
                ? wxString::FromUTF8(FillArguments(Tr(words.pszText).utf8_string(), {words.strArg}))
                : wxString::FromUTF8(words.strArg);
        cause.Replace("\n", " ");
        variant = cause;
        break;
    }
    default:
        break;
    }
}

bool CMessageLogModel::GetAttrByRow(unsigned int row, unsigned int,
                                    wxDataViewItemAttr& attr) const {
    // The column is ignored, so a failed entry is red across its whole row; false leaves the
    // default look.
    if (!m_pSession || row >= m_pSession->Log().Entries().size() ||
        !m_pSession->Log().Entries()[row].bFailure)
        return false;
    attr.SetColour(*wxRED);
    return true;
}

CMessageLogPane::CMessageLogPane(wxWindow* pParent, CSiteSession& session)
    : wxPanel(pParent, wxID_ANY), m_pSession(&session) {
    SetName("MessageLog");
    m_wndList = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxDV_ROW_LINES | wxDV_SINGLE);
    SetAccessibleName(*m_wndList, Tr(kListAccessibleName));
    m_pModel = new CMessageLogModel(session);
    m_wndList->AssociateModel(m_pModel);
    // The control took its own reference in AssociateModel, so this gives up the one from new. The
    // control then keeps the model alive, and m_pModel merely points to it.
    m_pModel->DecRef();
    // Must follow the order of the Column enum, because the loop index serves as both table index
    // and model column.
    const struct {
        const char* pszTitle;
        int nWidth;
    } columns[] = {{TR_NOOP("时间"), 135},
                   {TR_NOOP("文件夹"), 80},
                   {TR_NOOP("文件"), 140},
                   {TR_NOOP("结果"), 110},
                   {TR_NOOP("原因"), 400}};
    // Wide enough for the heading in every language, and the time for a late one.
    for (unsigned int i = 0; i < CMessageLogModel::ColCount; ++i)
        m_wndList->AppendTextColumn(Tr(columns[i].pszTitle), i, wxDATAVIEW_CELL_INERT,
                                    FittedColumnWidth(m_wndList, Tr(columns[i].pszTitle),
                                                      i == CMessageLogModel::ColTime
                                                          ? LogTimeText(SampleWideTime())
                                                          : wxString(),
                                                      FromDIP(columns[i].nWidth), false),
                                    wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    auto* pClear = new wxButton(this, wxID_ANY, Tr("清除日志(&L)"));
    pClear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_pSession)
            m_pSession->ClearLog();
    });
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    pSizer->Add(m_wndList, 1, wxEXPAND);
    pSizer->Add(pClear, 0, wxALIGN_RIGHT | wxALL, FromDIP(2));
    SetSizer(pSizer);
    ShowNewest();
}

void CMessageLogPane::Reload() {
    m_pModel->Reset(m_pSession ? static_cast<unsigned int>(m_pSession->Log().Entries().size()) : 0);
    ShowNewest();
}

void CMessageLogPane::ShowNewest() {
    // The count is unsigned, so an empty list must be skipped: 0 - 1 would wrap round. With 5
    // rows, row 4 is shown.
    const unsigned int count = m_pModel->GetCount();
    if (count > 0)
        m_wndList->EnsureVisible(m_pModel->GetItem(count - 1));
}

CMessageLogPane::~CMessageLogPane() {
    // The child list is destroyed later, by the base class, so the model still exists here.
    Detach();
}

void CMessageLogPane::Detach() {
    m_pSession = nullptr;
    if (m_pModel)
        m_pModel->Detach();
}

void CMessageLogPane::EntryAdded(size_t nDropped) {
    m_pModel->EntryAdded(nDropped);
    // A hidden pane still gets its row, just no scrolling.
    if (IsShownOnScreen())
        ShowNewest();
}

void CMessageLogPane::Cleared() {
    m_pModel->Cleared();
}
