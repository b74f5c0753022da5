#pragma once

#include "ui/SitedockDialog.h"

#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

class wxButton;

struct StoredSettings;

// The account, proxy and connection settings ("参数设置").
class CSettingsDlg : public CSitedockDialog {
public:
    enum {
        IDC_PROXY_ADDRESS = 1001,
        IDC_PROXY_NONE = 1002,
        IDC_PROXY_HTTP = 1003,
        IDC_PROXY_SOCKS4 = 1004,
        IDC_PROXY_SOCKS5 = 1005,
        IDC_PROXY_PORT = 1006,
        IDC_PROXY_USER = 1007,
        IDC_PROXY_PASSWORD = 1008,
        IDC_LOGIN_NAME = 1009,
        IDC_LOGIN_PASSWORD = 1010,
        IDC_TIMEOUT = 1011,
        IDC_SITE_NAME = 1012,
        IDC_MEMBER_HOST = 1013,
        IDC_PUBLIC_ADDRESS = 1014,
        IDC_LOCAL_FOLDER = 1015,
        IDC_LOCAL_BROWSE = 1016,
        IDC_REMOTE_FOLDER = 1017,
        IDC_REMOTE_BROWSE = 1018,
    };

    // `bSessionOnly`: no secret service is known to work, so the dialog says
    // that passwords last only as long as the program runs. `bSiteFields`: the
    // sites dialog's form, with the site's name, member host and public address
    // above the account.
    explicit CSettingsDlg(wxWindow* pParent, bool bSessionOnly = false, bool bSiteFields = false);

    // The fields from and into the stored settings (passwords included).
    void SetFrom(const StoredSettings& settings);
    void PutInto(StoredSettings& settings) const;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // Applies the enabling rule of the proxy choice to the four proxy fields.
    void UpdateProxyFields();

    // UTF-8 texts, as typed.
    std::string m_strLoginName;
    std::string m_strLoginPassword;
    int m_nProxyType = 0;
    std::string m_strProxyAddress;
    unsigned m_nProxyPort = 0;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    unsigned m_nTimeoutSeconds = 30; // 1 to 86400
    // The site's fields, with bSiteFields only.
    std::string m_strSiteName, m_strMemberHost, m_strPublicAddress;
    // The folders the site opens with: a local path, and a remote folder as
    // "a/b/" ("" for none, which is the root), UTF-8.
    std::string m_strLocalFolder, m_strRemoteFolder;
    // The site's folders the window knows of ("a/b/", UTF-8), offered by the
    // remote folder's browse button; empty when the site was not listed.
    std::vector<std::string> m_arrKnownRemoteFolders;

    wxTextCtrl* m_wndProxyPassword = nullptr;
    wxTextCtrl* m_wndProxyUser = nullptr;
    wxTextCtrl* m_wndProxyPort = nullptr;
    wxTextCtrl* m_wndProxyAddress = nullptr;
    wxTextCtrl* m_wndLoginName = nullptr;
    wxTextCtrl* m_wndLoginPassword = nullptr;
    wxTextCtrl* m_wndTimeout = nullptr;
    wxRadioButton* m_arrProxyRadios[4] = {};
    wxStaticText* m_wndSessionNote = nullptr;
    wxTextCtrl* m_wndSiteName = nullptr;
    wxTextCtrl* m_wndMemberHost = nullptr;
    wxTextCtrl* m_wndPublicAddress = nullptr;
    wxTextCtrl* m_wndLocalFolder = nullptr;
    wxTextCtrl* m_wndRemoteFolder = nullptr;
    wxButton* m_wndRemoteBrowse = nullptr;
    // Browse buttons: the chosen folder, or "" when the user gives up. A
    // folder dialog and a list of m_arrKnownRemoteFolders unless a test puts
    // its own here.
    std::function<std::string(const std::string&)> m_fnChooseLocalFolder;
    std::function<std::string(const std::string&)> m_fnChooseRemoteFolder;
    // Why the typed site name cannot be kept (UTF-8), "" when it can.
    std::function<std::string(const std::string&)> m_fnCheckSiteName;

    // How a refused entry is told; a message box unless a test puts its own here.
    std::function<void(const wxString&)> m_fnShowError;

private:
    int CheckedProxyType() const;
    void OnProxyRadio(wxCommandEvent& event);
};

// A remote folder as the user types it ("/a/b", "a/b/", "Root") in the form
// it is kept: "a/b/", "" for the root.
std::string NormalRemoteFolderText(const std::string& text);

// The port text as an unsigned 32-bit number: digits only, blanks around them
// allowed. False for anything else (empty, a sign, letters, too large).
bool ParseUnsignedText(const std::string& text, unsigned& value);
