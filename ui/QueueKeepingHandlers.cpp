// The queue and the marks between sessions, and the questions that keep the
// user's work from going without a word: before a queued file replaces a
// listed one, before a refresh clears marks, before quitting drops them.
#include "ui/MainFrame.h"
#include "ui/Translation.h"

#include "ops/KeptQueue.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "ui/OverwriteDlg.h"
#include "ui/Resources.h"

#include <wx/msgdlg.h>

// The session's problem text is empty on success. The warning is put off with CallAfter, so it
// appears from the event loop and not in the middle of the caller's work; the text is captured by
// value because the local is gone by then.
void CMainFrame::KeepQueue(const std::string& path) {
    const std::string problem = m_session.KeepQueueIn(path);
    if (!problem.empty())
        CallAfter([this, problem] { ShowMessage(wxString::FromUTF8(problem), wxICON_WARNING); });
}

int CMainFrame::Ask(const wxString& text, const wxString& yes, const wxString& no, bool bCancel) {
    // A function set here answers in place of the message box and has to return wxYES, wxNO or
    // wxCANCEL, as callers compare with those.
    if (m_fnAsk)
        return m_fnAsk(text, yes, no, bCancel);
    wxMessageDialog dlg(this, text, kAppTitle,
                        (bCancel ? wxYES_NO | wxCANCEL : wxYES_NO) | wxICON_QUESTION);
    if (bCancel)
        dlg.SetYesNoCancelLabels(yes, no, Tr("取消"));
    else
        dlg.SetYesNoLabels(yes, no);
    const int answer = dlg.ShowModal();
    // ShowModal returns wxID_ values, which differ from the wxYES family returned here. Whatever
    // is neither yes nor no counts as cancel.
    return answer == wxID_YES ? wxYES : answer == wxID_NO ? wxNO : wxCANCEL;
}

// True means the caller may go on, false that the user cancelled. Keeping the work needs no step
// here, while discarding clears it from the session at once.
bool CMainFrame::AskToKeepWork() {
    if (!m_session.KeepsQueue() || !m_session.HasUnfinishedWork())
        return true;
    const int answer = Ask(Tr("上传队列中还有没完成的文件，或者有还没执行的标记。\n"
                              "要保留它们，下次启动时继续吗？"),
                           Tr("保留到下次"), Tr("丢弃"), true);
    if (answer == wxCANCEL)
        return false;
    if (answer == wxNO)
        m_session.DiscardQueueAndMarks();
    return true;
}

bool CMainFrame::ConfirmRefreshClearsMarks() {
    if (!m_session.HasMarks())
        return true;
    // Only an explicit yes lets the refresh run.
    return Ask(Tr("刷新会清除还没执行的删除和移动标记。\n仍要刷新吗？"), Tr("刷新"), Tr("不刷新"),
               false) == wxYES;
}

void CMainFrame::QueueFilesTo(const std::vector<std::string>& arrLocalPaths,
                              const CRemoteFolder& folder) {
    // The direct way is open only while nothing waits. Otherwise files for a known folder would
    // overtake earlier ones whose folder is still being listed.
    if (m_session.KnowsEntriesOf(folder) && m_arrPendingQueueing.empty()) {
        m_session.QueueFiles(WithoutSkippedReplacements(arrLocalPaths, folder), folder);
        return;
    }
    // What the folder holds is learnt first, or a file there would be replaced unasked.
    m_arrPendingQueueing.push_back({arrLocalPaths, folder, false});
    if (!IsBusy())
        ContinueQueueing();
}

// Works through the waiting entries from the front. A known folder has its files queued at once.
// For an unknown one a lookup is started and the method returns; it must be called again when that
// run is over, and then either finds the entries known or reports the failure.
void CMainFrame::ContinueQueueing() {
    if (m_bClosing) {
        m_arrPendingQueueing.clear(); // nothing new starts while the window goes
        return;
    }
    while (!m_arrPendingQueueing.empty() && !IsBusy()) {
        PendingQueueing& first = m_arrPendingQueueing.front();
        if (!m_session.KnowsEntriesOf(first.folder)) {
            if (!first.bListing) {
                // Set before the start, so a folder gets one lookup. Still unknown on the next
                // pass, it counts as failed and is not listed again without end. A lookup that did
                // not start falls through to the same message.
                first.bListing = true;
                const bool bStarted = m_session.StartLookUpFolder(first.folder);
                StartedRun(bStarted);
                if (bStarted)
                    return;
            }
            // Its listing failed (the session said why): nothing is queued unasked.
            const wxString why =
                TrWith("无法列出文件夹 %1，不知道这些文件会不会替换网站上的同名文件；"
                       "它们没有加入上传队列。",
                       {ServiceToUtf8(first.folder.Text())});
            // The message is built before this, since the erase destroys what `first` refers to.
            m_arrPendingQueueing.erase(m_arrPendingQueueing.begin());
            ShowMessage(why, wxICON_WARNING);
            continue;
        }
        // Taken out of the list before the questions are asked: a modal dialog handles events, and
        // a reference into the vector would not survive its growing or being cleared meanwhile.
        const PendingQueueing pending = std::move(first);
        m_arrPendingQueueing.erase(m_arrPendingQueueing.begin());
        m_session.QueueFiles(WithoutSkippedReplacements(pending.arrPaths, pending.folder),
                             pending.folder);
    }
}

// Returns the paths to queue, in their order. If a, b and c are all listed and the user picks
// Replace for a with the box ticked, b and c are kept without a question; with Skip, all three are
// left out. The answer holds for this call only.
std::vector<std::string>
CMainFrame::WithoutSkippedReplacements(const std::vector<std::string>& arrLocalPaths,
                                       const CRemoteFolder& folder) {
    std::vector<std::string> kept;
    int nForTheRest = 0; // 0: ask; else the answer given for the rest
    for (const std::string& path : arrLocalPaths) {
        const RemoteEntry* listed = m_session.ListedEntryNamed(folder, LocalFileName(path));
        if (!listed) {
            kept.push_back(path);
            continue;
        }
        int answer = nForTheRest;
        if (answer == 0) {
            COverwriteDlg dlg(this, path, ServiceToUtf8(folder.Text()),
                              ServiceToUtf8(listed->strName), ServiceToUtf8(listed->strSize));
            // All results but Replace are folded into IDC_SKIP. Both ids are nonzero, so either
            // can be stored in nForTheRest, where 0 means ask.
            answer = dlg.ShowModal() == COverwriteDlg::IDC_REPLACE ? COverwriteDlg::IDC_REPLACE
                                                                   : COverwriteDlg::IDC_SKIP;
            if (dlg.ForTheRest())
                nForTheRest = answer;
        }
        if (answer == COverwriteDlg::IDC_REPLACE)
            kept.push_back(path);
    }
    return kept;
}
