#pragma once

#include "ui/SitedockDialog.h"

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "site/RemoteEntry.h"

#include <string>
#include <vector>

// Asks for the target folder and the new name of marked remote entries
// ("重命名并移动").
class CRenameMoveDlg : public CSitedockDialog {
public:
    enum { IDC_FOLDER = 1000, IDC_NEW_NAME = 1001 };

    explicit CRenameMoveDlg(wxWindow* pParent);

    bool TransferDataToWindow() override;
    // Refuses, with the reason shown in the dialog, a name the target folder
    // lists when that folder is the listed one.
    bool TransferDataFromWindow() override;

    std::vector<std::string> m_arrFolders; // folder box texts, service bytes
    std::vector<int> m_arrSelection;       // the remote rows acted on
    int m_nFolder = -1;
    std::string m_strNewName; // UTF-8, as typed
    // The listed folder's text and entries, and the names of the rows acted on
    // (service bytes), for the names already taken.
    std::string m_strListedFolder;
    std::vector<RemoteEntry> m_arrListed;
    std::vector<std::string> m_arrSelectedNames;

    wxChoice* m_wndFolder = nullptr;
    wxTextCtrl* m_wndNewName = nullptr;
    wxStaticText* m_wndProblem = nullptr; // why OK did not close it
};
