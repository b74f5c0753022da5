// The runs: starting them, the progress of the upload in hand, and their end.
// Handlers of the main frame, on the UI thread; the session does the work.
#include "ui/MainFrame.h"

#include "ui/Resources.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>

#include <chrono>
#include <thread>

namespace {

// Progress is polled: a fast upload never floods the event queue.
constexpr int kProgressPollMs = 100;
// The message pane of the status bar (ui/MainFrame.cpp).
constexpr int kPaneMessage = 0;

} // namespace

void CMainFrame::CreateRunner() {
    m_timerProgress.SetOwner(this);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            m_session.PollProgress();
            ShowRunProgress();
        },
        m_timerProgress.GetId());
}

void CMainFrame::StartedRun(bool bStarted) {
    if (!bStarted)
        return;
    EnableOperations(false);
    m_timerProgress.Start(kProgressPollMs);
}

void CMainFrame::OnRefreshDir(wxCommandEvent&) {
    // Without an account a login can only fail (at the real host, as "host not
    // found" or a refusal): ask for the account first, then go on.
    if (!m_session.HasAccount()) {
        if (!EditSettings() || !m_session.HasAccount())
            return;
        // The settings just stored may name a password that cannot be read.
        if (!m_strPasswordProblem.empty())
            return;
    }
    if (!ConfirmRefreshClearsMarks())
        return;
    StartedRun(m_session.StartRefresh());
}

void CMainFrame::OnListFolder(wxCommandEvent&) {
    StartedRun(m_session.StartListFolder(m_wndUploadBar->GetSelectedFolder()));
}

void CMainFrame::OnExecuteOps(wxCommandEvent&) {
    StartedRun(m_session.StartExecute());
}

void CMainFrame::OnRetryFailed(wxCommandEvent&) {
    StartedRun(m_session.StartRetryFailed());
}

void CMainFrame::OnAbortOp(wxCommandEvent&) {
    if (IsBusy())
        m_session.Abort();
}

void CMainFrame::OnListReady() {
    m_timerProgress.Stop();
    EnableOperations(true);
}

void CMainFrame::PostToUiThread(std::function<void()> task) {
    CallAfter(std::move(task));
}

void CMainFrame::OnUploadsAppended(size_t nFirst, size_t nCount) {
    m_wndView->GetModel()->RowsAppended(nFirst, nCount);
}

void CMainFrame::OnUploadsRemoved(const std::vector<size_t>& arrRows) {
    m_wndView->GetModel()->RowsRemoved(arrRows);
}

void CMainFrame::OnUploadChanged(size_t nRow) {
    m_wndView->GetModel()->RowChanged(nRow);
}

void CMainFrame::OnListingChanged() {
    // The box names the folder the list shows.
    m_wndUploadBar->ShowListing();
}

void CMainFrame::OnRemoteRowChanged(size_t nRow) {
    m_wndUploadBar->GetModel()->RowChanged(nRow);
}

void CMainFrame::OnRunEnded() {
    OnListReady();
    // A note for before the run ("queued, press Execute") is stale after it.
    SetStatusText(Tr(kStatusReady), kPaneMessage);
    ShowRunProgress();
    ShowRunSummary();
    ShowEditOutcome();
    // Before anything else may start a run: a look-up's listing holds until then.
    ContinueQueueing();
    CheckKeptUploads();
    FollowRemoteListing();
}

void CMainFrame::EndRunForClose() {
    // A close that cannot wait: skip the rest of the run and let the worker
    // finish while its calls on this thread are still served.
    m_bClosing = true;
    m_session.Stop();
    for (int i = 0; i < 3000 && IsBusy(); ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
