/*
 * Translates names between the service, the upload record and the local file system.
 * DecodeEntities turns a listed name into its plain spelling, MakeRecordKey builds the key under
 * which an upload is remembered, and IsSafeLocalRelative decides whether a remote name may become
 * a local path.
 */
#include "ops/sync/SyncNames.h"

#include "site/SiteManager.h"

#include <cctype>
#include <set>
#include <utility>

// Decodes in a single pass and never rereads its own output, so "&amp;lt;" becomes "&lt;" and not
// "<". An "&" that starts none of the listed references is copied as it is.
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

// The path part starts with "/": name "b.txt" gives "/a/b.txt" in folder "a/" and "/b.txt" in
// "Root".
RecordKey MakeRecordKey(const CSiteManager& site, const std::string& folder,
                        const std::string& name) {
    return {site.GetMemberHost(), site.m_socket.m_strAccountName, "/" + FolderPart(folder) + name};
}

namespace {

#ifdef _WIN32
// What Windows would read as something other than a plain name in a folder:
// another separator, a drive or stream, a device, or a name it trims.
bool IsWindowsSpecialName(const std::string& part) {
    // back() needs a non-empty part, which the caller has made sure of.
    if (part.find_first_of("\\:<>\"|?*") != std::string::npos || part.back() == '.' ||
        part.back() == ' ')
        return true;
    for (unsigned char c : part)
        if (c < 0x20)
            return true;
    // A device name counts with any extension and in any letter case, so "nul.txt" is refused
    // through its stem "NUL". "COM1" to "COM9" are refused too, while "COM10" passes.
    std::string stem = part.substr(0, part.find('.'));
    for (char& c : stem)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static const std::set<std::string> kDevices{"CON", "PRN", "AUX", "NUL"};
    return kDevices.count(stem) ||
           (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
            stem[3] >= '1' && stem[3] <= '9');
}
#endif

} // namespace

bool IsSafeLocalRelative(const std::string& path) {
    // A leading "/" would make the path absolute, and a NUL would cut it short in system calls
    // that take C strings.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        // An empty part comes from a doubled slash, as in "a//b". One slash at the very end leaves
        // no further part, so "a/" passes.
        if (part.empty() || part == "." || part == "..")
            return false;
#ifdef _WIN32
        if (IsWindowsSpecialName(part))
            return false;
#endif
        start = slash + 1;
    }
    return true;
}
