#pragma once

#include "ui/SitedockDialog.h"

#include <wx/checkbox.h>

#include <string>

// Asks before a queued file replaces one its folder lists: the local file's
// size and date beside the listed size, Replace or Skip, and whether the
// answer holds for the rest of the files queued with it.
class COverwriteDlg : public CSitedockDialog {
public:
    enum { IDC_REPLACE = 1000, IDC_SKIP, IDC_FOR_THE_REST };

    // `folder`, `name` and `listedSize` as the service spells them, in UTF-8;
    // `localPath` in the file system's encoding.
    COverwriteDlg(wxWindow* pParent, const std::string& localPath, const std::string& folder,
                  const std::string& name, const std::string& listedSize);

    // Ends with IDC_REPLACE; anything else (Skip, Esc, the close box) skips.
    bool ForTheRest() const { return m_wndForTheRest->GetValue(); }

    wxCheckBox* m_wndForTheRest = nullptr;
};
