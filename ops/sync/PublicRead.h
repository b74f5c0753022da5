#pragma once

#include <cstdint>
#include <string>

class CSiteManager;

// Where the site's stored files can be read back: the public site address and
// the member's login name (both UTF-8).
struct PublicSite {
    std::string strBase, strLoginName;
};

// Reads one stored file through its public address, with the site client's
// transport (and so its proxy). False, with what failed in `error` (UTF-8), on a
// transport failure, a status other than 200, or a body shorter or longer than
// the answer announced. `folder` is in the folder box's form ("Root", "a/").
// A body longer than `nMaxBytes` (0: no limit) is not read to its end and fails.
bool ReadPublicFile(CSiteManager& site, const PublicSite& where, const std::string& folder,
                    const std::string& name, std::string& bytes, std::string& error,
                    uint64_t nMaxBytes = 0);
