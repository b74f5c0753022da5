/*
 * Gives the worker copies of the frame's rows and folder choice, and writes a row's progress and
 * end state back into the upload list. Each of these calls blocks until the UI thread has run its
 * lambda, so capturing by `this` is enough. PostListReady alone returns without waiting.
 */
#include "ops/FrameRunHost.h"

#include "ops/OperationRunner.h"
#include "ops/UiThread.h"
#include "ui/MainFrame.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"

IRunHost::QueueRow CFrameRunHost::GetQueueRow(int row) {
    return CallOnUiThreadAndWait(m_frame, [this, row] {
        const auto& rows = m_frame.m_wndView->GetModel()->Rows();
        // A row past the end comes back with bExists false, which is how ExecuteThreadProc finds
        // the end of its loop.
        if (row < 0 || row >= static_cast<int>(rows.size()))
            return QueueRow{};
        const UploadItem& item = rows[row];
        return QueueRow{true, item.strLocalPath, item.strTargetFolder,
                        item.strStatus == kDoneStatus};
    });
}

void CFrameRunHost::StartRowProgress(int row) {
    CallOnUiThreadAndWait(m_frame, [this, row] {
        m_frame.m_nUploadRow = row;
        m_frame.m_wndView->GetModel()->SetProgress(row, 0);
    });
}

void CFrameRunHost::SetRowDone(int row) {
    CallOnUiThreadAndWait(m_frame, [this, row] {
        // With m_nUploadRow at -1 ShowUploadProgress passes over this row, so a late timer tick
        // cannot put an older percentage over the status.
        m_frame.m_nUploadRow = -1;
        m_frame.m_wndView->GetModel()->SetProgress(row, 100);
        m_frame.m_wndView->GetModel()->SetStatus(row, kDoneStatus);
    });
}

std::string CFrameRunHost::GetSelectedFolder() {
    return CallOnUiThreadAndWait(m_frame,
                                 [this] { return m_frame.m_wndUploadBar->GetSelectedFolder(); });
}

IRunHost::RemoteRow CFrameRunHost::GetRemoteRow(int row) {
    return CallOnUiThreadAndWait(m_frame, [this, row] {
        const auto& rows = m_frame.m_wndUploadBar->GetModel()->Rows();
        if (row < 0 || row >= static_cast<int>(rows.size()))
            return RemoteRow{};
        const PendingOperation& op = rows[row].operation;
        // The mark travels as text: paths built by OnMoveRename start with "/", so none equals
        // kDeleteMark.
        std::string mark = op.kind == PendingOperation::Kind::Delete ? kDeleteMark
                           : op.kind == PendingOperation::Kind::Move ? op.strTargetPath
                                                                     : std::string();
        return RemoteRow{true, rows[row].entry.strName, mark};
    });
}

void CFrameRunHost::PostListReady() {
    // Safe from any thread; the frame outlives every worker.
    wxQueueEvent(&m_frame, new wxCommandEvent(EVT_APP_LISTREADY));
}
