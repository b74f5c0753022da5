// The upload queue and the marks on remote entries: handlers of the main
// frame, on the UI thread.
#include "ops/OperationRunner.h"
#include "platform/TextCodec.h"
#include "ui/MainFrame.h"
#include "ui/RenameMoveDlg.h"
#include "ui/SystemImageLists.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/config.h>

void CMainFrame::OnQueueFile(const std::string& strLocalPath) {
    QueueFiles({strLocalPath});
}

// Asks for the target folder once and appends one row for each path. A cancelled dialog or a
// choice outside the folder list queues nothing.
void CMainFrame::QueueFiles(const std::vector<std::string>& arrLocalPaths) {
    if (arrLocalPaths.empty())
        return;
    // One choice of folder for everything queued at once.
    CUploadFolderDlg dlg(this);
    dlg.m_arrFolders = m_wndUploadBar->GetFolderEntries();
    if (dlg.ShowModal() != wxID_OK || dlg.m_nFolder < 0 ||
        dlg.m_nFolder >= static_cast<int>(dlg.m_arrFolders.size()))
        return;
    const std::string& folder = dlg.m_arrFolders[dlg.m_nFolder];
    CUploadQueueModel* pModel = m_wndView->GetModel();
    for (const std::string& path : arrLocalPaths) {
        UploadItem item;
        item.strLocalPath = path;
        // "/home/a/b.txt" is shown as "b.txt"; a path without a slash is its own file name.
        size_t slash = path.find_last_of('/');
        item.strFileName = slash == std::string::npos ? path : path.substr(slash + 1);
        item.strTargetFolder = folder;
        item.nImage = GetSystemIconIndex(path, 0);
        pModel->AppendRow(std::move(item));
    }
    // What is stored is the position in this dialog's folder list, not the folder's name.
    if (wxConfigBase* pConfig = wxConfigBase::Get())
        pConfig->Write("/Setup/LastUploadFolder", static_cast<long>(dlg.m_nFolder));
}

// The queue must not shrink during a run, because the worker addresses its rows by index.
void CMainFrame::RemoveSelectedUploads() {
    if (m_bBusy)
        return;
    m_wndView->GetModel()->RemoveRows(m_wndView->GetSelectedRows());
}

void CMainFrame::OnClearUploads(wxCommandEvent&) {
    if (!m_bBusy)
        m_wndView->GetModel()->ClearRows();
}

void CMainFrame::OnMarkDelete(wxCommandEvent&) {
    if (m_bBusy)
        return;
    CRemoteListModel* pModel = m_wndUploadBar->GetModel();
    for (int row : m_wndUploadBar->GetSelectedRows()) {
        // A fresh operation replaces whatever the row carried, so a move marked earlier loses its
        // target path.
        PendingOperation operation;
        operation.kind = PendingOperation::Kind::Delete;
        operation.bDeleteColours = true;
        pModel->SetOperation(row, operation);
    }
}

void CMainFrame::OnMoveRename(wxCommandEvent&) {
    if (m_bBusy)
        return;
    CRemoteListModel* pModel = m_wndUploadBar->GetModel();
    CRenameMoveDlg dlg(this);
    dlg.m_arrFolders = m_wndUploadBar->GetFolderEntries();
    dlg.m_arrSelection = m_wndUploadBar->GetSelectedRows();
    if (dlg.m_arrSelection.empty())
        return;
    const std::string selected = m_wndUploadBar->GetSelectedFolder();
    // The dialog opens on the folder now selected in the box; without a match m_nFolder keeps its
    // initial value.
    for (size_t i = 0; i < dlg.m_arrFolders.size(); ++i)
        if (dlg.m_arrFolders[i] == selected)
            dlg.m_nFolder = static_cast<int>(i);
    // A name is offered only for a single row. It is decoded for display here and encoded again
    // after the dialog.
    if (dlg.m_arrSelection.size() == 1)
        dlg.m_strNewName = ServiceToUtf8(pModel->Rows().at(dlg.m_arrSelection[0]).entry.strName);
    if (dlg.ShowModal() != wxID_OK || dlg.m_nFolder < 0 ||
        dlg.m_nFolder >= static_cast<int>(dlg.m_arrFolders.size()))
        return;

    std::string newName;
    // The conversion comes before the loop, so a name the service cannot hold leaves every row as
    // it was. An empty name is no error: it means that each entry keeps its own.
    if (!dlg.m_strNewName.empty() && !Utf8ToService(dlg.m_strNewName, newName)) {
        ShowMessage(wxString::FromUTF8("新名称无法转换成服务使用的编码，没有做标记。"),
                    wxICON_ERROR);
        return;
    }
    const std::string base = "/" + FolderPart(dlg.m_arrFolders[dlg.m_nFolder]);
    for (int row : dlg.m_arrSelection) {
        if (row < 0 || row >= static_cast<int>(pModel->Rows().size()))
            continue;
        // Only the text changes: a row once marked for deletion keeps its colours.
        PendingOperation operation = pModel->Rows()[row].operation;
        operation.kind = PendingOperation::Kind::Move;
        // For folder "docs/" and entry "a.txt", an empty new name gives "/docs/a.txt" and the new
        // name "b.txt" gives "/docs/b.txt". For "Root" the base is just "/".
        operation.strTargetPath =
            base + (newName.empty() ? pModel->Rows()[row].entry.strName : newName);
        pModel->SetOperation(row, operation);
    }
}
