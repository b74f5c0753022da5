#pragma once

#include <cstdint>
#include <string>
#include <utility>

class CSiteManager;

// Where the site's stored files can be read back: the public site address and
// the member's login name (both UTF-8).
struct PublicSite {
    PublicSite() = default;
    PublicSite(std::string base, std::string loginName, std::string whyUnknown = {})
        : strBase(std::move(base)), strLoginName(std::move(loginName)),
          strWhyUnknown(std::move(whyUnknown)) {}

    std::string strBase, strLoginName;
    // With no base: why the public address is unknown (UTF-8), for the messages.
    std::string strWhyUnknown;
};

// The public site of a member host: the service's own public address belongs
// to the service's member host alone, so with another member host (a copy of
// the service, the emulation) and that default address the address is unknown.
PublicSite PublicSiteFor(const std::string& memberHost, const std::string& publicAddress,
                         const std::string& loginName);

// Reads one stored file through its public address, with the site client's
// transport (and so its proxy). False, with what failed in `error` (UTF-8), on a
// transport failure, a status other than 200, or a body shorter or longer than
// the answer announced. `folder` is in the folder box's form ("Root", "a/").
// A body longer than `nMaxBytes` (0: no limit) is not read to its end and fails.
bool ReadPublicFile(CSiteManager& site, const PublicSite& where, const std::string& folder,
                    const std::string& name, std::string& bytes, std::string& error,
                    uint64_t nMaxBytes = 0);
