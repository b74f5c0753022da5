#include "ops/OperationRunner.h"

#include "site/SiteManager.h"

std::string FolderPart(const std::string& folder) {
    return folder == "Root" ? "" : folder;
}

void RefreshThreadProc(CSiteManager& site, IRunHost& host) {
    if (site.Login())
        site.ListFolder("");
    host.PostListReady();
}

void ListFolderThreadProc(CSiteManager& site, IRunHost& host) {
    site.ListFolder(FolderPart(host.GetSelectedFolder()));
    host.PostListReady();
}

void ExecuteThreadProc(CSiteManager& site, IRunHost& host, const std::atomic<bool>& stop) {
    // Uploads first; the row count is read afresh, so a row queued meanwhile
    // is uploaded by this run. A row is done only once its exchange completed.
    for (int i = 0; !stop; ++i) {
        IRunHost::QueueRow row = host.GetQueueRow(i);
        if (!row.bExists)
            break;
        if (row.bDone)
            continue;
        host.StartRowProgress(i);
        // Reset before the row is named, so no one reads the last row's 100 % for it.
        site.m_progress.nPercent = 0;
        site.m_progress.nBytesSent = 0;
        site.m_progress.nRow = i;
        if (site.UploadFile(row.strLocalPath, row.strTargetFolder))
            host.SetRowDone(i);
    }

    // Then the marks, in row order; each reports its own failure.
    const std::string folder = host.GetSelectedFolder();
    for (int j = 0; !stop; ++j) {
        IRunHost::RemoteRow row = host.GetRemoteRow(j);
        if (!row.bExists)
            break;
        if (row.strMark.empty())
            continue;
        if (row.strMark == kDeleteMark)
            site.DeleteEntry(row.strName, FolderPart(folder));
        else
            site.RenameEntry("/" + FolderPart(host.GetSelectedFolder()) + row.strName, row.strMark);
    }

    if (!stop)
        site.ListFolder(FolderPart(folder));
    host.PostListReady();
}

COperationRunner::~COperationRunner() {
    if (m_worker.joinable()) {
        Stop();
        m_worker.join();
    }
}

bool COperationRunner::Start(Run run) {
    if (m_worker.joinable())
        return false;
    m_bStop = false;
    m_worker = std::thread([this, run] {
        try {
            Work(run);
        } catch (const std::exception&) {
            // The window went away while the run waited on it: nothing is left to tell.
        }
    });
    return true;
}

void COperationRunner::Work(Run run) {
    switch (run) {
    case Run::Refresh:
        RefreshThreadProc(m_site, m_host);
        break;
    case Run::ListFolder:
        ListFolderThreadProc(m_site, m_host);
        break;
    case Run::Execute:
        ExecuteThreadProc(m_site, m_host, m_bStop);
        break;
    }
}

void COperationRunner::Abort() {
    m_site.AbortTransfer();
}

void COperationRunner::Join() {
    if (m_worker.joinable())
        m_worker.join();
}

void COperationRunner::Stop() {
    m_bStop = true;
    m_site.AbortTransfer();
}
