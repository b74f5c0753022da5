#pragma once

#include "ui/ListColumns.h"
#include "ui/RemoteListModel.h"

#include <wx/choice.h>
#include <wx/dataview.h>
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

    CUploadBar() = default;
    bool Create(wxWindow* pParent, wxWindowID id, wxWindow* pMainFrame);

    CRemoteListModel* GetModel() const { return m_pModel.get(); }
    std::vector<int> GetSelectedRows() const;
    void SaveColumnWidths();

    // The folder box's entries as the service's bytes, "Root" first.
    const std::vector<std::string>& GetFolderEntries() const { return m_arrFolderEntries; }
    // Replaces the entries after "Root" (each a path ending in "/") and selects
    // the entry `strSelected`, or "Root" when it is not among them.
    void SetFolders(const std::vector<std::string>& arrFolders, const std::string& strSelected);
    // The selected entry's text ("Root" for the root).
    std::string GetSelectedFolder() const;
    // The folder part of the selected entry: "" for "Root", else the entry.
    std::string GetSelectedFolderPart() const;

    // The public address of a row's file, from the stored login name and the
    // service's public site address; "" for no row.
    std::string MakeAddressOfRow(int nRow) const;

    wxDataViewCtrl* m_wndRemoteList = nullptr;
    wxChoice* m_wndFolderBox = nullptr;
    wxFont m_fontBox;
    // How an address is opened; the browser unless a test puts its own here.
    std::function<void(const std::string&)> m_fnOpenAddress;

private:
    void OnSize(wxSizeEvent& event);
    void OnFolderChange(wxCommandEvent& event);
    void OnItemActivated(wxDataViewEvent& event);
    void LayoutControls();

    wxWindow* m_pMainFrame = nullptr;
    wxObjectDataPtr<CRemoteListModel> m_pModel;
    std::vector<std::string> m_arrFolderEntries;
};
