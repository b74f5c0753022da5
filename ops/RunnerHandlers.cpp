// The runs: the busy state, the worker, the end message and the progress of
// the upload in hand. Handlers of the main frame, on the UI thread.
#include "ops/FrameRunHost.h"
#include "ops/OperationRunner.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/SystemImageLists.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>

#include <chrono>
#include <thread>

namespace {

// Progress is polled: a fast upload never floods the event queue.
constexpr int kProgressPollMs = 100;

} // namespace

void CMainFrame::CreateRunner() {
    m_pRunHost = std::make_unique<CFrameRunHost>(*this);
    m_pRunner = std::make_unique<COperationRunner>(m_site, *m_pRunHost);
    m_timerProgress.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { ShowUploadProgress(); }, m_timerProgress.GetId());
}

void CMainFrame::StartRun(COperationRunner::Run run, const std::string& strFolder) {
    if (m_bBusy || m_pRunner->HasWorker())
        return;
    EnableOperations(false);
    m_strListedFolder = strFolder;
    m_nUploadRow = -1;
    m_timerProgress.Start(kProgressPollMs);
    m_pRunner->Start(run);
}

void CMainFrame::OnRefreshDir(wxCommandEvent&) {
    StartRun(COperationRunner::Run::Refresh, "Root");
}

void CMainFrame::OnListFolder(wxCommandEvent&) {
    StartRun(COperationRunner::Run::ListFolder, m_wndUploadBar->GetSelectedFolder());
}

void CMainFrame::OnExecuteOps(wxCommandEvent&) {
    StartRun(COperationRunner::Run::Execute, m_wndUploadBar->GetSelectedFolder());
}

void CMainFrame::OnAbortOp(wxCommandEvent&) {
    if (m_bBusy)
        m_pRunner->Abort();
}

void CMainFrame::ShowUploadProgress() {
    // The worker names the row only after it has reset the numbers, and the row
    // is ours only between its start and its end.
    int row = m_site.m_progress.nRow;
    if (row >= 0 && row == m_nUploadRow) {
        int percent = m_site.m_progress.nPercent;
        const auto& rows = m_wndView->GetModel()->Rows();
        if (row < static_cast<int>(rows.size()) && rows[row].nPercent != percent)
            m_wndView->GetModel()->SetProgress(row, percent);
    }
}

void CMainFrame::OnListReady(wxCommandEvent&) {
    // The worker posted this as its last act.
    m_pRunner->Join();
    m_timerProgress.Stop();
    ShowUploadProgress();
    m_nUploadRow = -1;

    std::vector<RemoteRow> rows;
    rows.reserve(m_site.m_arrEntries.size());
    for (const RemoteEntry& entry : m_site.m_arrEntries) {
        RemoteRow row;
        row.entry = entry;
        row.nImage = GetSystemIconIndex(entry.strName, 0);
        rows.push_back(std::move(row));
    }
    m_wndUploadBar->GetModel()->SetRows(std::move(rows));
    // The box names the folder the list shows.
    m_wndUploadBar->SetFolders(m_site.GetFolders(), m_strListedFolder);
    EnableOperations(true);
}

void CMainFrame::EndRunForClose() {
    // A close that cannot wait: skip the rest of the run and let the worker
    // finish while its calls on this thread are still served.
    m_bClosing = true;
    m_pRunner->Stop();
    for (int i = 0; i < 3000 && m_bBusy; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pRunner->Join();
}
