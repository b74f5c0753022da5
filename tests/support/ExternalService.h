#pragma once

// The service's emulation run as a program elsewhere (the Linux side, for the
// Windows build under Wine): SITEDOCK_SERVICE_HOST names it,
// SITEDOCK_SERVICE_USER and SITEDOCK_SERVICE_PASSWORD the member.
#include "site/SiteManager.h"

#include <cstdlib>
#include <string>

inline std::string ExternalServiceSetting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// Points the site client at that service and its member; false when none is named.
inline bool UseExternalService(CSiteManager& site) {
    const std::string host = ExternalServiceSetting("SITEDOCK_SERVICE_HOST");
    if (host.empty())
        return false;
    site.SetMemberHost(host);
    site.m_socket.m_strAccountName = ExternalServiceSetting("SITEDOCK_SERVICE_USER");
    site.m_socket.m_strAccountPassword = ExternalServiceSetting("SITEDOCK_SERVICE_PASSWORD");
    return true;
}

inline constexpr const char* kNoExternalService =
    "SITEDOCK_SERVICE_HOST is not set (tests/windows/run-under-wine.sh sets it)";
