#pragma once

#ifdef _WIN32
#include <wx/config.h> // before the registry header, which needs its types
#include <wx/msw/regconf.h>
using CSitedockConfig = wxRegConfig;
#else
#include <wx/fileconf.h>
using CSitedockConfig = wxFileConfig;
#endif

#include <memory>
#include <string>

// Where the program keeps its settings: $XDG_CONFIG_HOME/Sitedock/Sitedock.conf,
// with ~/.config standing in for an unset or empty XDG_CONFIG_HOME; on Windows
// the registry key HKEY_CURRENT_USER\Software\Sitedock.
std::string SitedockConfigPath();

// The settings file, opened for reading and writing. Its folder is made with mode
// 0700 and the file with 0600; an existing file open to others is tightened to 0600,
// since it names the account. When the folder or the file cannot be prepared, a
// config is still returned (reading works, saving will fail) and `pstrError`, if
// given, says what went wrong; it is left empty on success.
std::unique_ptr<CSitedockConfig> OpenSitedockConfig(std::string* pstrError = nullptr);

// Section and keys of the stored settings.
inline constexpr const char* kSetupSection = "Setup";
inline constexpr const char* kKeyLogUser = "LogUser";
inline constexpr const char* kKeyLogPass = "LogPass";
inline constexpr const char* kKeyProxyType = "ProxyType";
inline constexpr const char* kKeyProxyAddress = "ProxyAddress";
inline constexpr const char* kKeyProxyPort = "ProxyPort";
inline constexpr const char* kKeyProxyUsername = "ProxyUsername";
inline constexpr const char* kKeyProxyPassword = "ProxyPassword";
inline constexpr const char* kKeyMemberHost = "MemberHost";
inline constexpr const char* kKeyPublicSiteAddress = "PublicSiteAddress";
inline constexpr const char* kKeyTimeout = "Timeout";
