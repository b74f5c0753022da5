#pragma once

#include "ui/SitedockDialog.h"

#include <wx/choice.h>

#include <string>
#include <vector>

// Asks which remote folder a queued file goes to ("选择上传目录").
class CUploadFolderDlg : public CSitedockDialog {
public:
    enum { IDC_FOLDER = 1000 };

    explicit CUploadFolderDlg(wxWindow* pParent);

    // Fills the list from m_arrFolders and preselects the folder chosen last
    // time, by its name, or else the listed one, or else the first.
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // The folder chosen, for the next time the dialog opens on that site
    // ("" for the first site).
    static void RememberChoice(const std::string& siteId, const std::string& folder);

    std::string m_strSiteId;               // whose choice it preselects
    std::vector<std::string> m_arrFolders; // folder box texts, service bytes
    std::string m_strListed;               // the listed folder's text, service bytes
    int m_nFolder = -1;

    wxChoice* m_wndFolder = nullptr;
};
