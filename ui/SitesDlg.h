#pragma once

#include "platform/settings/Sites.h"
#include "ui/SitedockDialog.h"

#include <wx/listbox.h>

#include <functional>
#include <string>
#include <vector>

class CSettingsDlg;
class wxButton;
class wxConfigBase;

// A site's name as the window shows it: the first site's default name in the
// window's language.
wxString SiteDisplayName(const std::string& name);

// The sites the user keeps ("站点管理"): each change is stored at once, the
// form of a site is the settings dialog's with the site's own fields.
class CSitesDlg : public CSitedockDialog {
public:
    enum {
        IDC_SITE_LIST = 1101,
        IDC_SITE_ADD = 1102,
        IDC_SITE_EDIT = 1103,
        IDC_SITE_DUPLICATE = 1104,
        IDC_SITE_REMOVE = 1105,
    };

    // `shownId`: the site the window shows, which cannot be removed here.
    CSitesDlg(wxWindow* pParent, wxConfigBase& config, std::string shownId, bool bSessionOnly);

    void Add();
    void Edit();
    void Duplicate();
    void Remove();
    // The selected site, or null.
    const SiteSummary* Selected() const;

    std::vector<SiteSummary> m_arrSites;
    wxListBox* m_wndList = nullptr;
    wxButton* m_wndEdit = nullptr;
    wxButton* m_wndDuplicate = nullptr;
    wxButton* m_wndRemove = nullptr;
    // Set once a password could be kept for this process only.
    bool m_bSessionOnly = false;
    // The sites whose stored settings were changed here.
    std::vector<std::string> m_arrChangedIds;

    // The shown site's folders as its last listing linked them ("a/b/",
    // UTF-8), for its form's remote folder.
    std::vector<std::string> m_arrShownSiteFolders;

    // Shows a site's form, true on OK; modal unless a test puts its own here.
    std::function<bool(CSettingsDlg&)> m_fnShowForm;
    // Asks before a removal; a message box unless a test puts its own here.
    std::function<bool(const wxString&)> m_fnConfirm;
    std::function<void(const wxString&)> m_fnShowError;

private:
    void Reload(const std::string& selectId);
    void UpdateButtons();
    // The form over `site`, stored as a new site when `bNew`; true when stored.
    bool EditInForm(StoredSite site, bool bNew);

    wxConfigBase& m_config;
    std::string m_strShownId;
};
