/*
 * Keeps the list of sites in the config, one in section "Setup" and the others in numbered
 * sections under "Sites", and adds, changes and removes them. A site's id picks its section
 * through SiteSection, and SiteKey turns that into an absolute key, so reads by key here do not
 * depend on the config's current path. Accounts and passwords go through the StoredSettings
 * functions, while names and folders are handled here. A numbered section counts as a site only
 * once its name is stored: AddSite writes the name last, and ListSites, on which FindSite and
 * CheckSiteName are built, passes over nameless ones.
 */
#include "platform/settings/Sites.h"

#include "platform/ServiceAddresses.h"
#include "platform/Translation.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"

#include <wx/confbase.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kSitesGroup = "Sites";
constexpr const char* kKeyNextId = "/Sites/NextId";
constexpr const char* kKeySiteName = "SiteName"; // the first site's, in "Setup"
constexpr const char* kKeyName = "Name";         // another site's, in its section
constexpr const char* kKeyLocalFolder = "LocalFolder";
constexpr const char* kKeyRemoteFolder = "RemoteFolder";
// Counted in UTF-8 bytes, not characters: at three bytes each, 66 Chinese characters fit.
constexpr size_t kMaxNameBytes = 200;

wxString Key(const std::string& siteId, const char* key) {
    return wxString::FromUTF8(SiteKey(siteId, key));
}

// An absent key and an empty value both come back as "", so callers treat them alike.
std::string ReadText(wxConfigBase& config, const wxString& key) {
    wxString value;
    return config.Read(key, &value) ? value.utf8_string() : std::string();
}

// Nine digits at most keep std::atol within a 32-bit long. A leading zero is refused because ids
// are rebuilt from their number: "07" would come back as "7" and name another section.
bool IsSiteId(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text[0] != '0';
}

// The first site's name until the user gives one: its login name.
std::string FirstSiteName(wxConfigBase& config) {
    std::string name = ReadText(config, Key("", kKeySiteName));
    if (name.empty())
        name = ReadText(config, Key("", kKeyLogUser));
    return name.empty() ? Translate("默认站点") : name;
}

std::vector<long> OtherSiteIds(wxConfigBase& config) {
    std::vector<long> ids;
    // Groups are enumerated at the config's current path, so it moves to "/Sites" for the loop and
    // is put back for the caller.
    const wxString old = config.GetPath();
    config.SetPath(wxString("/") + kSitesGroup);
    wxString group;
    long cookie = 0;
    for (bool more = config.GetFirstGroup(group, cookie); more;
         more = config.GetNextGroup(group, cookie)) {
        const std::string id = group.utf8_string();
        if (IsSiteId(id))
            ids.push_back(std::atol(id.c_str()));
    }
    config.SetPath(old);
    // Sorted as numbers, since as text "10" would come before "2". AddSite takes the last one as
    // the greatest.
    std::sort(ids.begin(), ids.end());
    return ids;
}

SiteSummary Summarize(wxConfigBase& config, const std::string& siteId, std::string name) {
    SiteSummary summary;
    summary.strId = siteId;
    summary.strName = std::move(name);
    // This reads no password, so listing the sites does not wait on a locked keyring.
    LoadStoredPublicSite(config, SiteSection(siteId), summary.strLoginName,
                         summary.strPublicAddress);
    summary.strMemberHost = ReadText(config, Key(siteId, kKeyMemberHost));
    if (summary.strMemberHost.empty())
        summary.strMemberHost = kDefaultMemberHost;
    return summary;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For " a b " the first and last kept characters are at 1 and 3, so three characters are
    // taken: "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void WriteSiteExtras(wxConfigBase& config, const StoredSite& site) {
    config.Write(Key(site.strId, kKeyLocalFolder), wxString::FromUTF8(site.strLocalFolder));
    config.Write(Key(site.strId, kKeyRemoteFolder), wxString::FromUTF8(site.strRemoteFolder));
}

} // namespace

std::string SiteSection(const std::string& siteId) {
    return siteId.empty() ? std::string(kSetupSection) : std::string(kSitesGroup) + "/" + siteId;
}

std::string SiteKey(const std::string& siteId, const std::string& key) {
    return "/" + SiteSection(siteId) + "/" + key;
}

std::vector<SiteSummary> ListSites(wxConfigBase& config) {
    std::vector<SiteSummary> sites;
    sites.push_back(Summarize(config, "", FirstSiteName(config)));
    for (long id : OtherSiteIds(config)) {
        const std::string siteId = std::to_string(id);
        const std::string name = ReadText(config, Key(siteId, kKeyName));
        if (!name.empty())
            sites.push_back(Summarize(config, siteId, name));
    }
    return sites;
}

std::optional<SiteSummary> FindSite(wxConfigBase& config, const std::string& name) {
    for (SiteSummary& site : ListSites(config))
        if (site.strName == name)
            return std::move(site);
    return std::nullopt;
}

StoredSite LoadSite(wxConfigBase& config, const std::string& siteId) {
    StoredSite site;
    site.strId = siteId;
    site.strName = siteId.empty() ? FirstSiteName(config) : ReadText(config, Key(siteId, kKeyName));
    site.account = LoadStoredSettings(config, SiteSection(siteId));
    site.strLocalFolder = ReadText(config, Key(siteId, kKeyLocalFolder));
    site.strRemoteFolder = ReadText(config, Key(siteId, kKeyRemoteFolder));
    return site;
}

std::string CheckSiteName(wxConfigBase& config, const std::string& name,
                          const std::optional<std::string>& exceptId) {
    if (Trimmed(name).empty())
        return Translate("站点名称不能为空");
    if (Trimmed(name) != name)
        return TranslateWith("站点名称 “%1” 的开头或结尾有空白", {name});
    if (name.size() > kMaxNameBytes)
        return Translate("站点名称太长");
    // Unsigned, because a UTF-8 byte from 0x80 up would be negative in a signed char and pass for
    // one below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return Translate("站点名称中不能有控制字符");
    // FromUTF8 gives an empty string for malformed input, and the name is known to hold text by
    // now, so empty means bad UTF-8.
    if (wxString::FromUTF8(name).empty())
        return Translate("站点名称不是有效的 UTF-8 文本");
    // Without exceptId every site counts as a rival; an exceptId of "" is different, as it excuses
    // the first site.
    for (const SiteSummary& site : ListSites(config))
        if (site.strName == name && (!exceptId || site.strId != *exceptId))
            return TranslateWith("已经有名为 “%1” 的站点", {name});
    return {};
}

SiteSaving AddSite(wxConfigBase& config, StoredSite& site) {
    SiteSaving saving;
    saving.strError = CheckSiteName(config, site.strName);
    if (!saving.strError.empty())
        return saving;
    // Once there are two sites the first one's name must not follow its login name.
    if (ReadText(config, Key("", kKeySiteName)).empty())
        config.Write(Key("", kKeySiteName), wxString::FromUTF8(FirstSiteName(config)));
    long next = 1;
    config.Read(kKeyNextId, &next, 1L);
    const std::vector<long> ids = OtherSiteIds(config);
    // The counter may be missing or behind the sections present, so the larger wins. With sections
    // 2 and 5 and no counter, the new id is 6 and 7 is stored. Nameless sections count too.
    if (!ids.empty())
        next = std::max(next, ids.back() + 1);
    next = std::max(next, 1L);
    site.strId = std::to_string(next);
    // The id is taken first: a section left by a cut-short add is never reused.
    config.Write(kKeyNextId, next + 1);
    config.DeleteGroup(wxString::FromUTF8("/" + SiteSection(site.strId)));
    if (!config.Flush()) {
        saving.strError = Translate("无法写入设置文件");
        return saving;
    }
    saving.bSessionOnly = !WriteStoredSettings(config, SiteSection(site.strId), site.account);
    WriteSiteExtras(config, site);
    if (!config.Flush()) {
        saving.strError = Translate("无法写入设置文件");
        return saving;
    }
    // The name turns the section into a listed site, so it waits until the rest is flushed. If an
    // earlier flush fails, the function returns before this point.
    config.Write(Key(site.strId, kKeyName), wxString::FromUTF8(site.strName));
    if (!config.Flush())
        saving.strError = Translate("无法写入设置文件");
    return saving;
}

SiteSaving SaveSite(wxConfigBase& config, const StoredSite& site) {
    SiteSaving saving;
    // Passing the site's own id lets it keep its present name without clashing with itself.
    saving.strError = CheckSiteName(config, site.strName, site.strId);
    if (!saving.strError.empty())
        return saving;
    saving.bSessionOnly = !WriteStoredSettings(config, SiteSection(site.strId), site.account);
    WriteSiteExtras(config, site);
    config.Write(Key(site.strId, site.strId.empty() ? kKeySiteName : kKeyName),
                 wxString::FromUTF8(site.strName));
    if (!config.Flush())
        saving.strError = Translate("无法写入设置文件");
    return saving;
}

std::string RemoveSite(wxConfigBase& config, const std::string& siteId) {
    if (siteId.empty())
        return Translate("第一个站点保存着程序“参数设置”中的账号，不能删除；可以修改它");
    // The id is checked before it becomes part of a path, because DeleteGroup removes everything
    // below that path.
    if (!IsSiteId(siteId) || !config.HasGroup(wxString::FromUTF8("/" + SiteSection(siteId))))
        return Translate("没有这个站点");
    // The config stops pointing at the passwords before they go: a kill between
    // leaves a password no site names, never a site whose password is gone.
    config.DeleteGroup(wxString::FromUTF8("/" + SiteSection(siteId)));
    if (!config.Flush())
        return Translate("无法写入设置文件");
    CPasswordStore passwords(SitedockConfigPath());
    bool bSessionOnly = false;
    // These keys must match what PasswordKey in StoredSettings.cpp builds for the section, such as
    // "Sites/2/LogPass", or the site's passwords would not be found. The returned values are
    // dropped, as the section that would hold them is gone.
    for (const char* key : {kKeyLogPass, kKeyProxyPassword})
        passwords.Protect(SiteSection(siteId) + "/" + key, {}, bSessionOnly);
    return {};
}
