/*
 * Finds out whether a folder's file system takes names that differ only in case as one.
 * FolderIgnoresCase goes from the cheapest evidence to the dearest: a known name looked up with
 * one letter turned, then a probe file looked up in capitals. The platform's usual answer is left
 * for when neither can be had.
 */
#include "platform/FolderCase.h"

#include "platform/FileAccess.h"

#include <cctype>
#include <random>

namespace {

bool SystemIgnoresCase() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

// Gives "" for a path with no separator or with its only one at the front, so "/a/b" goes to "/a"
// and then to "". That empty result ends the climb in FolderIgnoresCase.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash == 0)
        return {};
    return path.substr(0, slash);
}

} // namespace

std::string WithOtherCase(const std::string& name) {
    std::string turned = name;
    const size_t start =
        turned.find_last_of("/\\") == std::string::npos ? 0 : turned.find_last_of("/\\") + 1;
    // Testing before the decrement keeps the unsigned index from wrapping when start is 0. "a/B2"
    // skips the digit and becomes "a/b2".
    for (size_t i = turned.size(); i-- > start;) {
        const unsigned char c = static_cast<unsigned char>(turned[i]);
        if (c < 0x80 && std::isalpha(c)) {
            turned[i] = char(std::islower(c) ? std::toupper(c) : std::tolower(c));
            break;
        }
    }
    return turned;
}

bool FolderIgnoresCase(const std::string& folder, const std::string& knownName, bool bMayWrite) {
    if (!knownName.empty()) {
        const std::string other = WithOtherCase(knownName);
        if (other != knownName && LookAtPath(folder + "/" + knownName) != PathKind::Missing) {
            const PathKind kind = LookAtPath(folder + "/" + other);
            if (kind == PathKind::Missing)
                return false;
            // Unreadable proves neither answer, so it falls through to the probe.
            if (kind != PathKind::Unreadable)
                return true;
        }
    }
    if (!bMayWrite)
        return SystemIgnoresCase();
    // A folder still to be made lands on the file system of the nearest one that exists.
    std::string existing = folder;
    while (!existing.empty() && LookAtPath(existing) != PathKind::Folder)
        existing = ParentFolder(existing);
    if (existing.empty())
        return SystemIgnoresCase();
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = ".sitedock-case-probe-" + std::to_string(random() % 1000000u);
        const std::string probe = existing + "/" + name;
        bool bExists = false;
        std::string error;
        if (!WriteNewFile(probe, "", bExists, error)) {
            if (bExists)
                continue;
            return SystemIgnoresCase(); // a folder the user may not write to
        }
        // The name's own letters are all lower case, so the capitals always differ from it.
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool bIgnores = LookAtPath(existing + "/" + upper) == PathKind::File;
        RemoveFile(probe);
        return bIgnores;
    }
    return SystemIgnoresCase();
}
