#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a link's address is read against: the address of the page (or style
// sheet) it is on, or of the page's <base href>.
struct LinkBase {
    enum class Kind {
        Site,      // a path on the public site's host, in strPath
        Elsewhere, // another host: relative links lead there
        LocalDisk, // the author's disk: relative links lead there
    };
    Kind kind = Kind::Site;
    std::string strPath; // percent-encoded as a browser sends it, from "/"
};

// The user's public site as links name it.
struct SiteAddress {
    std::string strHost; // lower case; empty when the public address is not known
    // Absolute forms of the local folder, "/" between names; a link starting
    // with one of them names the author's disk.
    std::vector<std::string> arrLocalRoots;
};

enum class LinkKind {
    Skipped,   // empty, another scheme (mailto:, data:...) or another host
    LocalDisk, // file:, a drive letter, a UNC path, a path of the local folder
    SitePath,  // a path on the public site's host
};

struct LinkTarget {
    LinkKind kind = LinkKind::Skipped;
    bool bAbsolute = false;     // written as http(s)://host/...: the site's own address
    bool bRooted = false;       // written from "/"
    bool bFragmentOnly = false; // "#name" alone: the page itself
    std::string strEncodedPath; // dot segments removed, still as written (a base for others)
    std::string strPath;        // the same percent-decoded: the bytes the server looks up
    std::string strFragment;    // after "#", as written; empty when none
};

// Reads a link as a browser does: outer blanks cut, tabs and line ends
// dropped, "\" taken for "/", query and fragment cut off the path, dot
// segments removed.
LinkTarget ResolveLink(std::string_view link, const LinkBase& base, const SiteAddress& site);

// The link with every character a browser would have to escape for it written
// as %XX ("a b.htm" gives "a%20b.htm"), and in `what` those characters as
// the user's language names them; empty when there is none.
std::string EscapedLink(std::string_view link, std::string& what);

// The host of an address given with or without "http://" (lower case, no
// port), and in `path` what follows it, without "/" at its end.
std::string HostOfAddress(const std::string& address, std::string& path);

// The link without the blanks a browser cuts off its ends.
std::string_view TrimLink(std::string_view link);
