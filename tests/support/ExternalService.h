#pragma once

// The service's emulation run as a program elsewhere (the Linux side, for the
// Windows build under Wine): SITEDOCK_SERVICE_HOST names it,
// SITEDOCK_SERVICE_USER and SITEDOCK_SERVICE_PASSWORD the member.
#include "net/BlockingSocketException.h"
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

// The emulation's page styles by the names its control path takes (the
// emulation itself is not linked here).
inline constexpr const char* kExternalPageStyles[] = {"classic", "spare"};

// Has that service write its pages in `style` from now on, through its control
// path; the reason when it did not take it, else "".
inline std::string UseExternalPageStyle(CSiteManager& site, const std::string& style) {
    const std::string url = "http://" + ExternalServiceSetting("SITEDOCK_SERVICE_HOST") +
                            "/__emulator__/page-style?name=" + style;
    try {
        site.m_socket.SendRequest(url, "GET", "", "", 0, nullptr);
    } catch (const CBlockingSocketException& e) {
        return std::string("the page style could not be set: ") + e.what();
    }
    if (site.m_socket.GetStatusCode() != 200)
        return "the service refused the page style (HTTP " +
               std::to_string(site.m_socket.GetStatusCode()) + ")";
    return "";
}
