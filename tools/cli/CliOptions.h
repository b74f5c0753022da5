#pragma once

#include <optional>
#include <string>
#include <vector>

// A proxy named on the command line: "none", or SCHEME://HOST:PORT.
struct CliProxy {
    int nType = 0; // as ProxyType
    std::string strHost;
    unsigned nPort = 0;
};

// The command line of sitedock-cli. Every option left unset keeps the stored setting.
struct CliOptions {
    std::optional<std::string> strMemberHost, strPublicAddress, strUser, strProxyUser;
    std::optional<CliProxy> proxy;
    std::optional<int> nTimeout;
    bool bPasswordStdin = false;
    bool bProxyPasswordStdin = false;
    bool bHelp = false;
    std::string strCommand;
    std::vector<std::string> arrOperands;
    std::optional<std::string>
        strFolder; // --to of put, sync and get (a local folder for get), --in of rm
    bool bDelete = false, bByContent = false; // of sync
    std::optional<int> nMaxDelete;            // of sync: --max-delete
    bool bDryRun = false;                     // of sync and mirror
    bool bOverwrite = false;                  // of mirror
    bool bNoClobber = false;                  // of put: a listed name is not replaced
    std::optional<std::string> strSite;       // --site: the stored site's name
    std::string strSiteId;                    // the site chosen by it ("" the first), once found
};

// Fills `options` from argv; returns a usage error text, empty when the line is good.
std::string ParseCommandLine(int argc, const char* const* argv, CliOptions& options);

// "Root" for the root (also for "", "/" and "Root"); any other folder as a path
// below the root ending in "/" ("img" and "/img/" both give "img/").
std::string NormalizeFolder(const std::string& folder);

// The folder text of a path from the root ("/a/b/c" gives "a/b/", "/c" gives
// "Root") and its last component.
void SplitRemotePath(const std::string& path, std::string& folder, std::string& name);

// Windows reads a backslash before a closing quote as a quote of the text:
// cmd's "C:\网站\" arrives as C:\网站". How a folder operand fared by that rule,
// for a system where no name holds a quote.
enum class QuoteSlip {
    None,     // no quote in it
    Trailing, // one quote at its end, which was the closing one: taken off
    Inside,   // the rest of the line ran into it
};
QuoteSlip TakeQuoteSlip(std::string& operand);

std::string HelpText();
