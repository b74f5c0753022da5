#include "platform/settings/StoredSettings.h"

#include "platform/TextCodec.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"
#include "platform/ServiceAddresses.h"

#include <wx/confbase.h>

#include <climits>

namespace {

wxString KeyPath(const char* key) {
    return wxString(kSetupSection) + "/" + key;
}

std::string ReadText(wxConfigBase& config, const char* key, const std::string& fallback = {}) {
    wxString value;
    if (!config.Read(KeyPath(key), &value))
        return fallback;
    return value.utf8_string();
}

long ReadNumber(wxConfigBase& config, const char* key) {
    long value = 0;
    config.Read(KeyPath(key), &value, 0L);
    return value;
}

void WriteText(wxConfigBase& config, const char* key, const std::string& value) {
    config.Write(KeyPath(key), wxString::FromUTF8(value));
}

} // namespace

StoredSettings LoadStoredSettings(wxConfigBase& config) {
    CPasswordStore passwords(SitedockConfigPath());
    StoredSettings settings;
    settings.strLoginName = ReadText(config, kKeyLogUser);
    settings.strLoginPassword = passwords.Reveal(kKeyLogPass, ReadText(config, kKeyLogPass));
    // Read once as the transport takes it: every value but 0, 1 and 2 is SOCKS5,
    // so the dialog shows what the connection does.
    const long type = ReadNumber(config, kKeyProxyType);
    settings.nProxyType = type >= 0 && type <= 2 ? int(type) : 3;
    settings.strProxyAddress = ReadText(config, kKeyProxyAddress);
    const long port = ReadNumber(config, kKeyProxyPort);
    settings.nProxyPort = port < 0 || port > long(UINT_MAX) ? 0u : unsigned(port);
    settings.strProxyUser = ReadText(config, kKeyProxyUsername);
    settings.strProxyPassword =
        passwords.Reveal(kKeyProxyPassword, ReadText(config, kKeyProxyPassword));
    settings.strMemberHost = ReadText(config, kKeyMemberHost);
    if (settings.strMemberHost.empty())
        settings.strMemberHost = kDefaultMemberHost;
    settings.strPublicSiteAddress = ReadText(config, kKeyPublicSiteAddress);
    if (settings.strPublicSiteAddress.empty())
        settings.strPublicSiteAddress = kDefaultPublicSiteAddress;
    return settings;
}

bool SaveStoredSettings(wxConfigBase& config, const StoredSettings& settings) {
    CPasswordStore passwords(SitedockConfigPath());
    bool bProxySessionOnly = false, bLoginSessionOnly = false;
    config.Write(KeyPath(kKeyProxyType), long(settings.nProxyType));
    WriteText(config, kKeyProxyPassword,
              passwords.Protect(kKeyProxyPassword, settings.strProxyPassword, bProxySessionOnly));
    WriteText(config, kKeyProxyUsername, settings.strProxyUser);
    config.Write(KeyPath(kKeyProxyPort), long(settings.nProxyPort));
    WriteText(config, kKeyProxyAddress, settings.strProxyAddress);
    WriteText(config, kKeyLogUser, settings.strLoginName);
    WriteText(config, kKeyLogPass,
              passwords.Protect(kKeyLogPass, settings.strLoginPassword, bLoginSessionOnly));
    WriteText(config, kKeyMemberHost, settings.strMemberHost);
    WriteText(config, kKeyPublicSiteAddress, settings.strPublicSiteAddress);
    config.Flush();
    return !bProxySessionOnly && !bLoginSessionOnly;
}
