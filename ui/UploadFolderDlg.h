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

    // Fills the list from m_arrFolders and preselects the stored "LastUploadFolder".
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    std::vector<std::string> m_arrFolders; // folder box texts, service bytes
    int m_nFolder = -1;

    wxChoice* m_wndFolder = nullptr;
};
