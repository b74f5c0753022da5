/*
 * Carries file and folder names between the service's bytes and local UTF-8 paths, and refuses
 * those that cannot cross unchanged. MatchingFolder splits both the base and the asked folder into
 * names, matches the base as a prefix, converts the names left over and joins them to the other
 * base. Going to the local side, the result must also pass IsSafeLocalRelative. The functions keep
 * no state, so they can be called in any order.
 */
#include "ops/sync/SyncNames.h"

#include "platform/FileAccess.h"
#include "platform/NameFolding.h"
#include "platform/TextCodec.h"
#include "site/RemoteEntry.h"
#include "site/SiteManager.h"

#include <vector>

std::string DecodeEntities(const std::string& text) {
    return ListedNameOf(text);
}

std::string ShownName(const std::string& utf8) {
    std::string shown;
    for (char c : utf8) {
        if (c == '\0')
            shown += "\\x00";
        else
            shown += c;
    }
    return shown;
}

RecordKey MakeRecordKey(const CSiteManager& site, const std::string& folder,
                        const std::string& name) {
    // The leading "/" makes the path start at the root: folder part "img/" with "a.gif" gives
    // "/img/a.gif", and the root's empty part gives "/a.gif".
    return {site.GetMemberHost(), site.m_socket.m_strAccountName, "/" + FolderPart(folder) + name};
}

bool IsSafeLocalRelative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        // An empty part refuses "a//b", but one trailing "/" passes: for "img/" the next start
        // equals the length and the loop ends.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (IsNameTheSystemReadsOtherwise(part))
            return false;
        start = slash + 1;
    }
    return true;
}

namespace {

// The names of a path, empty ones (doubled or trailing separators) left out.
std::vector<std::string> PathNames(const std::string& path, bool (*isSeparator)(char)) {
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (!isSeparator(c)) {
            name += c;
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            // A moved-from string has no specified content, so it is cleared before the next name
            // is gathered.
            name.clear();
        }
    }
    if (!name.empty())
        names.push_back(std::move(name));
    return names;
}

bool IsRemoteSeparator(char c) {
    return c == '/';
}

bool SameLocalName(const std::string& a, const std::string& b, bool bIgnoresCase) {
    if (a == b)
        return true;
    std::string keyA, keyB;
    // A name that cannot be folded matches only its exact bytes.
    return bIgnoresCase && FoldName(a, keyA) && FoldName(b, keyB) && keyA == keyB;
}

} // namespace

std::optional<std::string> MatchingFolder(const FolderPair& pair, FolderSide from,
                                          const std::string& folder, bool bIgnoresCase) {
    const bool bFromLocal = from == FolderSide::Local;
    const std::vector<std::string> base =
        bFromLocal ? PathNames(pair.strLocal, IsLocalSeparator)
                   : PathNames(pair.remote.FolderPart(), IsRemoteSeparator);
    const std::vector<std::string> names =
        PathNames(folder, bFromLocal ? IsLocalSeparator : IsRemoteSeparator);
    if (names.size() < base.size())
        return std::nullopt;
    // Remote names must match byte for byte; bIgnoresCase matters for local names only.
    for (size_t i = 0; i < base.size(); ++i)
        if (bFromLocal ? !SameLocalName(names[i], base[i], bIgnoresCase) : names[i] != base[i])
            return std::nullopt;
    // A path that is only a drive's root or "/" has no names to compare: it
    // still has to be the base itself.
    if (bFromLocal && base.empty() && !pair.strLocal.empty() &&
        !SameLocalName(folder.substr(0, pair.strLocal.size()), pair.strLocal, bIgnoresCase))
        return std::nullopt;

    std::string relative; // "/" between the names, in the other side's form
    for (size_t i = base.size(); i < names.size(); ++i) {
        std::string converted;
        if (bFromLocal) {
            if (!Utf8ToService(names[i], converted))
                return std::nullopt;
        } else {
            converted = ServiceToUtf8(names[i]);
            std::string back;
            // The way back must give the same bytes, or two remote names could end up as one local
            // name.
            if (!Utf8ToService(converted, back) || back != names[i])
                return std::nullopt;
        }
        relative += (relative.empty() ? "" : "/") + converted;
    }
    // With local base "/home/u/site" and remote part "www/", "/home/u/site/img/x" leaves "img/x"
    // and becomes "www/img/x/".
    if (bFromLocal)
        return relative.empty() ? pair.remote.FolderPart()
                                : pair.remote.FolderPart() + relative + "/";
    if (relative.empty())
        return pair.strLocal;
    if (!IsSafeLocalRelative(relative))
        return std::nullopt;
    return JoinLocalPath(pair.strLocal, relative);
}
