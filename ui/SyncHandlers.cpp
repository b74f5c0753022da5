// Publishing a local folder: the comparison and its plan, keeping a folder up
// to date, and the run's progress as a whole. Handlers of the main frame, on
// the UI thread; the session does the work.
#include "ui/LocalFileList.h"
#include "ui/LocalFolderChangeHandler.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/RunProgressText.h"
#include "ui/ShellTreeBar.h"
#include "ui/SyncPlanDlg.h"
#include "ui/Translation.h"

#include "platform/FileAccess.h"
#include "platform/TextCodec.h"

#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include <optional>

namespace {

// The status pane of publishing: keeping up to date, and the run's progress.
constexpr int kPaneSync = 2;
// The pane for one-line notes; some calls below write it as a plain 0.
constexpr int kPaneMessage = 0;
// Five ticks a second while a folder is kept up to date.
constexpr int kKeepTickMs = 200;

wxString Remote(const CRemoteFolder& folder) {
    return wxString::FromUTF8(ServiceToUtf8(folder.Text()));
}

wxString Local(const std::string& path) {
    return wxString::FromUTF8(path);
}

} // namespace

void CMainFrame::CreateSync() {
    if (wxMenuBar* pBar = GetMenuBar()) {
        // The second menu of the bar, found by position: reordering the menus would put these
        // items elsewhere.
        wxMenu* pOperations = pBar->GetMenu(1);
        pOperations->AppendSeparator();
        pOperations->Append(ID_COMPARE_FOLDER, Tr("与本地文件夹比较…"),
                            Tr("把一个本地文件夹与网站上的文件夹比较，列出要上传和删除的文件"));
        pOperations->AppendCheckItem(
            ID_KEEP_UP_TO_DATE, Tr("保持网站上的文件夹最新"),
            Tr("所显示的本地文件夹里的文件改动后，自动上传到网站上的文件夹"));
    }
    Bind(wxEVT_MENU, &CMainFrame::OnCompareFolder, this, ID_COMPARE_FOLDER);
    Bind(wxEVT_MENU, &CMainFrame::OnKeepUpToDate, this, ID_KEEP_UP_TO_DATE);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCompareFolder, this, ID_COMPARE_FOLDER);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateKeepUpToDate, this, ID_KEEP_UP_TO_DATE);

    // An empty string stands for a cancelled choice, and OnCompareFolder ends on it.
    m_fnChooseLocalFolder = [this](const std::string& start) {
        wxDirDialog dlg(this, Tr("选择要与网站比较的本地文件夹"), Local(start),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        return dlg.ShowModal() == wxID_OK ? dlg.GetPath().utf8_string() : std::string();
    };
    m_fnShowPlan = [](CSyncPlanDlg& dlg) { return dlg.ShowModal() == wxID_OK; };
    m_fnConfirmDeletions = [this](const wxString& question) {
        return wxMessageBox(question, Tr("删除很多文件"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                            this) == wxYES;
    };

    m_timerKeep.SetOwner(this);
    // Bound to this timer's id, so that events of the frame's other timers don't run the tick.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { KeepUpToDateTick(); }, m_timerKeep.GetId());
    if (CLocalFolderChangeHandler* pHandler = m_wndShellTreeBar->m_wndList->GetChangeHandler())
        pHandler->m_fnFileChanged = [this](const std::string& path) { OnLocalFileChanged(path); };
}

void CMainFrame::OnUpdateCompareFolder(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy());
}

void CMainFrame::OnCompareFolder(wxCommandEvent&) {
    // The menu item's state is refreshed by update events and may lag behind a run that has just
    // started, so the handler tests again.
    if (IsBusy())
        return;
    const std::string local = m_fnChooseLocalFolder(m_wndShellTreeBar->m_wndList->GetFolder());
    if (local.empty())
        return;
    CompareOptions options;
    options.strLocalRoot = local;
    options.strTarget = m_session.Listing().folder.Text();
    if (!m_session.StartCompare(options))
        return;
    // Kept in a member because ShowRunProgress and ShowPlan name this folder long after the
    // handler has returned. It is set only once the comparison has started, so a refused start
    // leaves the earlier value.
    m_strComparedLocal = local;
    StartedRun(true);
    SetStatusText(Tr("正在比较…"), kPaneSync);
    // Shown without a modal loop, so the main window goes on handling events. Aborting only asks
    // the session to stop; the dialog stays until OnComparisonEnded destroys it.
    m_pCompareProgress = new CCompareProgressDlg(
        this,
        wxString::Format(Tr("正在把本地文件夹 %s 与网站上的文件夹 %s 比较…"), Local(local),
                         Remote(m_session.Listing().folder)),
        [this] { m_session.Stop(); });
    m_pCompareProgress->Show();
}

void CMainFrame::OnComparisonEnded(const FolderComparison& comparison,
                                   const SiteCheckReport* pCheck) {
    if (m_pCompareProgress) {
        m_pCompareProgress->Hide();
        m_pCompareProgress->Destroy();
        // Destroy() may delete the window later, from the event loop. Clearing the pointer at once
        // keeps ShowRunProgress from using a window on its way out.
        m_pCompareProgress = nullptr;
    }
    SetStatusText(m_session.KeptFolders().IsOn() ? Tr("保持最新：开") : wxString(), kPaneSync);
    // Once the run has ended, so that the window behind the dialog says so.
    std::optional<SiteCheckReport> check;
    // The deferred call runs from the event loop after this method has returned, when the caller's
    // report may be gone. So the report is copied, and the lambda captures the comparison by value
    // too.
    if (pCheck)
        check = *pCheck;
    CallAfter([this, comparison, check = std::move(check)] {
        ShowPlan(comparison, check ? &*check : nullptr);
    });
}

// Ends in one of three ways: an error for an incomplete comparison, a note when there is nothing
// to do, or the plan dialog. Actions are queued only after OK in that dialog and, where
// LargeDeletionQuestion returns a text, a yes to that question.
void CMainFrame::ShowPlan(const FolderComparison& comparison, const SiteCheckReport* pCheck) {
    const wxString heading =
        wxString::Format(Tr("本地文件夹 %s 与网站上的文件夹 %s"), Local(m_strComparedLocal),
                         Remote(m_session.Listing().folder));
    wxString messages;
    for (const std::string& message : comparison.arrMessages)
        messages += "\n" + wxString::FromUTF8(message);
    if (!comparison.bComplete) {
        // A failed listing was told by the site client already.
        ShowMessage(heading + Tr("：比较没有完成，什么也没有排入。") + messages, wxICON_ERROR);
        return;
    }
    int nSame = 0;
    for (const CompareItem& item : comparison.arrItems)
        nSame += item.kind == CompareKind::Same;
    const SyncPlan plan = MakeSyncPlan(comparison, false);
    // Nothing to publish, but the pages have problems: the dialog shows them.
    if (plan.arrActions.empty() && (!pCheck || pCheck->arrProblems.empty())) {
        ShowMessage(heading + wxString::Format(Tr("：没有要做的，%d 个文件都相同。"), nSame) +
                        messages,
                    wxICON_INFORMATION);
        return;
    }
    CSyncPlanDlg dlg(this, plan, comparison,
                     heading + wxString::Format(Tr("（%d 个文件相同，不在下面列出）"), nSame),
                     pCheck);
    if (!m_fnShowPlan(dlg))
        return;
    // An empty question means none is needed, and the && then skips the confirmation. Both this
    // test and QueuePlan take dlg.Plan(), which carries the user's ticks, not the plan made above.
    if (const std::string question = LargeDeletionQuestion(dlg.Plan());
        !question.empty() && !m_fnConfirmDeletions(wxString::FromUTF8(question)))
        return;
    const auto [nUploads, nDeletes] = m_session.QueuePlan(dlg.Plan());
    SetStatusText(wxString::Format(Tr("已排入 %zu 个上传和 %zu 个删除；用“执行操作”执行。"),
                                   nUploads, nDeletes),
                  0);
}

void CMainFrame::OnUpdateKeepUpToDate(wxUpdateUIEvent& event) {
    const std::string shown = m_wndShellTreeBar->m_wndList->GetFolder();
    event.Enable(!shown.empty());
    // The item is ticked when RootOf finds a kept root for the shown folder, the same test by
    // which OnKeepUpToDate chooses between on and off.
    event.Check(!m_session.KeptFolders().RootOf(shown).empty());
}

void CMainFrame::OnKeepUpToDate(wxCommandEvent&) {
    const std::string shown = m_wndShellTreeBar->m_wndList->GetFolder();
    if (shown.empty())
        return;
    const std::string root = m_session.KeptFolders().RootOf(shown);
    if (!root.empty()) {
        // Turns off the root that RootOf returned, which need not be the shown folder itself.
        m_session.KeptFolders().TurnOff(root);
        SetStatusText(wxString::Format(Tr("不再保持 %s 最新。"), Local(root)), 0);
    } else {
        m_session.KeptFolders().TurnOn(shown, m_session.Listing().folder);
        SetStatusText(wxString::Format(Tr("%s 里的文件改动后会上传到网站上的 %s。"), Local(shown),
                                       Remote(m_session.Listing().folder)),
                      0);
    }
    // Asked anew instead of taken from the branch above: turning one root off does not by itself
    // mean that nothing is kept any more.
    if (m_session.KeptFolders().IsOn())
        m_timerKeep.Start(kKeepTickMs);
    else
        m_timerKeep.Stop();
    ShowRunProgress();
}

void CMainFrame::OnLocalFileChanged(const std::string& strPath) {
    m_session.KeptFileChanged(strPath);
}

// A busy session is left alone. Otherwise the session may start a run, which is then announced
// through StartedRun. Failures are looked at only on a tick that starts nothing, so a message does
// not cut into a run that has just begun.
void CMainFrame::KeepUpToDateTick() {
    if (IsBusy())
        return;
    if (m_session.KeepUpToDateTick()) {
        StartedRun(true);
        return;
    }
    CheckKeptUploads();
}

void CMainFrame::CheckKeptUploads() {
    if (const std::string why = m_session.TakeKeepFailure(); !why.empty())
        StopKeepingUpToDate(wxString::FromUTF8(why));
}

void CMainFrame::StopKeepingUpToDate(const wxString& why) {
    // Stopped before the message is shown: a message box runs its own event loop, and further
    // ticks would arrive behind it.
    m_timerKeep.Stop();
    ShowRunProgress();
    // The note that said where changes go would say it still does.
    SetStatusText(Tr("已停止保持网站上的文件夹最新。"), kPaneMessage);
    ShowMessage(Tr("已停止保持网站上的文件夹最新。") + "\n" + why + "\n" +
                    Tr("解决问题后，请重新打开“保持网站上的文件夹最新”。"),
                wxICON_ERROR);
}

// Builds the status pane from parts joined by " | ": the keeping note, the upload progress, the
// download text. With the first and last present and no upload it reads "note | download". During
// a comparison the whole pane is replaced, and each call moves the progress dialog's gauge one
// step.
void CMainFrame::ShowRunProgress() {
    const RunProgressSnapshot progress = m_session.RunProgress();
    // A run with no bytes to send, such as a comparison, counts as no upload and leaves the title
    // alone.
    const bool bUploading = IsBusy() && progress.nBytesTotal > 0;
    wxString pane = m_session.KeptFolders().IsOn() ? Tr("保持最新：开") : wxString();
    if (bUploading)
        pane += (pane.empty() ? "" : " | ") + FormatRunProgress(progress);
    if (const wxString download = DownloadProgressText(); !download.empty())
        pane += (pane.empty() ? "" : " | ") + download;
    if (m_pCompareProgress) {
        m_pCompareProgress->Pulse();
        pane = Tr("正在比较…");
        if (m_session.IsCheckingPages()) {
            pane = Tr("正在检查网页…");
            m_pCompareProgress->SetText(
                wxString::Format(Tr("正在检查本地文件夹 %s 里的网页：链接、文件名和编码…"),
                                 Local(m_strComparedLocal)));
        }
    }
    // Written only when it differs, so that repeated calls don't redraw an unchanged pane.
    if (m_wndStatusBar->GetStatusText(kPaneSync) != pane)
        SetStatusText(pane, kPaneSync);
    // At 42 percent the title is "42% - " followed by the site's title. The flag makes the first
    // call after the upload restore the plain title once; later calls leave the title as it is.
    if (bUploading) {
        const wxString title = wxString::Format("%d%% - %s", progress.nPercent, SiteTitle());
        if (GetTitle() != title)
            SetTitle(title);
        m_bTitleShowsProgress = true;
    } else if (m_bTitleShowsProgress) {
        SetTitle(SiteTitle());
        m_bTitleShowsProgress = false;
    }
}
