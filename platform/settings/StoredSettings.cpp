#include "platform/settings/StoredSettings.h"

#include "net/ProxySettings.h"
#include "platform/TextCodec.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"
#include "site/ServiceAddresses.h"
#include "site/SiteManager.h"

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
    // The transport takes every type above 2 for SOCKS5; the dialog knows only 0..3.
    const long type = ReadNumber(config, kKeyProxyType);
    settings.nProxyType = type < ProxyDirect   ? ProxyDirect
                          : type > ProxySocks5 ? ProxySocks5
                                               : int(type);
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

std::string ApplyStoredSettings(CSiteManager& site, const StoredSettings& settings) {
    std::string name, password;
    if (!Utf8ToService(settings.strLoginName, name))
        return "登录名不是有效的 UTF-8 文本，无法转换成服务使用的编码。请在“参数设置”中重新输入。";
    if (!Utf8ToService(settings.strLoginPassword, password))
        return "登录密码不是有效的 UTF-8 "
               "文本，无法转换成服务使用的编码。请在“参数设置”中重新输入。";
    site.m_socket.SetProxy(settings.nProxyType, settings.strProxyAddress, int(settings.nProxyPort),
                           settings.strProxyUser, settings.strProxyPassword);
    site.m_socket.SetAccount(name, password);
    site.m_socket.m_nTimeout = 30;
    site.SetMemberHost(settings.strMemberHost.empty() ? std::string(kDefaultMemberHost)
                                                      : settings.strMemberHost);
    return {};
}
