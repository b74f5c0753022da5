/*
 * Walks a local folder depth first and fills a LocalTree with its files, its folders and what was
 * left out or could not be read. ReadLocalTree, built once for Windows and once for POSIX,
 * resolves the root and hands it to Reader::Read, which lists one folder to its end, sorts the
 * names, sorts out each entry and only then goes into the subfolders. The chain of folders being
 * read is kept in arrAncestors, so that a link back to one of them is not followed. A failure
 * below the root does not stop the walk: it is noted in the tree, and only a root that cannot be
 * opened makes the call return false.
 */
#include "platform/LocalTreeReader.h"

#include "platform/LocalFileHandle.h"
#include "platform/Translation.h"

#include <algorithm>

// Compares the text exactly, so `folder` must be spelled as the reader stores it: "photos/" can
// match, "photos" cannot. A folder the reader never met counts as complete too.
bool LocalTree::IsComplete(const std::string& folder) const {
    return std::find(arrIncomplete.begin(), arrIncomplete.end(), folder) == arrIncomplete.end();
}

namespace {

// The root is depth 0. A folder at depth 64 is still listed, but its subfolders are only named in
// arrFolders and marked incomplete. This also bounds the recursion.
constexpr int kMaxDepth = 64;

// The root's relative path is empty and would leave a gap in a message, so it gets a wording of
// its own.
std::string Shown(const std::string& relative) {
    return relative.empty() ? std::string(Translate("（所选文件夹本身）")) : relative;
}

// Three unreadable entries in one folder give one line in arrIncomplete and three in arrProblems:
// the folder is listed once, each reason is kept.
void NotRead(LocalTree& tree, const std::string& folder, const std::string& problem) {
    if (tree.IsComplete(folder))
        tree.arrIncomplete.push_back(folder);
    tree.arrProblems.push_back(problem);
}

// Special leaves the switch for the return at the end, which also gives a text for any value
// without a case.
const char* UnpublishedText(LocalUnpublishedKind kind) {
    switch (kind) {
    case LocalUnpublishedKind::LinkOutside:
        return Translate("指向所选文件夹之外，没有发布");
    case LocalUnpublishedKind::LinkBroken:
        return Translate("是一个指向不存在的目标的链接，没有发布");
    case LocalUnpublishedKind::LinkLoop:
        return Translate("是指向包含它的文件夹的链接（循环），没有读取");
    case LocalUnpublishedKind::Special:
        break;
    }
    return Translate("不是普通文件或文件夹，没有发布");
}

// Does not touch arrIncomplete: the entry is known, it is just not published, so its folder can
// still count as complete.
void Unpublished(LocalTree& tree, const std::string& relative, LocalUnpublishedKind kind,
                 const std::string& target) {
    tree.arrUnpublished.push_back({relative, kind, target});
    tree.arrProblems.push_back(
        target.empty() ? TranslateWith("%1 %2", {relative, UnpublishedText(kind)})
                       : TranslateWith("%1 %2（%3）", {relative, UnpublishedText(kind), target}));
}

} // namespace

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/WideText.h"

namespace {

int64_t UnixNs(const FILETIME& time) {
    return UnixNsOfFileTime(time.dwHighDateTime, time.dwLowDateTime);
}

// Ordinal and ignoring case (the TRUE), with no regard to the user's language, so paths that
// differ only in case count as the same.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Where a path finally leads, every link on the way followed, with what it is.
bool FinalPath(const std::wstring& path, std::wstring& final, BY_HANDLE_FILE_INFORMATION& info) {
    // Asks for attributes only and shares everything, so files in use by others can be looked at.
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    // FILE_FLAG_OPEN_REPARSE_POINT is left out so that links are followed.
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    wchar_t buffer[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size it needs, not 0, so a length of 32768
    // or more is a failure as well.
    const bool bGot = length > 0 && length < 32768 && ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (bGot)
        final.assign(buffer, length);
    return bGot;
}

bool Within(const std::wstring& path, const std::wstring& root) {
    if (path.size() < root.size() || !SameText(path.substr(0, root.size()), root))
        return false;
    return path.size() == root.size() || path[root.size()] == L'\\' || root.back() == L'\\';
}

// Lives for one ReadLocalTree call and refers to the caller's tree and filter. Whoever calls Read
// first pushes that folder's final path on arrAncestors and pops it afterwards; Read takes its own
// real place from the last element.
struct Reader {
    LocalTree& tree;
    const LocalTreeFilter& filter;
    std::wstring strRootFinal;
    std::vector<std::wstring> arrAncestors; // final paths of the folders being read

    // Where a final path inside the root lies below it, "/" between its names.
    std::string RelativeOf(const std::wstring& final) const {
        // With the root C:\data, C:\data\a\b.txt gives "a/b.txt" and the root itself gives "". The
        // loop skips any number of separators: a drive root ends in one, and Read's join adds
        // another. The path must already have passed Within.
        size_t start = strRootFinal.size();
        while (start < final.size() && final[start] == L'\\')
            ++start;
        std::string relative = start < final.size() ? WideToUtf8(final.substr(start)) : "";
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return relative;
    }

    // A name is left out when its own path or, through links, the path it
    // really has below the root is: a link into an ignored folder is ignored.
    bool Filtered(const std::string& entryPath, const std::string& realPath, bool bFolder) const {
        // With no filter set nothing is left out. The real path is asked about only when it
        // differs, so an entry reached through no link costs one call.
        return filter &&
               (filter(entryPath, bFolder) ||
                (!realPath.empty() && realPath != entryPath && filter(realPath, bFolder)));
    }

    // `folder`: the UTF-8 path with its trailing separator.
    void Read(const std::string& folder, const std::string& relative, int depth) {
        // Differs from `relative` once a link was followed: if "docs" links to "src/manual",
        // `relative` is "docs/" and `real` is "src/manual/".
        std::string real = RelativeOf(arrAncestors.back());
        if (!real.empty())
            real += '/';
        std::wstring pattern;
        Utf8ToWide(folder + "*", pattern);
        WIN32_FIND_DATAW found;
        HANDLE search =
            ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                               nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) {
            // ERROR_FILE_NOT_FOUND means that nothing matched, as in an empty drive root, which
            // has no "." entry. That is an empty folder, not a failure.
            const DWORD code = ::GetLastError();
            if (code != ERROR_FILE_NOT_FOUND)
                NotRead(tree, relative,
                        TranslateWith("无法读取文件夹 %1：%2",
                                      {Shown(relative), SystemErrorText(code)}));
            return;
        }
        // The entries are copied out so that the search handle is closed before any subfolder is
        // entered, and not held open at each level.
        struct Entry {
            std::string strName;
            DWORD nAttributes;
            uint64_t nSize;
            int64_t nModifiedNs;
        };
        std::vector<Entry> entries;
        // FindFirstFileExW has already filled in the first entry, so the body runs before the next
        // one is fetched.
        do {
            const std::string name = WideToUtf8(found.cFileName, ::wcslen(found.cFileName));
            if (name != "." && name != "..")
                entries.push_back({name, found.dwFileAttributes,
                                   (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                                   UnixNs(found.ftLastWriteTime)});
        } while (::FindNextFileW(search, &found));
        // Read before FindClose, which may overwrite it. Any code but ERROR_NO_MORE_FILES means
        // the list broke off: the folder is marked incomplete, and the entries found so far are
        // still used.
        const DWORD ended = ::GetLastError();
        ::FindClose(search);
        if (ended != ERROR_NO_MORE_FILES)
            NotRead(
                tree, relative,
                TranslateWith("文件夹 %1 没有读完：%2", {Shown(relative), SystemErrorText(ended)}));
        // Byte order of the UTF-8 names, so the result does not depend on the order in which the
        // file system lists them; "B" comes before "a".
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.strName < b.strName; });
        // Held back until the loop is over, so that a folder's own files stand in arrFiles before
        // those of its subfolders.
        std::vector<std::pair<std::string, std::wstring>> folders; // name, final path
        for (Entry& entry : entries) {
            const std::string path = relative + entry.strName;
            bool bFolder = entry.nAttributes & FILE_ATTRIBUTE_DIRECTORY;
            // Asked before a link is resolved, so the target of an ignored link is never opened.
            // For a link, `bFolder` is still what the link's own entry says.
            if (Filtered(path, real + entry.strName, bFolder)) {
                tree.arrSkipped.push_back(bFolder ? path + "/" : path);
                continue;
            }
            std::wstring wide, final;
            Utf8ToWide(folder + entry.strName, wide);
            // Symbolic links and junctions carry this attribute, and what they are is decided by
            // where they lead. Other reparse points take the same way.
            if (entry.nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                BY_HANDLE_FILE_INFORMATION info;
                if (!FinalPath(wide, final, info)) {
                    Unpublished(tree, path, LocalUnpublishedKind::LinkBroken, "");
                    continue;
                }
                if (!Within(final, strRootFinal)) {
                    Unpublished(tree, path, LocalUnpublishedKind::LinkOutside, WideToUtf8(final));
                    continue;
                }
                // From here on the target's kind counts, not the link's. The filter is asked again
                // because only now are the real path and the kind known.
                bFolder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                if (Filtered(path, RelativeOf(final), bFolder)) {
                    tree.arrSkipped.push_back(bFolder ? path + "/" : path);
                    continue;
                }
                if (!bFolder) {
                    // Size, time and file id come from the target's handle, as the listing
                    // describes the link itself. The 0 after `true` is nChangedNs, which this
                    // structure does not hold.
                    tree.arrFiles.push_back(
                        {path, (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                         UnixNs(info.ftLastWriteTime), true, 0, info.dwVolumeSerialNumber,
                         (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                         RelativeOf(final)});
                    continue;
                }
                // Following a link to a folder that is still being read would list it again inside
                // itself, level after level, down to kMaxDepth. A link to a folder outside this
                // chain is followed, so its files can appear under two names.
                if (std::any_of(arrAncestors.begin(), arrAncestors.end(),
                                [&](const std::wstring& a) { return SameText(a, final); })) {
                    Unpublished(tree, path, LocalUnpublishedKind::LinkLoop, WideToUtf8(final));
                    continue;
                }
            } else if (bFolder) {
                std::wstring name;
                Utf8ToWide(entry.strName, name);
                // The parent's path is already final and this entry is no link, so joining the
                // name is enough and the folder need not be opened for it.
                final = arrAncestors.back() + L"\\" + name;
            }
            if (bFolder)
                folders.push_back({entry.strName, final});
            else
                tree.arrFiles.push_back(
                    {path, entry.nSize, entry.nModifiedNs, false, 0, 0, 0,
                     real + entry.strName == path ? std::string() : real + entry.strName});
        }
        // A folder too deep is still named in arrFolders. It is the one marked incomplete, not its
        // parent, whose entries are all known.
        for (const auto& [name, final] : folders) {
            const std::string sub = relative + name + "/";
            tree.arrFolders.push_back(sub);
            if (depth >= kMaxDepth) {
                NotRead(tree, sub, TranslateWith("文件夹 %1 太深，没有读取其中的内容", {sub}));
                continue;
            }
            // Read takes the last element as its own folder, so push and pop must enclose the
            // call.
            arrAncestors.push_back(final);
            Read(folder + name + "\\", sub, depth + 1);
            arrAncestors.pop_back();
        }
    }
};

} // namespace

bool ReadLocalTree(const std::string& root, LocalTree& tree, std::string& error,
                   const LocalTreeFilter& filter) {
    // Cleared first, so a call that fails leaves an empty tree and not an earlier result.
    tree = LocalTree{};
    std::wstring wide;
    if (!Utf8ToWide(root, wide)) {
        error = Translate("不是有效的路径");
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // Two failures share this test. When the path exists but is a file, the call succeeded and
    // GetLastError has nothing to tell, so ERROR_DIRECTORY gives the reason.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = attributes == INVALID_FILE_ATTRIBUTES ? SystemErrorText(::GetLastError())
                                                      : SystemErrorText(ERROR_DIRECTORY);
        return false;
    }
    Reader reader{tree, filter, {}, {}};
    BY_HANDLE_FILE_INFORMATION info;
    if (!FinalPath(wide, reader.strRootFinal, info)) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    // The root is the bottom of the chain: Read needs a last element, and a link back to the root
    // is recognised by it.
    reader.arrAncestors.push_back(reader.strRootFinal);
    tree.strRoot = WideToUtf8(reader.strRootFinal);
    // An empty root has already failed at GetFileAttributesW, so back() has a character to look
    // at.
    std::string folder = root;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    reader.Read(folder, "", 0);
    // True even when the root could not be listed; arrIncomplete then holds "".
    return true;
}

#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace {

// Widened before multiplying, so the product is 64 bits wide even where time_t is not: 1 s and
// 500000000 ns give 1500000000.
int64_t ModifiedNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t ChangedNs(const struct stat& st) {
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

std::string ErrorText(int code) {
    return std::system_category().message(code);
}

// Holds nRootFd for the whole walk, so that link targets can be opened from the root down. Folders
// in arrAncestors are told apart by device and inode, which stay the same whatever path led there.
// Unlike the Windows reader, Read itself pushes and pops its folder.
struct Reader {
    LocalTree& tree;
    const LocalTreeFilter& filter;
    std::string strRootReal;
    int nRootFd;
    std::vector<std::pair<dev_t, ino_t>> arrAncestors; // the folders being read

    // What lies at `real` below the root, reached through no link.
    bool StatBeneath(const std::string& real, struct stat& st, int& code) const {
        // Tried as a folder first. ENOTDIR may only mean that the last name is a file, so it is
        // tried again as one; if a name in the middle is no folder, the second try fails as well.
        int fd = OpenBeneath(nRootFd, real, true);
        if (fd < 0 && errno == ENOTDIR)
            fd = OpenBeneath(nRootFd, real, false);
        if (fd < 0) {
            code = errno;
            return false;
        }
        const bool bGot = ::fstat(fd, &st) == 0;
        // Saved before close, which may change errno. The caller looks at it only when the result
        // is false.
        code = errno;
        ::close(fd);
        return bGot;
    }

    // Under "/srv/data", "/srv/database" shares the prefix but goes on with "b", so it is outside.
    // For the root "/" every absolute path is inside, and the test for a following "/" would
    // wrongly fail there.
    bool Inside(const std::string& real) const {
        return real == strRootReal || strRootReal == "/" ||
               (real.compare(0, strRootReal.size(), strRootReal) == 0 &&
                real[strRootReal.size()] == '/');
    }

    // Where a real path lies below the root, "/" between its names.
    std::string RelativeOf(const std::string& real) const {
        // "/srv/data" has 9 characters, so "/srv/data/a/b" is cut at 10 and gives "a/b". The root
        // "/" is its own separator, so there the cut is at 1. The root itself gives "".
        return real.size() <= strRootReal.size()
                   ? std::string()
                   : real.substr(strRootReal == "/" ? 1 : strRootReal.size() + 1);
    }

    // A name is left out when its own path or, through links, the path it
    // really has below the root is: a link into an ignored folder is ignored.
    bool Filtered(const std::string& entryPath, const std::string& realPath, bool bFolder) const {
        return filter &&
               (filter(entryPath, bFolder) ||
                (!realPath.empty() && realPath != entryPath && filter(realPath, bFolder)));
    }

    // `path`: the folder's path through the names read (links included), ending in "/";
    // `real`: where the folder really lies below the root, "" or ending in "/".
    void Read(int dirFd, const std::string& path, const std::string& relative,
              const std::string& real, int depth) {
        // Read owns `dirFd` and closes it on every way out. The identity is taken from the open
        // descriptor, so it is that of the folder really listed.
        struct stat self;
        if (::fstat(dirFd, &self) != 0) {
            NotRead(tree, relative,
                    TranslateWith("无法读取文件夹 %1：%2", {Shown(relative), ErrorText(errno)}));
            ::close(dirFd);
            return;
        }
        // On success the stream takes over the descriptor and closedir closes it; only on failure
        // is it still to be closed here.
        DIR* dir = ::fdopendir(dirFd);
        if (!dir) {
            NotRead(tree, relative,
                    TranslateWith("无法读取文件夹 %1：%2", {Shown(relative), ErrorText(errno)}));
            ::close(dirFd);
            return;
        }
        // Pushed after the early returns, so that the single pop at the end always matches.
        arrAncestors.push_back({self.st_dev, self.st_ino});
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on an error, and leaves errno alone at the
            // end. It must be cleared before each call, or an older error would look like a broken
            // listing.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    NotRead(tree, relative,
                            TranslateWith("文件夹 %1 没有读完：%2",
                                          {Shown(relative), ErrorText(errno)}));
                break;
            }
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // `strReal` ends in "/". `bLink` decides how the folder is opened once the entries are
        // done.
        struct Sub {
            std::string strName, strReal;
            bool bLink;
        };
        std::vector<Sub> folders;
        for (const std::string& name : names) {
            const std::string entryPath = relative + name;
            std::string entryReal = real + name;
            struct stat st;
            // Looks at the name itself, not at what a link leads to. On failure the entry is
            // missing from the result, so the folder holding it is marked incomplete and the loop
            // goes on.
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                NotRead(tree, relative,
                        TranslateWith("无法读取 %1：%2", {entryPath, ErrorText(errno)}));
                continue;
            }
            const bool bLink = S_ISLNK(st.st_mode);
            if (bLink) {
                char target[PATH_MAX];
                if (!::realpath((path + name).c_str(), target)) {
                    const int code = errno;
                    // These codes say that the target is not there. Others, such as EACCES, leave
                    // open what the link leads to, so the folder is marked incomplete instead.
                    if (code == ENOENT || code == ELOOP || code == ENOTDIR)
                        Unpublished(tree, entryPath, LocalUnpublishedKind::LinkBroken, "");
                    else
                        NotRead(tree, relative,
                                TranslateWith("无法读取 %1：%2", {entryPath, ErrorText(code)}));
                    continue;
                }
                if (!Inside(target)) {
                    Unpublished(tree, entryPath, LocalUnpublishedKind::LinkOutside, target);
                    continue;
                }
                // Now the target's place below the root. The filter, strReal and a later opening
                // of the folder all use it.
                entryReal = RelativeOf(target);
                // The link is not followed again: what is looked at is what
                // lies at the target's path below the root now, reached
                // through no link, so a link retargeted meanwhile leads nowhere else.
                int code = 0;
                // Overwrites `st` with the target's data, so the kind, size and times used below
                // are the target's. EINVAL means that it is neither a folder nor a regular file.
                if (!StatBeneath(entryReal, st, code)) {
                    if (code == ENOENT || code == ELOOP || code == ENOTDIR)
                        Unpublished(tree, entryPath, LocalUnpublishedKind::LinkBroken, "");
                    else if (code == EINVAL)
                        Unpublished(tree, entryPath, LocalUnpublishedKind::Special, "");
                    else
                        NotRead(tree, relative,
                                TranslateWith("无法读取 %1：%2", {entryPath, ErrorText(code)}));
                    continue;
                }
                // If "a/b/up" links to "a", then "a" is still in the chain while "a/b" is read,
                // and entering it would start the same walk again.
                if (S_ISDIR(st.st_mode) &&
                    std::find(arrAncestors.begin(), arrAncestors.end(),
                              std::make_pair(st.st_dev, st.st_ino)) != arrAncestors.end()) {
                    Unpublished(tree, entryPath, LocalUnpublishedKind::LinkLoop, target);
                    continue;
                }
            }
            const bool bFolder = S_ISDIR(st.st_mode);
            // Asked once, after links are resolved, when the kind is known. Devices, pipes and
            // sockets are not put to the filter and are reported as Special.
            if ((bFolder || S_ISREG(st.st_mode)) && Filtered(entryPath, entryReal, bFolder)) {
                tree.arrSkipped.push_back(bFolder ? entryPath + "/" : entryPath);
                continue;
            }
            if (bFolder)
                folders.push_back({name, entryReal + "/", bLink});
            else if (S_ISREG(st.st_mode))
                tree.arrFiles.push_back({entryPath, uint64_t(st.st_size), ModifiedNs(st), bLink,
                                         ChangedNs(st), uint64_t(st.st_dev), uint64_t(st.st_ino),
                                         entryReal == entryPath ? std::string() : entryReal});
            else
                Unpublished(tree, entryPath, LocalUnpublishedKind::Special, "");
        }
        for (const auto& [name, subReal, bLink] : folders) {
            const std::string sub = relative + name + "/";
            tree.arrFolders.push_back(sub);
            if (depth >= kMaxDepth) {
                NotRead(tree, sub, TranslateWith("文件夹 %1 太深，没有读取其中的内容", {sub}));
                continue;
            }
            // A folder that became a link since it was looked at is not
            // followed, and a link is opened at its target's path, reached
            // through no link at all.
            const std::string realFolder = subReal.substr(0, subReal.size() - 1);
            // `dirFd` must still be open here, which is why closedir waits until all subfolders
            // are done; each level being read keeps one descriptor open.
            const int subFd = bLink ? OpenBeneath(nRootFd, realFolder, true)
                                    : ::openat(dirFd, name.c_str(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (subFd < 0) {
                // Marks the subfolder and not its parent: the parent's names are known, only what
                // lies below this one is not.
                NotRead(tree, sub, TranslateWith("无法打开文件夹 %1：%2", {sub, ErrorText(errno)}));
                continue;
            }
            // `subFd` now belongs to the call, so it is not closed here.
            Read(subFd, path + name + "/", sub, subReal, depth + 1);
        }
        arrAncestors.pop_back();
        ::closedir(dir);
    }
};

} // namespace

bool ReadLocalTree(const std::string& root, LocalTree& tree, std::string& error,
                   const LocalTreeFilter& filter) {
    tree = LocalTree{};
    char real[PATH_MAX];
    if (!::realpath(root.c_str(), real)) {
        error = ErrorText(errno);
        return false;
    }
    // Opens the resolved path, and O_DIRECTORY makes a root that is a file fail with ENOTDIR.
    const int fd = ::open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    // Read closes the descriptor it is given, while nRootFd has to outlast it, so each gets its
    // own. F_DUPFD_CLOEXEC sets close-on-exec on the copy, which dup would not.
    const int rootFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (rootFd < 0) {
        error = ErrorText(errno);
        ::close(fd);
        return false;
    }
    tree.strRoot = real;
    Reader reader{tree, filter, real, rootFd, {}};
    std::string path = real;
    // Only the root "/" already ends in a slash.
    if (path.back() != '/')
        path += '/';
    // Takes over `fd`; only `rootFd` is left to close here.
    reader.Read(fd, path, "", "", 0);
    ::close(rootFd);
    return true;
}

#endif
