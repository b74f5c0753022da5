/*
 * Compares two hosts by parsing each into a lower-case name and a port. Literal addresses, and
 * names for which the suffix list gives no registrable domain, must match in both name and port.
 * Other names need only share a registrable domain, whatever their ports.
 */
#include "site/ServiceHost.h"

#include "net/HttpBlockingSocket.h"
#include "net/SocketApi.h"

#include <libpsl.h>

#include <algorithm>
#include <cctype>

namespace {

// The newest public suffix list on the system, else the one built into libpsl.
const psl_ctx_t* SuffixList() {
    // Loaded once, on first use, and kept for the life of the process; C++ makes this
    // initialisation thread-safe.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

struct Host {
    std::string strName; // lower case
    int nPort = 80;
};

Host HostOf(const std::string& url) {
    Host host;
    std::string path;
    CHttpBlockingSocket::ParseUrl(url, host.strName, path, host.nPort);
    // The later comparisons are byte by byte, so case must be gone before them.
    std::transform(host.strName.begin(), host.strName.end(), host.strName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

bool IsAddress(const std::string& name) {
    in_addr address{};
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1 ||
           (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isdigit(c) || c == '.';
           }));
}

std::string RegistrableDomain(const std::string& name) {
    const psl_ctx_t* list = SuffixList();
    const char* domain = list == nullptr ? nullptr : psl_registrable_domain(list, name.c_str());
    return domain == nullptr ? std::string() : std::string(domain);
}

} // namespace

bool IsWithinService(const std::string& memberHost, const std::string& url) {
    Host member = HostOf("http://" + memberHost);
    Host target = HostOf(url);
    if (member.strName.empty() || target.strName.empty())
        return false;
    if (IsAddress(member.strName) || IsAddress(target.strName))
        return member.strName == target.strName && member.nPort == target.nPort;
    std::string domain = RegistrableDomain(member.strName);
    // Without this branch, two names lacking a registrable domain would both yield "" and compare
    // equal below.
    if (domain.empty())
        return member.strName == target.strName && member.nPort == target.nPort;
    return RegistrableDomain(target.strName) == domain;
}
