// Downloading files and folders of the site into a local folder, and the
// question about a local file that differs. Handlers of the main frame, on the
// UI thread; the session does the work.
#include "ui/DifferingFileDlg.h"
#include "ui/DownloadDropTarget.h"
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

} // namespace

CDownloadDropTarget::CDownloadDropTarget(CMainFrame& frame, CLocalFileList& list)
    : wxDropTarget(new wxCustomDataObject(RemoteRowsFormat())), m_frame(frame), m_list(list) {}

wxDragResult CDownloadDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def) {
    if (!GetData())
        return wxDragNone;
    const auto* pData = static_cast<wxCustomDataObject*>(GetDataObject());
    const std::string from(static_cast<const char*>(pData->GetData()), pData->GetSize());
    if (from != ThisProcess())
        return wxDragNone;
    Dropped(x, y);
    return def == wxDragMove ? wxDragCopy : def;
}

void CDownloadDropTarget::Dropped(wxCoord x, wxCoord y) {
    // The row under the drop now; the download once the drop has ended, as a
    // menu entry would be chosen.
    const std::string folder = FolderAt(x, y);
    CMainFrame* pFrame = &m_frame;
    m_frame.CallAfter([pFrame, folder] { pFrame->DownloadInto(folder); });
}

std::string CDownloadDropTarget::FolderAt(wxCoord x, wxCoord y) const {
    wxDataViewItem item;
    wxDataViewColumn* pColumn = nullptr;
    m_list.HitTest(wxPoint(x, y), item, pColumn);
    const long nRow = m_list.RowOfItem(item);
    const auto& entries = m_list.GetEntries();
    if (nRow >= 0 && static_cast<size_t>(nRow) < entries.size() &&
        entries[static_cast<size_t>(nRow)].IsFolder() &&
        !entries[static_cast<size_t>(nRow)].IsParent())
        return m_list.GetFullPath(nRow);
    return m_list.GetFolder();
}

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
    CLocalFileList* pLocal = m_wndShellTreeBar->m_wndList;
    pLocal->GetMainWindow()->SetDropTarget(new CDownloadDropTarget(*this, *pLocal));
}

void CMainFrame::OnUpdateDownload(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && !m_wndUploadBar->GetSelectedRows().empty() &&
                 !m_wndShellTreeBar->m_wndList->GetFolder().empty());
}

void CMainFrame::OnDownload(wxCommandEvent&) {
    DownloadInto(m_wndShellTreeBar->m_wndList->GetFolder());
}

void CMainFrame::DownloadInto(const std::string& local) {
    if (IsBusy())
        return;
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

std::optional<DifferingFileAnswer>
CMainFrame::AskAboutDifferingFile(const DifferingFileQuestion& question) {
    // A window going away asks nothing: the user's file is kept.
    if (m_bClosing)
        return std::nullopt;
    CDifferingFileDlg dlg(this, question.strLocalPath, question.strRelative, question.nSiteBytes);
    const int nAnswer = dlg.ShowModal();
    DifferingFileAnswer answer;
    answer.choice = nAnswer == CDifferingFileDlg::IDC_REPLACE     ? DifferingFileChoice::Replace
                    : nAnswer == CDifferingFileDlg::IDC_KEEP_BOTH ? DifferingFileChoice::KeepBoth
                                                                  : DifferingFileChoice::Keep;
    answer.bForTheRest = dlg.ForTheRest();
    return answer;
}

wxString CMainFrame::DownloadProgressText() const {
    const std::string file = IsBusy() ? m_session.DownloadInHand() : std::string();
    return file.empty() ? wxString()
                        : wxString::Format(Tr("正在下载 %s"), wxString::FromUTF8(file));
}
