#include "ops/sync/SyncNames.h"

#include "platform/FileAccess.h"
#include "site/RemoteEntry.h"
#include "site/SiteManager.h"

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
