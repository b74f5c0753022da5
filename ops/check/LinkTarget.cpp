/*
 * Sorts a link into a path on the public site, something on a local disk, or one to leave alone,
 * and rewrites links that need escaping. ResolveLink works in a fixed order: clean the text, find
 * a scheme, compare the host, cut off fragment and query, join the rest to the base path, remove
 * dot segments. Returning early leaves LocalDisk or the initial Skipped. The host compare is
 * exact, so SiteAddress must hold the host in the form HostOfAddress gives.
 */
#include "ops/check/LinkTarget.h"

#include "platform/PercentEncoding.h"
#include "platform/Translation.h"
#include "site/HtmlTag.h"

#include <cstring>

namespace {

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// "." and "..", also written with %2e as browsers take them.
bool IsDot(std::string_view segment) {
    return segment == "." || EqualsIgnoringCase(segment, "%2e");
}
bool IsDotDot(std::string_view segment) {
    return segment == ".." || EqualsIgnoringCase(segment, ".%2e") ||
           EqualsIgnoringCase(segment, "%2e.") || EqualsIgnoringCase(segment, "%2e%2e");
}

// `path` starts with "/"; a "/" at its end is kept, as are "/x/.." and "/x/." ending in "/".
std::string RemoveDotSegments(std::string_view path) {
    // `path` must not be empty: the scan starts behind its first character. Empty segments are
    // kept, so "/a//b" stays as it is, and ".." above the root is dropped, so "/../a" gives "/a".
    std::vector<std::string_view> out;
    size_t start = 1;
    while (true) {
        const size_t slash = path.find('/', start);
        const bool bLast = slash == std::string_view::npos;
        const std::string_view segment =
            path.substr(start, bLast ? std::string_view::npos : slash - start);
        if (IsDotDot(segment)) {
            if (!out.empty())
                out.pop_back();
            // A dot segment at the end leaves an empty one for the closing slash: "/a/b/.." gives
            // "/a/".
            if (bLast)
                out.emplace_back();
        } else if (IsDot(segment)) {
            if (bLast)
                out.emplace_back();
        } else {
            out.push_back(segment);
        }
        if (bLast)
            break;
        start = slash + 1;
    }
    std::string result;
    for (const std::string_view segment : out) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

// A drive letter: "C:", then "/" or nothing (the "\" already turned into "/").
bool StartsWithDrive(std::string_view text) {
    return text.size() >= 2 && IsAsciiAlpha(text[0]) && text[1] == ':' &&
           (text.size() == 2 || text[2] == '/');
}

// The host part of an authority: no user, no port, lower case.
std::string HostOf(std::string_view authority) {
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    size_t end = authority.size();
    // An IPv6 address has colons of its own, so the bracket ends it: "[::1]:8080" gives "[::1]".
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        end = close == std::string_view::npos ? authority.size() : close + 1;
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos)
            end = colon;
    }
    std::string host(authority.substr(0, end));
    for (char& c : host)
        c = Lower(c);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

// After "scheme:" or at "//": the slashes, the authority, and the path that follows.
void SplitAuthority(std::string_view rest, std::string& host, std::string_view& path) {
    while (!rest.empty() && rest[0] == '/')
        rest.remove_prefix(1);
    size_t end = rest.find_first_of("/?#");
    if (end == std::string_view::npos)
        end = rest.size();
    host = HostOf(rest.substr(0, end));
    // `path` is a view into the caller's text. `rest` was passed by value, so ResolveLink may hand
    // in one variable as both input and `path`.
    path = rest.substr(end);
}

// The match has to end at a slash or at the end of the path, so the root "/site" takes in
// "/site/a.htm" but not "/site2/a.htm". Roots shorter than two characters are ignored, as "/"
// would match each link written from the root.
bool StartsWithRoot(std::string_view path, const std::string& root, bool bIgnoreCase) {
    if (root.size() < 2 || path.size() < root.size())
        return false;
    const std::string_view head = path.substr(0, root.size());
    if (bIgnoreCase ? !EqualsIgnoringCase(head, root) : head != root)
        return false;
    return path.size() == root.size() || path[root.size()] == '/' || root.back() == '/';
}

// A root written the Windows way, with a drive, is compared in any case.
bool IsWindowsStyle(const std::string& root) {
    return root.size() >= 2 && IsAsciiAlpha(root[0]) && root[1] == ':';
}

} // namespace

std::string_view TrimLink(std::string_view link) {
    // Compared unsigned: where char is signed, UTF-8 bytes would be negative and be cut as blanks.
    while (!link.empty() && static_cast<unsigned char>(link.front()) <= ' ')
        link.remove_prefix(1);
    while (!link.empty() && static_cast<unsigned char>(link.back()) <= ' ')
        link.remove_suffix(1);
    return link;
}

std::string HostOfAddress(const std::string& address, std::string& path) {
    std::string_view rest = TrimLink(address);
    const size_t colon = rest.find("://");
    if (colon != std::string_view::npos)
        rest.remove_prefix(colon + 3);
    std::string host;
    std::string_view tail;
    SplitAuthority(rest, host, tail);
    const size_t cut = tail.find_first_of("?#");
    path = std::string(tail.substr(0, cut));
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return host;
}

LinkTarget ResolveLink(std::string_view written, const LinkBase& base, const SiteAddress& site) {
    LinkTarget target;
    std::string link;
    for (const char c : TrimLink(written))
        if (c != '\t' && c != '\n' && c != '\r')
            link += c;
    if (link.empty())
        return target;
    // A UNC path is the Windows network's, not a browser's "//host".
    if (link.compare(0, 2, "\\\\") == 0) {
        target.kind = LinkKind::LocalDisk;
        return target;
    }
    // A backslash counts as a slash only before "?" or "#"; behind them it is data. This must come
    // after the UNC test, which could no longer tell "\\server" from "//server".
    const size_t cut = link.find_first_of("?#");
    for (size_t i = 0; i < link.size() && i < cut; ++i)
        if (link[i] == '\\')
            link[i] = '/';

    size_t schemeEnd = 0;
    if (IsAsciiAlpha(link[0])) {
        size_t i = 1;
        while (i < link.size() && (IsAsciiAlpha(link[i]) || (link[i] >= '0' && link[i] <= '9') ||
                                   link[i] == '+' || link[i] == '-' || link[i] == '.'))
            ++i;
        if (i < link.size() && link[i] == ':')
            schemeEnd = i;
    }
    std::string_view reference = link;
    // A one-letter scheme is a drive: "C:\x" has its colon at 1.
    if (schemeEnd == 1 ||
        (schemeEnd > 0 && EqualsIgnoringCase(reference.substr(0, 4), "file") && schemeEnd == 4)) {
        target.kind = LinkKind::LocalDisk;
        return target;
    }
    if (schemeEnd > 0) {
        const std::string_view scheme = reference.substr(0, schemeEnd);
        if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https"))
            return target;
        std::string host;
        SplitAuthority(reference.substr(schemeEnd + 1), host, reference);
        if (site.strHost.empty() || host != site.strHost)
            return target;
        target.bAbsolute = true;
    } else if (reference.compare(0, 2, "//") == 0) {
        std::string host;
        SplitAuthority(reference, host, reference);
        // "//host" takes its scheme from the page, so unlike a full http address it counts only on
        // a base of the Site kind.
        if (site.strHost.empty() || host != site.strHost || base.kind != LinkBase::Kind::Site)
            return target;
        target.bAbsolute = true;
    } else if (!reference.empty() && reference[0] == '/') {
        if (StartsWithDrive(reference.substr(1))) {
            target.kind = LinkKind::LocalDisk;
            return target;
        }
        // On Windows "\site\x" lies on the current drive: the root is compared without its drive.
        for (const std::string& root : site.arrLocalRoots)
            if (IsWindowsStyle(root) ? StartsWithRoot(reference, root.substr(2), true)
                                     : StartsWithRoot(reference, root, false)) {
                target.kind = LinkKind::LocalDisk;
                return target;
            }
        target.bRooted = true;
    }
    if (!target.bAbsolute && base.kind != LinkBase::Kind::Site)
        return target;

    // The fragment goes first, because a "?" behind "#" belongs to it: "a.htm#x?y" has the
    // fragment "x?y" and no query.
    const size_t hash = reference.find('#');
    if (hash != std::string_view::npos) {
        target.strFragment = std::string(reference.substr(hash + 1));
        reference = reference.substr(0, hash);
    }
    const bool bQuery = reference.find('?') != std::string_view::npos;
    reference = reference.substr(0, reference.find('?'));
    target.bFragmentOnly =
        !target.bAbsolute && reference.empty() && !bQuery && hash != std::string_view::npos;

    std::string merged;
    if (target.bAbsolute && reference.empty())
        merged = "/";
    else if (!reference.empty() && reference[0] == '/')
        merged = std::string(reference);
    else if (reference.empty())
        merged = base.strPath;
    else
        merged = base.strPath.substr(0, base.strPath.rfind('/') + 1) + std::string(reference);
    target.kind = LinkKind::SitePath;
    // Dot segments go before decoding, so that an encoded slash does not split a name: "/a%2F../b"
    // keeps "a%2F.." whole, while decoding first would end in "/b".
    target.strEncodedPath = RemoveDotSegments(merged);
    target.strPath = PercentDecode(target.strEncodedPath);
    return target;
}

std::string EscapedLink(std::string_view written, std::string& what) {
    const std::string_view link = TrimLink(written);
    std::string fixed;
    bool bSpace = false, bControl = false, bPercent = false;
    std::string others;
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < link.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(link[i]);
        bool bEscape = false;
        if (c == ' ') {
            bEscape = bSpace = true;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            bControl = true; // browsers drop these: the link is written without them
            continue;
        } else if (c < 0x20 || c == 0x7f) {
            bEscape = bControl = true;
        } else if (c == '%') {
            // An escape already there stays, so "a%20b" is not escaped twice; "100%" has no digits
            // behind it and becomes "100%25".
            bEscape = !(i + 2 < link.size() && IsHex(link[i + 1]) && IsHex(link[i + 2]));
            bPercent = bPercent || bEscape;
        } else if (std::strchr("\"<>^`{|}", c)) {
            // strchr also finds the terminating zero, so a zero byte has to be caught by the
            // control branch above. Bytes from 0x80 up match nothing here and are copied
            // unchanged.
            bEscape = true;
            if (others.find(char(c)) == std::string::npos)
                others += char(c);
        }
        if (bEscape) {
            fixed += '%';
            fixed += kHex[c >> 4];
            fixed += kHex[c & 15];
        } else {
            fixed += char(c);
        }
    }
    // Nothing to fix: the result is empty and `what` is left as the caller had it.
    if (!bSpace && !bControl && !bPercent && others.empty())
        return {};
    what.clear();
    auto add = [&what](const std::string& name) {
        if (!what.empty())
            what += Translate("、");
        what += name;
    };
    if (bSpace)
        add(Translate("空格"));
    if (bControl)
        add(Translate("控制字符"));
    if (bPercent)
        add(Translate("后面不是两位十六进制数字的 %"));
    for (const char c : others)
        add(std::string(1, c));
    return fixed;
}
