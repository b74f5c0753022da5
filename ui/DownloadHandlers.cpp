// Downloading files and folders of the site into the shown local folder.
// Handlers of the main frame, on the UI thread; the session does the work.
#include "ui/LocalFileList.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"

#include "platform/TextCodec.h"

void CMainFrame::CreateDownload() {
    Bind(wxEVT_MENU, &CMainFrame::OnDownload, this, ID_DOWNLOAD);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDownload, this, ID_DOWNLOAD);
}

void CMainFrame::OnUpdateDownload(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && !m_wndUploadBar->GetSelectedRows().empty() &&
                 !m_wndShellTreeBar->m_wndList->GetFolder().empty());
}

void CMainFrame::OnDownload(wxCommandEvent&) {
    if (IsBusy())
        return;
    const std::string local = m_wndShellTreeBar->m_wndList->GetFolder();
    if (local.empty()) {
        ShowMessage(Tr("请先在本地文件列表里打开要下载到的文件夹。"), wxICON_INFORMATION);
        return;
    }
    // Each row by its path from the root; a folder's takes all below it.
    const RemoteListing& listing = m_session.Listing();
    std::vector<std::string> selection;
    for (int nRow : m_wndUploadBar->GetSelectedRows()) {
        const RemoteRow& row = listing.rows[static_cast<size_t>(nRow)];
        selection.push_back("/" + listing.folder.FolderPart() + row.entry.strName +
                            (CRemoteListModel::IsFolderRow(listing, row) ? "/" : ""));
    }
    if (selection.empty())
        return;
    StartedRun(m_session.StartDownload(selection, local));
}

wxString CMainFrame::DownloadProgressText() const {
    const std::string file = m_session.DownloadInHand();
    return file.empty() ? wxString()
                        : wxString::Format(Tr("正在下载 %s"), wxString::FromUTF8(file));
}
