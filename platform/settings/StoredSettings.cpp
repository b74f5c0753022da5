/*
 * Moves one site's account, proxy and service settings between a config section and a
 * StoredSettings, and words the message for a password that could not be read. Loading and writing
 * set the config's path to the section through CSectionPath and then use bare key names; the
 * overloads without a section work on "Setup". Passwords pass through CPasswordStore, so the
 * config gets what Protect returns and not the password. How each password was read travels with
 * the settings: WriteStoredSettings uses it to decide whether to leave a stored marker alone, and
 * UnreadablePasswordText to explain what is missing.
 */
#include "platform/settings/StoredSettings.h"
#include "platform/Translation.h"

#include "platform/ServiceAddresses.h"
#include "platform/TextCodec.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"

#include <wx/confbase.h>

#include <climits>

namespace {

// Every site's keys are read and written relative to its section, set as the
// config's path for the call and put back after it.
class CSectionPath {
public:
    // The old path is copied before the body changes it. The leading slash makes the new path
    // absolute, so a guard made inside another one, as when LoadStoredSettings calls
    // LoadStoredPublicSite, reaches the same section and not one nested below it.
    CSectionPath(wxConfigBase& config, const std::string& section)
        : m_config(config), m_old(config.GetPath()) {
        config.SetPath("/" + wxString::FromUTF8(section));
    }
    // Runs on every way out of the scope, so callers that use relative keys find the path they had
    // set.
    ~CSectionPath() { m_config.SetPath(m_old); }
    CSectionPath(const CSectionPath&) = delete;
    CSectionPath& operator=(const CSectionPath&) = delete;

private:
    wxConfigBase& m_config;
    wxString m_old;
};

wxString KeyPath(const char* key) {
    return key;
}

// The fallback stands in only for an absent key. A key stored empty gives "", which is why callers
// with a default test for empty themselves.
std::string ReadText(wxConfigBase& config, const char* key, const std::string& fallback = {}) {
    wxString value;
    if (!config.Read(KeyPath(key), &value))
        return fallback;
    return value.utf8_string();
}

// An absent key reads as 0, which means a direct connection for the proxy type and the default for
// the time-out.
long ReadNumber(wxConfigBase& config, const char* key) {
    long value = 0;
    config.Read(KeyPath(key), &value, 0L);
    return value;
}

void WriteText(wxConfigBase& config, const char* key, const std::string& value) {
    config.Write(KeyPath(key), wxString::FromUTF8(value));
}

// The first site's passwords keep the keys they always had in the secret
// service; another site's are told apart by its section.
std::string PasswordKey(const std::string& section, const char* key) {
    // For "LogPass" this gives "LogPass" in "Setup" and "Sites/2/LogPass" in "Sites/2". RemoveSite
    // builds the second form by hand, so the two must change together.
    return section == kSetupSection ? std::string(key) : section + "/" + key;
}

} // namespace

StoredSettings LoadStoredSettings(wxConfigBase& config) {
    return LoadStoredSettings(config, kSetupSection);
}

StoredSettings LoadStoredSettings(wxConfigBase& config, const std::string& section) {
    const CSectionPath path(config, section);
    CPasswordStore passwords(SitedockConfigPath());
    StoredSettings settings;
    settings.strLoginName = ReadText(config, kKeyLogUser);
    // Two keys are in play: the bare one finds the stored value in the current section, and the
    // one from PasswordKey tells the password store whose password it is. The state is kept beside
    // the password, so that an empty result can later be told from a failed reading.
    auto reveal = [&](const char* key, std::string& password,
                      StoredSettings::PasswordReading& reading) {
        RevealedPassword revealed =
            passwords.Reveal(PasswordKey(section, key), ReadText(config, key));
        password = std::move(revealed.strPassword);
        reading = {revealed.state, std::move(revealed.strWhy)};
    };
    reveal(kKeyLogPass, settings.strLoginPassword, settings.loginPasswordRead);
    // Read once as the transport takes it: every value but 0, 1 and 2 is SOCKS5,
    // so the dialog shows what the connection does.
    const long type = ReadNumber(config, kKeyProxyType);
    settings.nProxyType = type >= 0 && type <= 2 ? int(type) : 3;
    settings.strProxyAddress = ReadText(config, kKeyProxyAddress);
    // A negative port becomes 0. The comparison is made in long long because against -1 every port
    // from 0 up would look too large and be read as 0.
    const long port = ReadNumber(config, kKeyProxyPort);
    // long is 32 bits on Windows, where long(UINT_MAX) is -1.
    settings.nProxyPort =
        port < 0 || static_cast<long long>(port) > static_cast<long long>(UINT_MAX)
            ? 0u
            : unsigned(port);
    settings.strProxyUser = ReadText(config, kKeyProxyUsername);
    reveal(kKeyProxyPassword, settings.strProxyPassword, settings.proxyPasswordRead);
    // Absent, zero or out of range: the default, as the dialog would refuse it.
    const long timeout = ReadNumber(config, kKeyTimeout);
    // The field already holds 30, so a refused value leaves that in place: 86400 is taken, 86401
    // is not.
    if (timeout > 0 && timeout <= long(StoredSettings::kMaxTimeoutSeconds))
        settings.nTimeoutSeconds = unsigned(timeout);
    settings.strMemberHost = ReadText(config, kKeyMemberHost);
    if (settings.strMemberHost.empty())
        settings.strMemberHost = kDefaultMemberHost;
    // Only needed to satisfy the call, since the login name was read above; the call supplies the
    // public address with its default.
    std::string loginName;
    LoadStoredPublicSite(config, section, loginName, settings.strPublicSiteAddress);
    return settings;
}

void LoadStoredPublicSite(wxConfigBase& config, std::string& loginName,
                          std::string& publicAddress) {
    LoadStoredPublicSite(config, kSetupSection, loginName, publicAddress);
}

// Opens no password store, which lets Summarize in Sites.cpp call it for each listed site.
void LoadStoredPublicSite(wxConfigBase& config, const std::string& section, std::string& loginName,
                          std::string& publicAddress) {
    const CSectionPath path(config, section);
    loginName = ReadText(config, kKeyLogUser);
    publicAddress = ReadText(config, kKeyPublicSiteAddress);
    if (publicAddress.empty())
        publicAddress = kDefaultPublicSiteAddress;
}

bool SaveStoredSettings(wxConfigBase& config, const StoredSettings& settings) {
    return SaveStoredSettings(config, kSetupSection, settings);
}

// The flush is the only step added to WriteStoredSettings. AddSite and SaveSite call that one
// directly, so that their own keys are written before they flush.
bool SaveStoredSettings(wxConfigBase& config, const std::string& section,
                        const StoredSettings& settings) {
    const bool bSaved = WriteStoredSettings(config, section, settings);
    config.Flush();
    return bSaved;
}

bool WriteStoredSettings(wxConfigBase& config, const std::string& section,
                         const StoredSettings& settings) {
    const CSectionPath path(config, section);
    CPasswordStore passwords(SitedockConfigPath());
    // One flag for each password, so that the outcome of one call cannot hide that of the other. A
    // flag stays false when its password is skipped.
    bool bProxySessionOnly = false, bLoginSessionOnly = false;
    config.Write(KeyPath(kKeyProxyType), long(settings.nProxyType));
    // True when the stored value must be left as it is: the keyring could not give the password
    // and nobody has typed a new one. Protecting the empty string here would replace the marker
    // and lose the way back to the password. A newly typed password is stored as usual, and so is
    // an empty one in any other state.
    auto keepsMarker = [](const std::string& password,
                          const StoredSettings::PasswordReading& reading) {
        return password.empty() && reading.state == PasswordState::Unreadable;
    };
    if (!keepsMarker(settings.strProxyPassword, settings.proxyPasswordRead))
        WriteText(config, kKeyProxyPassword,
                  passwords.Protect(PasswordKey(section, kKeyProxyPassword),
                                    settings.strProxyPassword, bProxySessionOnly));
    WriteText(config, kKeyProxyUsername, settings.strProxyUser);
    config.Write(KeyPath(kKeyProxyPort), long(settings.nProxyPort));
    WriteText(config, kKeyProxyAddress, settings.strProxyAddress);
    WriteText(config, kKeyLogUser, settings.strLoginName);
    if (!keepsMarker(settings.strLoginPassword, settings.loginPasswordRead))
        WriteText(config, kKeyLogPass,
                  passwords.Protect(PasswordKey(section, kKeyLogPass), settings.strLoginPassword,
                                    bLoginSessionOnly));
    WriteText(config, kKeyMemberHost, settings.strMemberHost);
    config.Write(KeyPath(kKeyTimeout), long(settings.nTimeoutSeconds));
    WriteText(config, kKeyPublicSiteAddress, settings.strPublicSiteAddress);
    // A password skipped to keep its marker does not make this false.
    return !bProxySessionOnly && !bLoginSessionOnly;
}

std::string UnreadablePasswordText(const StoredSettings& settings, PasswordRemedy remedy) {
    const bool bDialog = remedy == PasswordRemedy::SettingsDialog;
    // Builds the sentence for one password: first why it is missing, then where to give it. The
    // states Read and NotStored give an empty text, since a password that was never saved is not a
    // failed reading.
    auto text = [&](const StoredSettings::PasswordReading& reading, const char* pszWhat,
                    const char* option) -> std::string {
        const std::string what = Translate(pszWhat);
        std::string why;
        if (reading.state == PasswordState::Unreadable)
            why = TranslateWith("无法读取保存的%1：%2。", {what, reading.strWhy});
        else if (reading.state == PasswordState::SessionEnded)
            why = TranslateWith(
                "保存的%1只在保存它的那次运行中保留（当时没有密钥服务），现在已经没有了。", {what});
        else
            return {};
        // The dialog's user is sent to the field itself, while the command line's user is told the
        // option that supplies the password.
        if (bDialog)
            return why + TranslateWith("请在“参数设置”中重新输入%1。", {what});
        return why + TranslateWith("请用 %1 提供%2，或在程序的“参数设置”中重新保存。",
                                   {Translate(option), what});
    };
    std::string problem = text(settings.loginPasswordRead, TR_NOOP("登录密码"),
                               TR_NOOP("--password-stdin（或环境变量 SITEDOCK_PASSWORD）"));
    // With a direct connection or no proxy user name the proxy password is not needed, so failing
    // to read it is not reported.
    if (settings.nProxyType != 0 && !settings.strProxyUser.empty()) {
        const std::string proxy =
            text(settings.proxyPasswordRead, TR_NOOP("代理密码"),
                 TR_NOOP("--proxy-password-stdin（或环境变量 SITEDOCK_PROXY_PASSWORD）"));
        // The line break goes in only when both passwords have something to report.
        if (!proxy.empty())
            problem += (problem.empty() ? "" : "\n") + proxy;
    }
    return problem;
}
