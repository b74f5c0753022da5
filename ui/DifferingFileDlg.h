#pragma once

#include "ui/SitedockDialog.h"

#include <wx/checkbox.h>

#include <cstdint>
#include <string>

// Asks before a download writes where a local file of the user's differs:
// the local file's size and date beside the site's size, Replace, Keep both or
// Skip, and whether the answer holds for the rest of the download.
class CDifferingFileDlg : public CSitedockDialog {
public:
    enum { IDC_REPLACE = 1000, IDC_KEEP_BOTH, IDC_SKIP, IDC_FOR_THE_REST };

    // `localPath` and `relative` in UTF-8.
    CDifferingFileDlg(wxWindow* pParent, const std::string& localPath, const std::string& relative,
                      uint64_t nSiteBytes);

    // Ends with IDC_REPLACE or IDC_KEEP_BOTH; anything else (Skip, Esc, the
    // close box) keeps the local file.
    bool ForTheRest() const { return m_wndForTheRest->GetValue(); }

    wxCheckBox* m_wndForTheRest = nullptr;
};
