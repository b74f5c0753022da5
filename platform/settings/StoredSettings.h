#pragma once

#include <string>

class wxConfigBase;

// The account, proxy and service settings as the settings dialog shows them.
struct StoredSettings {
    std::string strLoginName, strLoginPassword; // UTF-8, as the user typed them
    int nProxyType = 0; // 0 direct, 1 HTTP, 2 SOCKS4, 3 SOCKS5
    std::string strProxyAddress;
    unsigned nProxyPort = 0;
    std::string strProxyUser, strProxyPassword;
    std::string strMemberHost, strPublicSiteAddress;
};

// Reads section "Setup"; absent values give the defaults (the service's own
// addresses for the member host and the public site address).
StoredSettings LoadStoredSettings(wxConfigBase& config);

// Writes section "Setup" and flushes it; the passwords go through CPasswordStore.
// False when the passwords could only be kept for this session (no secret service).
bool SaveStoredSettings(wxConfigBase& config, const StoredSettings& settings);
