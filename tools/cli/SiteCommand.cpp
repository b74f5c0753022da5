/*
 * Lists, adds and removes the saved sites, and finds the one that a command is to work on.
 * RunSiteCommand opens the settings and hands them to the helper for the subcommand, whose return
 * value becomes the exit status. ChooseCliSite opens the settings too, but just looks a name up
 * and leaves the site's id in the options. When a site is added, the input is checked before
 * AddSite is called, and the passwords in the local account are filled with zeros after it.
 */
#include "tools/cli/SiteCommand.h"

#include "platform/Translation.h"
#include "platform/settings/Config.h"
#include "platform/settings/Sites.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <unistd.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// Builds the list for the error messages: two sites A and B give “A”、“B”, and no sites give an
// empty text.
std::string SiteNames(const std::vector<SiteSummary>& sites) {
    std::string names;
    for (const SiteSummary& site : sites)
        names += (names.empty() ? "“" : "、“") + site.strName + "”";
    return names;
}

// Names on a terminal are escaped as ls does; a program reading the output gets them whole.
std::string Shown(const std::string& text) {
    return isatty(STDOUT_FILENO) == 1 ? EscapeForTerminal(text) : text;
}

// An empty list prints nothing and is still a success.
int List(wxConfigBase& config) {
    for (const SiteSummary& site : ListSites(config))
        PrintText(stdout, "%s\t%s\t%s\t%s\n", Shown(site.strName).c_str(),
                  Shown(site.strMemberHost).c_str(), Shown(site.strPublicAddress).c_str(),
                  Shown(site.strLoginName).c_str());
    return kExitOk;
}

// Reads the second operand, the host, the address and the user without testing them, so they must
// be set before the call.
int Add(wxConfigBase& config, const CliOptions& options, CConsole& console,
        bool (*readPassword)(std::string& line)) {
    StoredSite site;
    site.strName = options.arrOperands[1];
    // Checked before standard input is read, so that a bad name costs no password.
    if (std::string error = CheckSiteName(config, site.strName); !error.empty()) {
        console.Message(error);
        return kExitUsage;
    }
    StoredSettings& account = site.account;
    account.strMemberHost = *options.strMemberHost;
    account.strPublicSiteAddress = *options.strPublicAddress;
    account.strLoginName = *options.strUser;
    // Standard input is read in a fixed order, the line of the login password first and that of
    // the proxy password second.
    if (!readPassword(account.strLoginPassword)) {
        console.Message(Translate("--password-stdin：标准输入中没有密码行"));
        return kExitUsage;
    }
    account.loginPasswordRead = {PasswordState::Read, {}};
    // A proxy of type 0 is treated like none: the account keeps its default proxy fields.
    if (options.proxy && options.proxy->nType != 0) {
        in_addr literal{};
        // The transport takes the proxy by its address; a name would be looked up
        // anew at every run, and could then point anywhere.
        if (inet_pton(AF_INET, options.proxy->strHost.c_str(), &literal) != 1) {
            console.Message(
                TranslateWith("site add 的 --proxy 要用 IPv4 地址给出代理服务器，而不是名称 “%1”",
                              {options.proxy->strHost}));
            return kExitUsage;
        }
        account.nProxyType = options.proxy->nType;
        account.strProxyAddress = options.proxy->strHost;
        account.nProxyPort = options.proxy->nPort;
        account.strProxyUser = options.strProxyUser.value_or(std::string());
    }
    if (options.bProxyPasswordStdin) {
        if (!readPassword(account.strProxyPassword)) {
            console.Message(Translate("--proxy-password-stdin：标准输入中没有代理密码行"));
            return kExitUsage;
        }
        account.proxyPasswordRead = {PasswordState::Read, {}};
    }
    if (options.nTimeout)
        account.nTimeoutSeconds = unsigned(*options.nTimeout);
    const SiteSaving saving = AddSite(config, site);
    std::fill(account.strLoginPassword.begin(), account.strLoginPassword.end(), '\0');
    std::fill(account.strProxyPassword.begin(), account.strProxyPassword.end(), '\0');
    if (!saving.strError.empty()) {
        console.Message(TranslateWith("站点 “%1” 没有保存：%2", {site.strName, saving.strError}));
        return kExitFailed;
    }
    // The site is stored but its password is not, so the status is a failure that a script can
    // notice.
    if (saving.bSessionOnly) {
        console.Message(TranslateWith(
            "站点 “%1” 已保存，但没有密钥服务，密码无法保存（设置文件中从不写密码）：使用这个"
            "站点时请用 --password-stdin 或环境变量 SITEDOCK_PASSWORD 提供密码。",
            {site.strName}));
        return kExitFailed;
    }
    console.Message(TranslateWith("站点 “%1” 已保存", {site.strName}));
    return kExitOk;
}

int Remove(wxConfigBase& config, const CliOptions& options, CConsole& console) {
    const std::string& name = options.arrOperands[1];
    const std::optional<SiteSummary> site = FindSite(config, name);
    if (!site) {
        console.Message(TranslateWith("没有名为 “%1” 的站点；保存的站点有 %2",
                                      {name, SiteNames(ListSites(config))}));
        return kExitUsage;
    }
    // A refusal for a site whose id is empty counts as wrong usage, any other as a failed run.
    if (std::string error = RemoveSite(config, site->strId); !error.empty()) {
        console.Message(TranslateWith("站点 “%1” 没有删除：%2", {name, error}));
        return site->strId.empty() ? kExitUsage : kExitFailed;
    }
    console.Message(TranslateWith("站点 “%1” 已删除", {name}));
    return kExitOk;
}

} // namespace

int ChooseCliSite(CliOptions& options, CConsole& console) {
    // Cleared first, so that no earlier id remains when --site is absent or names an unknown site.
    options.strSiteId.clear();
    if (!options.strSite)
        return kExitOk;
    auto config = OpenSitedockConfig();
    const std::optional<SiteSummary> site = FindSite(*config, *options.strSite);
    if (!site) {
        console.Message(TranslateWith("--site：没有名为 “%1” 的站点；保存的站点有 %2",
                                      {*options.strSite, SiteNames(ListSites(*config))}));
        return kExitUsage;
    }
    options.strSiteId = site->strId;
    return kExitOk;
}

int RunSiteCommand(const CliOptions& options, CConsole& console,
                   bool (*readPassword)(std::string& line)) {
    std::string error;
    auto config = OpenSitedockConfig(&error);
    const std::string& sub = options.arrOperands.front();
    // Listing comes before the error test, because it saves nothing and can do with settings that
    // cannot be written.
    if (sub == "list")
        return List(*config);
    if (!error.empty()) {
        console.Message(TranslateWith("设置无法保存：%1", {error}));
        return kExitFailed;
    }
    // Anything but "add" removes, so the caller must let no other word through.
    return sub == "add" ? Add(*config, options, console, readPassword)
                        : Remove(*config, options, console);
}
