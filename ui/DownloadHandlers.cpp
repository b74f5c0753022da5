// Downloading files and folders of the site into the shown local folder.
// Handlers of the main frame, on the UI thread; the session does the work.
#include "ui/LocalFileList.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"

#include <wx/dnd.h>
#include <wx/utils.h>

#include <string>

namespace {

// Rows of the remote list being dragged: only this window's, so the data is
// the process that offers them; the rows are the list's selection.
const wxDataFormat& RemoteRowsFormat() {
    static const wxDataFormat format("application/x-sitedock-remote-rows");
    return format;
}

std::string ThisProcess() {
    return std::to_string(wxGetProcessId());
}

// Remote rows dropped on the local list are downloaded, as the menu's Download does.
class CDownloadDropTarget : public wxDropTarget {
public:
    explicit CDownloadDropTarget(wxEvtHandler& frame)
        : wxDropTarget(new wxCustomDataObject(RemoteRowsFormat())), m_frame(frame) {}

    wxDragResult OnData(wxCoord, wxCoord, wxDragResult def) override {
        if (!GetData())
            return wxDragNone;
        const auto* pData = static_cast<wxCustomDataObject*>(GetDataObject());
        const std::string from(static_cast<const char*>(pData->GetData()), pData->GetSize());
        if (from != ThisProcess())
            return wxDragNone;
        // Once the drop has ended, as a menu entry would be chosen.
        wxQueueEvent(&m_frame, new wxCommandEvent(wxEVT_MENU, ID_DOWNLOAD));
        return def == wxDragMove ? wxDragCopy : def;
    }

private:
    wxEvtHandler& m_frame;
};

} // namespace

void CMainFrame::CreateDownload() {
    Bind(wxEVT_MENU, &CMainFrame::OnDownload, this, ID_DOWNLOAD);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDownload, this, ID_DOWNLOAD);
    wxDataViewCtrl* pRemote = m_wndUploadBar->m_wndRemoteList;
    pRemote->EnableDragSource(RemoteRowsFormat());
    pRemote->Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [this, pRemote](wxDataViewEvent& event) {
        // A row dragged from outside the selection goes alone, as a right-click takes it.
        if (const wxDataViewItem item = event.GetItem();
            item.IsOk() && !pRemote->IsSelected(item)) {
            pRemote->UnselectAll();
            pRemote->Select(item);
        }
        if (IsBusy() || m_wndUploadBar->GetSelectedRows().empty()) {
            event.Veto();
            return;
        }
        auto* pData = new wxCustomDataObject(RemoteRowsFormat());
        const std::string from = ThisProcess();
        pData->SetData(from.size(), from.data());
        event.SetDataObject(pData);
        event.SetDragFlags(wxDrag_CopyOnly);
    });
    m_wndShellTreeBar->m_wndList->GetMainWindow()->SetDropTarget(new CDownloadDropTarget(*this));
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
    const std::string file = IsBusy() ? m_session.DownloadInHand() : std::string();
    return file.empty() ? wxString()
                        : wxString::Format(Tr("正在下载 %s"), wxString::FromUTF8(file));
}
