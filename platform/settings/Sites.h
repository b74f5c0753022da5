#pragma once

#include "platform/settings/StoredSettings.h"

#include <optional>
#include <string>
#include <vector>

class wxConfigBase;

// The sites the user keeps. The first site is the account of section "Setup",
// where older versions kept their one account: its keys stay as they were, so
// an older config is the first site as it stands and older tools keep reading
// it. Every other site has a section "Sites/<id>" with the same keys; its id
// names its own state files (see SiteStateFileName) and is never reused.
struct SiteSummary {
    std::string strId; // "" for the first site
    std::string strName;
    std::string strMemberHost, strPublicAddress, strLoginName;
};

struct StoredSite {
    std::string strId;
    std::string strName;
    StoredSettings account;                      // its time-out too
    std::string strLocalFolder, strRemoteFolder; // UTF-8; "" when none is chosen
};

// "Setup" for the first site, "Sites/<id>" for another.
std::string SiteSection(const std::string& siteId);
// The absolute config key `key` of that site ("/Setup/LastVisitFolder" for the first).
std::string SiteKey(const std::string& siteId, const std::string& key);

// Every site in the order they were added, the first site first; no password is
// read. A section whose name was never written (an add cut short) is no site.
std::vector<SiteSummary> ListSites(wxConfigBase& config);
// The site of that name, exactly as listed.
std::optional<SiteSummary> FindSite(wxConfigBase& config, const std::string& name);

// The site with its passwords, as LoadStoredSettings reads them.
StoredSite LoadSite(wxConfigBase& config, const std::string& siteId);

// Why `name` cannot be a site's name (empty, control characters, too long, or
// taken by a site other than `exceptId`); empty when it can.
std::string CheckSiteName(wxConfigBase& config, const std::string& name,
                          const std::optional<std::string>& exceptId = std::nullopt);

struct SiteSaving {
    std::string strError;      // why nothing was saved; empty on success
    bool bSessionOnly = false; // a password could be kept for this process only
};
// Adds `site` under a new id (put into site.strId). Everything is written and
// flushed before its name is: a kill on the way leaves no half a site.
SiteSaving AddSite(wxConfigBase& config, StoredSite& site);
// Writes an existing site (by site.strId) over what it was.
SiteSaving SaveSite(wxConfigBase& config, const StoredSite& site);
// Forgets a site other than the first, with its passwords; an error text, or "".
std::string RemoveSite(wxConfigBase& config, const std::string& siteId);
