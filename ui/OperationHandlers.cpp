// The upload queue and the marks on remote entries: handlers of the main
// frame, on the UI thread. The session keeps the rows; these only ask.
#include "platform/TextCodec.h"
#include "ui/MainFrame.h"
#include "ui/RenameMoveDlg.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

namespace {

// Negative rows are dropped before the cast, because -1 as a size_t would become the largest index
// there is. {2, -1, 0} becomes {2, 0}; order and duplicates stay as they were, and no upper bound
// is checked here.
std::vector<size_t> ToRows(const std::vector<int>& arrRows) {
    std::vector<size_t> rows;
    for (int row : arrRows)
        if (row >= 0)
            rows.push_back(static_cast<size_t>(row));
    return rows;
}

} // namespace

void CMainFrame::OnQueueFile(const std::string& strLocalPath) {
    QueueFiles({strLocalPath});
}

// Settles the target folder and nothing more: QueueFilesTo then asks about replacements and does
// the queueing. An empty list or a cancelled dialog queues nothing.
void CMainFrame::QueueFiles(const std::vector<std::string>& arrLocalPaths) {
    if (arrLocalPaths.empty())
        return;
    // One choice of folder for everything queued at once.
    CUploadFolderDlg dlg(this);
    dlg.m_strSiteId = m_strSiteId;
    dlg.m_arrFolders = m_wndUploadBar->GetFolderEntries();
    dlg.m_strListed = m_session.Listing().folder.Text();
    // The index is checked at both ends even after OK, since it addresses m_arrFolders right
    // below; -1 stands for no folder.
    if (dlg.ShowModal() != wxID_OK || dlg.m_nFolder < 0 ||
        dlg.m_nFolder >= static_cast<int>(dlg.m_arrFolders.size()))
        return;
    const std::string& chosen = dlg.m_arrFolders[static_cast<size_t>(dlg.m_nFolder)];
    // Remembered once the folder is confirmed and before the files are queued, so the choice is
    // kept even if all of them are then skipped.
    CUploadFolderDlg::RememberChoice(m_strSiteId, chosen);
    QueueFilesTo(arrLocalPaths, CRemoteFolder::FromText(chosen));
}

void CMainFrame::RemoveSelectedUploads() {
    m_session.RemoveUploads(ToRows(m_wndView->GetSelectedRows()));
}

void CMainFrame::OnClearUploads(wxCommandEvent&) {
    m_session.ClearUploads();
}

void CMainFrame::OnMarkDelete(wxCommandEvent&) {
    m_session.MarkDelete(ToRows(m_wndUploadBar->GetSelectedRows()));
}

// Collects what the dialog needs to refuse a taken name by itself: the folders, the listed folder
// with its entries, and the names of the selected rows. Nothing is marked until the dialog has
// closed with OK and the new name has been converted.
void CMainFrame::OnMoveRename(wxCommandEvent&) {
    if (IsBusy())
        return;
    CRenameMoveDlg dlg(this);
    dlg.m_arrFolders = m_wndUploadBar->GetFolderEntries();
    dlg.m_arrSelection = m_wndUploadBar->GetSelectedRows();
    if (dlg.m_arrSelection.empty())
        return;
    const std::string selected = m_session.Listing().folder.Text();
    // The listed folder is preselected, so that typing a new name and pressing OK renames in
    // place. If it is not among the folders, m_nFolder keeps its -1.
    for (size_t i = 0; i < dlg.m_arrFolders.size(); ++i)
        if (dlg.m_arrFolders[i] == selected)
            dlg.m_nFolder = static_cast<int>(i);
    const auto& rows = m_session.Listing().rows;
    dlg.m_strListedFolder = selected;
    for (const RemoteRow& row : rows)
        dlg.m_arrListed.push_back(row.entry);
    for (int nRow : dlg.m_arrSelection)
        if (nRow >= 0 && nRow < static_cast<int>(rows.size()))
            dlg.m_arrSelectedNames.push_back(rows[static_cast<size_t>(nRow)].entry.strName);
    // One entry starts with its present name to edit. Several leave the name empty, and it reaches
    // MarkMove empty.
    if (dlg.m_arrSelection.size() == 1)
        dlg.m_strNewName = ServiceToUtf8(rows.at(dlg.m_arrSelection[0]).entry.strName);
    if (dlg.ShowModal() != wxID_OK || dlg.m_nFolder < 0 ||
        dlg.m_nFolder >= static_cast<int>(dlg.m_arrFolders.size()))
        return;

    std::string newName;
    // An empty name skips the conversion and leaves newName empty. A name that fails to convert
    // ends the action here, before a mark is set.
    if (!dlg.m_strNewName.empty() && !Utf8ToService(dlg.m_strNewName, newName)) {
        ShowMessage(Tr("新名称无法转换成服务使用的编码，没有做标记。"), wxICON_ERROR);
        return;
    }
    m_session.MarkMove(ToRows(dlg.m_arrSelection),
                       CRemoteFolder::FromText(dlg.m_arrFolders[dlg.m_nFolder]), newName);
}

// Unmarks when the whole selection is marked for deletion, and otherwise marks all of it. With two
// of three rows marked, the first call marks all three and the next one clears them; a row marked
// for a move counts as not marked for deletion.
void CMainFrame::ToggleDeleteMark() {
    const std::vector<int> arrSelected = m_wndUploadBar->GetSelectedRows();
    if (arrSelected.empty())
        return;
    const auto& rows = m_session.Listing().rows;
    bool bAllMarked = true;
    for (int nRow : arrSelected)
        if (nRow >= static_cast<int>(rows.size()) ||
            rows[static_cast<size_t>(nRow)].operation.kind != PendingOperation::Kind::Delete)
            bAllMarked = false;
    if (bAllMarked)
        m_session.Unmark(ToRows(arrSelected));
    else
        m_session.MarkDelete(ToRows(arrSelected));
}

void CMainFrame::OnUnmark(wxCommandEvent&) {
    m_session.Unmark(ToRows(m_wndUploadBar->GetSelectedRows()));
}
