#pragma once

#include "platform/settings/PasswordStore.h"

#include <string>

class wxConfigBase;

// The account, proxy and service settings as the settings dialog shows them.
struct StoredSettings {
    std::string strLoginName, strLoginPassword; // UTF-8, as the user typed them
    int nProxyType = 0;                         // 0 direct, 1 HTTP, 2 SOCKS4, 3 SOCKS5
    std::string strProxyAddress;
    unsigned nProxyPort = 0;
    std::string strProxyUser, strProxyPassword;
    std::string strMemberHost, strPublicSiteAddress;
    // How long an exchange may wait for the service or the proxy, in seconds.
    unsigned nTimeoutSeconds = kDefaultTimeoutSeconds;
    static constexpr unsigned kDefaultTimeoutSeconds = 30, kMaxTimeoutSeconds = 86400;

    // How each stored password was read. Whoever puts a password in by another
    // way (the dialog, standard input) makes it Read.
    struct PasswordReading {
        PasswordState state = PasswordState::NotStored;
        std::string strWhy;
    } loginPasswordRead, proxyPasswordRead;
};

// Where the text below tells the user to give the password.
enum class PasswordRemedy { SettingsDialog, CommandLine };

// Says which password the connection needs but could not be read, why, and where
// to give it; empty when nothing is missing. A proxy password counts only when the
// stored proxy is used with a user name.
std::string UnreadablePasswordText(const StoredSettings& settings, PasswordRemedy remedy);

// Reads section "Setup"; absent values give the defaults (the service's own
// addresses for the member host and the public site address).
StoredSettings LoadStoredSettings(wxConfigBase& config);
// The same keys in another site's section ("Sites/2"); its passwords are its own.
StoredSettings LoadStoredSettings(wxConfigBase& config, const std::string& section);

// The login name and the public site address alone, as LoadStoredSettings
// gives them, without touching a stored password.
void LoadStoredPublicSite(wxConfigBase& config, std::string& loginName, std::string& publicAddress);
void LoadStoredPublicSite(wxConfigBase& config, const std::string& section, std::string& loginName,
                          std::string& publicAddress);

// Writes section "Setup" and flushes it; the passwords go through CPasswordStore.
// False when the passwords could only be kept for this session (no secret service).
// A password that could not be read and is still empty keeps its stored marker:
// the keyring may be back (unlocked) next time.
bool SaveStoredSettings(wxConfigBase& config, const StoredSettings& settings);
bool SaveStoredSettings(wxConfigBase& config, const std::string& section,
                        const StoredSettings& settings);
// As SaveStoredSettings without the flush: for a caller that writes more keys
// and flushes once.
bool WriteStoredSettings(wxConfigBase& config, const std::string& section,
                         const StoredSettings& settings);
