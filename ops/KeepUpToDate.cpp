/*
 * Holds changed files under the kept local folders until they go quiet, and works out which remote
 * folder each belongs in. Changed looks up a path's root and stamps the path in m_pending;
 * TakeQuiet later takes out the settled files and calls RemoteFolderOf. The root is looked up
 * afresh at each step, so turning a folder on or off in between can change where a waiting file
 * goes.
 */
#include "ops/KeepUpToDate.h"

#include "ops/sync/IgnoreRules.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace {

// `path` lies in `root` (or is it).
bool Within(const std::string& path, const std::string& root) {
    // After "/" comes a name, not a separator, so the test below would refuse "/etc".
    if (root == "/")
        return !path.empty() && path[0] == '/';
    // The separator test keeps "/w/site2" out of "/w/site".
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || IsLocalSeparator(path[root.size()]));
}

} // namespace

void CKeepUpToDate::TurnOn(const std::string& local, const CRemoteFolder& remote) {
    m_roots[local] = remote;
}

void CKeepUpToDate::TurnOff(const std::string& local) {
    m_roots.erase(local);
    // A file that another kept folder still holds goes on waiting.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = RootOf(it->first).empty() ? m_pending.erase(it) : std::next(it);
}

void CKeepUpToDate::TurnAllOff() {
    m_roots.clear();
    m_pending.clear();
}

std::string CKeepUpToDate::RootOf(const std::string& path) const {
    // The deepest kept folder wins: its own remote folder is the one meant.
    std::string best;
    for (const auto& [root, remote] : m_roots)
        if (Within(path, root) && root.size() >= best.size())
            best = root;
    return best;
}

void CKeepUpToDate::Changed(const std::string& path, Clock::time_point now) {
    const std::string root = RootOf(path);
    if (root.empty() || root == path)
        return;
    // Editor, system and version-control files, and what the folder's ignore file lists.
    std::string relative = path.substr(root == "/" ? 1 : root.size() + 1);
    std::replace_if(relative.begin(), relative.end(), IsLocalSeparator, '/');
    // A further change overwrites the time, so the quiet period starts again.
    if (!IsIgnoredBelow(root, relative, false))
        m_pending[path] = now;
}

bool CKeepUpToDate::RemoteFolderOf(const std::string& path, CRemoteFolder& folder) const {
    const std::string root = RootOf(path);
    if (root.empty())
        return false;
    const size_t start = root == "/" ? 1 : root.size() + 1;
    // For root "/w/site" and path "/w/site/css/a.css", start is 8 and slash 11, which gives
    // "css/"; a file directly in the root gives "".
    const size_t slash = path.size() - LocalFileName(path).size() - 1;
    std::string below = slash + 1 > start ? path.substr(start, slash + 1 - start) : "";
    // The site's folders are always parted by "/".
    std::replace_if(below.begin(), below.end(), IsLocalSeparator, '/');
    std::string bytes;
    if (!Utf8ToService(below, bytes))
        return false;
    const CRemoteFolder& remote = m_roots.at(root);
    folder = bytes.empty() ? remote : CRemoteFolder::FromText(remote.FolderPart() + bytes);
    return true;
}
