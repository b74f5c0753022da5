// Editing a site file in place: its private copy opened in the desktop's
// editor and watched, each save asked about and uploaded by the session, and
// the questions of a site copy changed meanwhile and of quitting. Handlers of
// the main frame, on the UI thread.
#include "ui/EditQuestionDlg.h"
#include "ui/MainFrame.h"
#include "ui/RemoteListModel.h"
#include "ui/Resources.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"

#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/desktop/FileEditor.h"

#include <wx/app.h>

namespace {

constexpr int kEditTickMs = 200;
constexpr int kPaneMessage = 0;

// Editors save by writing the file, or a new one renamed over it.
class CEditChangeHandler : public FolderChangeHandler {
public:
    explicit CEditChangeHandler(std::function<void(const std::string&)> fn) : m_fn(std::move(fn)) {}
    void OnAdded(const std::string& path) override { m_fn(path); }
    void OnModified(const std::string& path) override { m_fn(path); }
    void OnNameChanged(const std::string&, const std::string& newPath) override { m_fn(newPath); }

private:
    std::function<void(const std::string&)> m_fn;
};

// Names are held in the service's text form; given to FromUTF8 unconverted, bytes that are not
// UTF-8 would come out as an empty string.
wxString NameOf(const EditedFile& file) {
    return wxString::FromUTF8(ServiceToUtf8(file.strName));
}

wxString FolderOf(const EditedFile& file) {
    return wxString::FromUTF8(ServiceToUtf8(file.folder.Text()));
}

} // namespace

void CMainFrame::CreateEdit() {
    Bind(wxEVT_MENU, &CMainFrame::OnEditRemote, this, ID_EDIT_REMOTE);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateEditRemote, this, ID_EDIT_REMOTE);
    // Returns an empty text on success and otherwise the reason, which OnEditOpened shows. A kind
    // of file with no editor gets a translated sentence instead of the reason from
    // OpenFileForEditing.
    m_fnOpenEditor = [](const std::string& path) {
        bool bNoApplication = false;
        std::string why = OpenFileForEditing(path, bNoApplication);
        if (bNoApplication)
            why = Tr("桌面没有为这种文件登记编辑器。").utf8_string();
        return why;
    };
    // SetOwner gives the timer its id, so it has to come before the Bind that asks for that id.
    // The timer does not run until OnEditOpened starts it.
    m_timerEdit.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { EditTick(); }, m_timerEdit.GetId());
    // Copies a killed run left behind may hold saves that never went up: the
    // user is told where they are, once the window is there to own the box.
    const std::vector<std::string> left = m_session.Edits().LeftOverFolders();
    if (left.empty())
        return;
    wxString folders;
    for (const std::string& folder : left)
        folders += "\n" + wxString::FromUTF8(NativeLocalPath(folder));
    CallAfter([this, folders] {
        ShowMessage(
            TrWith("Sitedock 上次没有正常结束，编辑用的副本还留在：%1\n"
                   "其中保存过的改动可能没有上传到网站。可以在本地文件列表里打开这些文件夹，"
                   "把副本排入上传；不再需要时删除它们。",
                   {folders}),
            wxICON_WARNING);
    });
}

// Returns the listing index of the one selected file, or -1 for no selection, several rows, a
// folder or an index past the listing. The range is tested first because IsFolderRow needs a valid
// row.
int CMainFrame::EditableRow() const {
    const std::vector<int> rows = m_wndUploadBar->GetSelectedRows();
    if (rows.size() != 1 || rows[0] < 0)
        return -1;
    const RemoteListing& listing = m_session.Listing();
    const size_t row = size_t(rows[0]);
    if (row >= listing.rows.size() || CRemoteListModel::IsFolderRow(listing, listing.rows[row]))
        return -1;
    return rows[0];
}

void CMainFrame::OnUpdateEditRemote(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && EditableRow() >= 0);
}

void CMainFrame::OnEditRemote(wxCommandEvent&) {
    const int row = EditableRow();
    if (IsBusy() || row < 0)
        return;
    const RemoteListing& listing = m_session.Listing();
    StartedRun(m_session.StartOpenEdit(listing.folder, listing.rows[size_t(row)].entry.strName));
}

void CMainFrame::OnEditOpened(const EditedFile& file) {
    // Watched before the editor starts, so that no save goes unseen.
    if (!m_pEditWatcher) {
        // The watcher hands its work to this function, which queues it with CallAfter, so
        // EditSaved runs from the event loop on the UI thread. With the application object gone
        // the work is dropped.
        m_pEditWatcher = std::make_unique<FolderChangeWatcher>([](std::function<void()> fn) {
            if (wxTheApp)
                wxTheApp->CallAfter(std::move(fn));
        });
        // StartWatch gets a bare pointer to this handler, so a member keeps it alive for as long
        // as the watch may call it.
        m_pEditChanges = std::make_unique<CEditChangeHandler>(
            [this](const std::string& path) { m_session.EditSaved(path); });
    }
    const int error = m_pEditWatcher->StartWatch(m_session.Edits().Root(),
                                                 kNotifyChangeFileName | kNotifyChangeLastWrite,
                                                 m_pEditChanges.get(), true);
    // Started ahead of the error checks: when only the editor fails, the user can open the copy by
    // hand, and its saves still need the ticks to be uploaded.
    if (!m_timerEdit.IsRunning())
        m_timerEdit.Start(kEditTickMs);
    const wxString copy = wxString::FromUTF8(NativeLocalPath(file.strLocalPath));
    if (error != 0) {
        ShowMessage(TrWith("无法监视编辑用的副本 %1：%2\n保存的改动不会自动上传。",
                           {copy, wxString::FromUTF8(ErrnoText(error))}),
                    wxICON_WARNING);
        return;
    }
    if (const std::string why = m_fnOpenEditor(file.strLocalPath); !why.empty()) {
        m_session.EditorFailed(file.nId, why);
        ShowMessage(TrWith("无法用编辑器打开 %1：%2\n可以自己用编辑器打开副本 %3，"
                           "保存后改动会上传。",
                           {NameOf(file), wxString::FromUTF8(why), copy}),
                    wxICON_WARNING);
        return;
    }
    SetStatusText(TrWith("正在编辑 %1；保存后改动会上传到网站上的文件夹 %2。",
                         {NameOf(file), FolderOf(file)}),
                  kPaneMessage);
}

// Takes one save at a time through two steps: a save that was agreed to, or needs no question, is
// noted in m_nEditApproved, and the upload starts from there. A tick that finds a run going, a
// question open or the window closing leaves everything to a later tick. Id 0 stands for none.
void CMainFrame::EditTick() {
    if (IsBusy() || m_bAskingEdit || m_bClosing)
        return;
    // One the user said yes to, waiting for the run that went first.
    if (m_nEditApproved == 0) {
        const int id = m_session.TakeEditSave();
        const EditedFile* file = m_session.Edits().Find(id);
        if (!file)
            return;
        if (m_session.Edits().m_bAskBeforeUpload) {
            // ShowModal runs an event loop of its own in which the timer keeps firing; without
            // this flag a tick 200 ms later could open a second box over the first.
            m_bAskingEdit = true;
            CEditQuestionDlg dlg(
                this, TR_NOOP("上传编辑的改动？"),
                TrWith("%1 已在编辑器里保存。\n要把改动上传到网站上的文件夹 %2 吗？",
                       {NameOf(*file), FolderOf(*file)}),
                Tr("上传"), Tr("不上传"), TR_NOOP("本次运行中不再询问，保存后直接上传"));
            const bool bUpload = dlg.ShowModal() == CEditQuestionDlg::IDC_YES;
            m_bAskingEdit = false;
            if (!bUpload) {
                m_session.DeclineEditUpload(id);
                SetStatusText(TrWith("%1 的改动没有上传。", {NameOf(*file)}), kPaneMessage);
                return;
            }
            // Only a yes turns the question off: a no for good would lose every save.
            if (dlg.DontAskAgain())
                m_session.Edits().m_bAskBeforeUpload = false;
        }
        // Noted in a member because a run may have begun while the question was open. If file 3
        // got its yes then, this tick returns just below, and a later idle tick finds 3 here,
        // skips the question and starts the upload.
        m_nEditApproved = id;
    }
    if (IsBusy())
        return;
    const int id = m_nEditApproved;
    m_nEditApproved = 0;
    if (m_session.StartUploadEdit(id)) {
        m_nEditUploading = id;
        StartedRun(true);
    }
}

// Returns true only when the user chooses to replace. While the window is closing the answer is no
// without a box. The null last argument leaves out the check box, so this question cannot be
// turned off.
bool CMainFrame::ReplaceChangedSiteCopy(const EditedFile& file, const std::string& why) {
    if (m_bClosing)
        return false;
    CEditQuestionDlg dlg(this, TR_NOOP("网站上的文件已被改动"),
                         TrWith("网站上文件夹 %1 中的 %2 在你开始编辑之后（或上次上传之后）"
                                "被改动了：\n%3\n\n要用你编辑的版本替换网站上的文件吗？",
                                {FolderOf(file), NameOf(file), wxString::FromUTF8(why)}),
                         Tr("替换"), Tr("不上传"), nullptr);
    return dlg.ShowModal() == CEditQuestionDlg::IDC_YES;
}

void CMainFrame::ShowEditOutcome() {
    const EditedFile* file = m_session.Edits().Find(m_nEditUploading);
    m_nEditUploading = 0;
    if (!file)
        return;
    switch (file->state) {
    case EditState::Uploaded:
        SetStatusText(TrWith("%1 的改动已上传到网站，并已确认。", {NameOf(*file)}), kPaneMessage);
        break;
    case EditState::Failed:
        ShowMessage(TrWith("%1 的改动没有上传：%2\n再保存一次会重新上传。",
                           {NameOf(*file), wxString::FromUTF8(file->strFailure)}),
                    wxICON_WARNING);
        break;
    // Kept apart from Failed because the change may already be on the site: the text claims
    // neither that it was stored nor that it was lost.
    case EditState::Unknown:
        ShowMessage(TrWith("%1 的改动已送出，但不知道网站是否保存了它：%2",
                           {NameOf(*file), wxString::FromUTF8(file->strFailure)}),
                    wxICON_WARNING);
        break;
    default:
        SetStatusText(TrWith("%1 的改动没有上传。", {NameOf(*file)}), kPaneMessage);
        break;
    }
}

// True lets the caller go on to quit or switch, at once when nothing is waiting to be uploaded.
// Any answer but wxYES keeps the edits.
bool CMainFrame::AskToLeaveEdits(bool bQuitting) {
    if (!m_session.Edits().HasUnuploaded())
        return true;
    const wxString question =
        bQuitting ? Tr("有编辑过的文件的改动还没有上传到网站。\n"
                       "退出后这些改动会丢失：编辑用的副本会被删除。仍要退出吗？")
                  : Tr("有编辑过的文件的改动还没有上传到网站。\n"
                       "切换站点后这些改动会丢失：编辑用的副本会被删除。仍要切换吗？");
    if (Ask(question, bQuitting ? Tr("丢弃改动并退出") : Tr("丢弃改动并切换"),
            bQuitting ? Tr("不退出") : Tr("不切换"), false) != wxYES)
        return false;
    // An approved save still waiting for its turn is among the changes just given up; left set, a
    // later tick would start its upload.
    m_nEditApproved = 0;
    return true;
}

// Stops the ticks and the watches and forgets a yes not yet acted on. The watcher and its handler
// stay, so OnEditOpened can start watching again.
void CMainFrame::StopEditing() {
    m_timerEdit.Stop();
    if (m_pEditWatcher)
        m_pEditWatcher->StopAllWatches();
    m_nEditApproved = 0;
}
