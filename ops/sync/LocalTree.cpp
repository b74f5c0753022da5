/*
 * Walks a local folder recursively and fills a LocalTree with its regular files, its sub-folders
 * and the problems met on the way. The Windows scanner works with find handles and full paths, the
 * other one with directory descriptors, and both store relative names with "/" between components.
 * ScanLocalTree returns false for a root it cannot use, while ScanFolder turns trouble below the
 * root into messages and carries on. A folder's own files are stored before anything from its
 * sub-folders.
 */
#include "ops/sync/LocalTree.h"

#include "platform/FileAccess.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/WideText.h"

namespace {

// The root is depth 0. A folder at depth 64 still has its files read, but its sub-folders are just
// named in arrFolders and reported as too deep, which bounds the recursion.
constexpr int kMaxDepth = 64;

// FILETIME counts 100 ns ticks from an earlier epoch, so the ticks up to the Unix epoch are
// subtracted and the rest is multiplied by 100: one second after the Unix epoch leaves 10,000,000
// ticks, which gives 1,000,000,000 ns. The subtraction is signed, so earlier times come out
// negative.
int64_t UnixNs(const FILETIME& time) {
    const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (int64_t(ticks) - int64_t(116444736000000000ull)) * 100;
}

// `folder` is the UTF-8 path with its trailing separator.
void ScanFolder(const std::string& folder, const std::string& relative, LocalTree& tree, int depth) {
    std::wstring pattern;
    Utf8ToWide(folder + "*", pattern);
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // No match for the pattern means there is nothing in the folder, which is not worth a
        // message.
        if (code != ERROR_FILE_NOT_FOUND)
            tree.arrProblems.push_back("无法读取文件夹 " + relative + "：" + SystemErrorText(code));
        return;
    }
    struct Entry {
        std::string strName;
        DWORD nAttributes;
        uint64_t nSize;
        int64_t nModifiedNs;
    };
    std::vector<Entry> entries;
    // The search call has already filled in the first entry, so the body runs before the next one
    // is fetched.
    do {
        const std::string name = WideToUtf8(found.cFileName, ::wcslen(found.cFileName));
        if (name != "." && name != "..")
            entries.push_back({name, found.dwFileAttributes,
                               (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                               UnixNs(found.ftLastWriteTime)});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // The order of a search depends on the file system; sorting by the UTF-8 bytes makes it
    // repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.strName < b.strName; });
    std::vector<std::string> folders;
    for (Entry& entry : entries) {
        const bool link = entry.nAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (entry.nAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder could loop.
            if (!link)
                folders.push_back(entry.strName);
            continue;
        }
        // A link's own entry carries no size: the file it leads to does.
        if (link && !StatRegularFile(folder + entry.strName, entry.nSize, entry.nModifiedNs))
            continue;
        tree.arrFiles.push_back({relative + entry.strName, entry.nSize, entry.nModifiedNs});
    }
    // Recursion starts after the search handle is closed, so a deep tree does not keep one handle
    // open per level.
    for (const std::string& name : folders) {
        const std::string sub = relative + name + "/";
        tree.arrFolders.push_back(sub);
        if (depth >= kMaxDepth) {
            tree.arrProblems.push_back("文件夹 " + sub + " 太深，没有读取其中的内容");
            continue;
        }
        ScanFolder(folder + name + "\\", sub, tree, depth + 1);
    }
}

} // namespace

bool ScanLocalTree(const std::string& root, LocalTree& tree, std::string& error) {
    tree = LocalTree{};
    std::wstring wide;
    if (!Utf8ToWide(root, wide)) {
        error = "不是有效的路径";
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A path that exists but is no folder set no last error, so ERROR_DIRECTORY supplies the
        // text for that case.
        error = attributes == INVALID_FILE_ATTRIBUTES ? SystemErrorText(::GetLastError())
                                                      : SystemErrorText(ERROR_DIRECTORY);
        return false;
    }
    std::string folder = root;
    // ScanFolder appends names and the "*" pattern directly, so the path has to end in a
    // separator.
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    ScanFolder(folder, "", tree, 0);
    return true;
}

#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Each level keeps its directory open while its sub-folders are read, so this also limits the
// descriptors held at once to 65, for depths 0 to 64.
constexpr int kMaxDepth = 64;

int64_t ModifiedNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Takes ownership of dirFd: it is closed on every way out, and the caller must not use it
// afterwards.
void ScanFolder(int dirFd, const std::string& relative, LocalTree& tree, int depth) {
    // From here on the stream owns dirFd, and closedir closes both. When this call fails the
    // descriptor is still ours and is closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        tree.arrProblems.push_back("无法读取文件夹 " + relative + "：" +
                                   std::system_category().message(errno));
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            tree.arrProblems.push_back("无法读取 " + relative + name + "：" +
                                       std::system_category().message(errno));
            continue;
        }
        // The link itself was examined first, so a second look follows it. Links to folders and
        // links that lead nowhere are left out without a message. A link to a file takes its
        // target's size and time but keeps its own name.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::fstatat(dirFd, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode))
                st = target;
            else
                continue;
        }
        // Sockets, pipes and devices match neither branch and stay out of the tree.
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode))
            tree.arrFiles.push_back({relative + name, uint64_t(st.st_size), ModifiedNs(st)});
    }
    for (const std::string& name : folders) {
        const std::string sub = relative + name + "/";
        tree.arrFolders.push_back(sub);
        if (depth >= kMaxDepth) {
            tree.arrProblems.push_back("文件夹 " + sub + " 太深，没有读取其中的内容");
            continue;
        }
        // Opening relative to dirFd needs the parent still open, which is why closedir comes after
        // this loop.
        const int subFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (subFd < 0) {
            tree.arrProblems.push_back("无法打开文件夹 " + sub + "：" +
                                       std::system_category().message(errno));
            continue;
        }
        ScanFolder(subFd, sub, tree, depth + 1);
    }
    ::closedir(dir);
}

} // namespace

bool ScanLocalTree(const std::string& root, LocalTree& tree, std::string& error) {
    tree = LocalTree{};
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::system_category().message(errno);
        return false;
    }
    ScanFolder(fd, "", tree, 0);
    return true;
}

#endif

bool StatLocalFile(const std::string& path, uint64_t& size, int64_t& modifiedNs) {
    return StatRegularFile(path, size, modifiedNs);
}
