#pragma once

#include "platform/Translation.h"
#include "ui/ListColumns.h"
#include "ui/RemoteListModel.h"

#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

// Posted by the Upload Bar to the main frame when the user picks another folder.
wxDECLARE_EVENT(EVT_APP_LISTFOLDER, wxCommandEvent);

// The docking bar of the remote side: the folder box and the folder's files.
class CUploadBar : public wxPanel {
public:
    static const ListColumnInfo kColumns[3];
    // What a screen reader calls the list.
    static constexpr const char* kListAccessibleName = TR_NOOP("网络文件");

    CUploadBar() = default;
    // The list shows the listing of `session`.
    bool Create(wxWindow* pParent, wxWindowID id, wxWindow* pMainFrame,
                const CSiteSession& session);

    CRemoteListModel* GetModel() const { return m_pModel.get(); }
    // The selected rows of the listing, ascending; the ".." row is no entry.
    std::vector<int> GetSelectedRows() const;
    void SaveColumnWidths();
    // The bar's width that shows all its columns whole, as wide as they are now.
    int ColumnsWidth() const;
    // Shows the rows in this order, the same rows still selected; the
    // headings show it too unless they do already.
    void SortBy(const ListSortOrder& order, bool bShowOrder = true);
    static constexpr const char* kSortKey = "UploadSort";

    // The folder box's entries, the root first, as the box shows them.
    std::vector<std::string> GetFolderEntries() const;
    // Shows the listing: its rows, and in the box "Root" and the folders the
    // page linked to, with the listing's own folder selected.
    void ShowListing();
    // The entry chosen in the box: after a listing its folder, until the user
    // picks another one for the next listing.
    CRemoteFolder GetSelectedFolder() const;

    // The public address of a row's file in the listing's folder, from the stored
    // login name and the service's public site address; "" for no row.
    std::string MakeAddressOfRow(int nRow) const;
    // A row of a folder the page links to: that folder is chosen in the box and
    // listed. False for a file's row.
    bool EnterFolderOfRow(int nRow);
    // Lists the folder above the listed one, as the ".." row does; false at the root.
    bool GoUp();
    // The folder files dropped at `point` of the list go to: the folder of the
    // row under it, the one above for "..", else the listed folder.
    CRemoteFolder DropFolderAt(const wxPoint& point) const;
    // The menu a right-click on the list shows; the frame's commands keep
    // their own ids, so they go where the toolbar's go.
    wxMenu* CreateContextMenu() const;
    // The public addresses of the selected rows, one a line.
    wxString SelectedAddresses() const;

    wxDataViewCtrl* m_wndRemoteList = nullptr;
    int m_nColumnsWidth = 0; // of its columns as they were made
    wxChoice* m_wndFolderBox = nullptr;
    wxFont m_fontBox;
    // How an address is opened; the browser unless a test puts its own here.
    std::function<void(const std::string&)> m_fnOpenAddress;
    // What that default opening uses: the launcher (false when no browser
    // could be started) and how it tells the user; tests put their own here.
    std::function<bool(const std::string&)> m_fnLaunchBrowser;
    std::function<void(const wxString&)> m_fnShowMessage;

private:
    void OnSize(wxSizeEvent& event);
    void OnFolderChange(wxCommandEvent& event);
    void OnItemActivated(wxDataViewEvent& event);
    void OnContextMenu(wxDataViewEvent& event);
    void OnListKey(wxKeyEvent& event);
    void OnOpenAddress(wxCommandEvent& event);
    void OnCopyAddress(wxCommandEvent& event);
    void OnUpdateOpenAddress(wxUpdateUIEvent& event);
    void OnUpdateCopyAddress(wxUpdateUIEvent& event);
    // Chooses `folder` in the box, adding it when the box lacks it, and lists it.
    void ListFolder(const CRemoteFolder& folder);
    // A command of the main frame, as its menu or toolbar sends it.
    void SendFrameCommand(int nId);
    void LayoutControls();
    void OpenAddressInBrowser(const std::string& url);

    wxWindow* m_pMainFrame = nullptr;
    const CSiteSession* m_pSession = nullptr;
    wxObjectDataPtr<CRemoteListModel> m_pModel;
    // The folders the box lists, in its order; the root first.
    std::vector<CRemoteFolder> m_arrBoxFolders;
};
