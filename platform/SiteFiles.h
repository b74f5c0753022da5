#pragma once

#include <string>

// The name of one site's own state file: the first site (id "") keeps the name as
// it is, so that nothing an older version kept is lost; site "3" keeps
// "queue.txt" as "queue-site3.txt". Ids are never reused, so a removed site's
// files are never taken up by a new one.
inline std::string SiteStateFileName(const std::string& siteId, const std::string& name) {
    if (siteId.empty())
        return name;
    const size_t dot = name.find('.');
    const std::string tag = "-site" + siteId;
    return dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
}
