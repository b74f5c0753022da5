#include "ops/sync/SyncNames.h"

#include "platform/FileAccess.h"
#include "site/SiteManager.h"

#include <cctype>
#include <set>
#include <utility>

std::string DecodeEntities(const std::string& text) {
    static const std::pair<std::string, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool bNamed = false;
        if (text[i] == '&')
            for (const auto& [entity, c] : kNamed)
                if (text.compare(i, entity.size(), entity) == 0) {
                    out += c;
                    i += entity.size();
                    bNamed = true;
                    break;
                }
        if (!bNamed)
            out += text[i++];
    }
    return out;
}

RecordKey MakeRecordKey(const CSiteManager& site, const std::string& folder,
                        const std::string& name) {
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
        if (part.empty() || part == "." || part == "..")
            return false;
        if (IsNameTheSystemReadsOtherwise(part))
            return false;
        start = slash + 1;
    }
    return true;
}
