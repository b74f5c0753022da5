/*
 * Carries out the file operations of a member's site inside one folder on disk. Open settles the
 * real path of that folder first; later calls split a path into checked names, join them to the
 * root, resolve symbolic links and refuse a result outside the root. Listing, deleting, renaming
 * and starting or finishing an upload report success as an empty string and failure as a message.
 * An upload goes through Begin, Write and Commit into a temporary file beside its target, and
 * Abandon drops it.
 */
#include "tools/emulator/EmulatorSite.h"

#include "tools/emulator/EmulatorText.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

std::string SystemText(int error) {
    return std::system_category().message(error);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool RealPath(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return false;
    out = real.get();
    return true;
}

} // namespace

// Judges one path component. Refusing "." and ".." keeps a path from climbing, and the upload
// prefix is reserved so that a member cannot name a file that is still being stored.
bool CEmulatorSite::IsAllowedName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || StartsWith(name, kUploadTempPrefix))
        return false;
    for (char c : name) {
        // char may be signed; without the cast the UTF-8 bytes from 0x80 up would be negative,
        // count as control characters and be refused.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/')
            return false;
    }
    return true;
}

std::string CEmulatorSite::Open(const std::string& root) {
    std::string real;
    if (!RealPath(root, real))
        return "The site folder " + Quoted(root) + " cannot be used: " + SystemText(errno) + ".";
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The site folder " + Quoted(root) + " is not a folder.";
    // With the root "/" IsInside would look for the prefix "//", which no resolved path has.
    if (real == "/")
        return "The site folder cannot be the root of the file system.";
    m_strRoot = real;
    return {};
}

// An empty path gives no parts and means the root. One slash at the end is dropped, so "a/b/"
// gives "a" and "b", while "/a" and "a//b" fail, as both contain an empty part.
bool CEmulatorSite::Split(const std::string& path, std::vector<std::string>& parts) const {
    parts.clear();
    if (path.empty())
        return true;
    std::string body = path;
    if (body.back() == '/')
        body.pop_back();
    size_t start = 0;
    while (true) {
        size_t end = body.find('/', start);
        std::string part = body.substr(start, end == std::string::npos ? end : end - start);
        if (!IsAllowedName(part))
            return false;
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Needs a path resolved by RealPath. The added '/' keeps /srv/site2 from passing as part of
// /srv/site.
bool CEmulatorSite::IsInside(const std::string& realPath) const {
    return realPath == m_strRoot || StartsWith(realPath, m_strRoot + "/");
}

std::string CEmulatorSite::Join(const std::vector<std::string>& parts, size_t count) const {
    std::string path = m_strRoot;
    for (size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path;
}

std::string CEmulatorSite::ResolveFolder(const std::string& folder, std::string& absPath) const {
    std::vector<std::string> parts;
    if (!Split(folder, parts))
        return "The folder name " + Quoted(folder) + " is not allowed.";
    std::string real;
    // Links are resolved before the check, so a link that leads out of the site is refused, with
    // the same message as a missing folder.
    if (!RealPath(Join(parts, parts.size()), real) || !IsInside(real))
        return "The folder " + Quoted(folder) + " does not exist.";
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The folder " + Quoted(folder) + " does not exist.";
    absPath = real;
    return {};
}

std::string CEmulatorSite::List(const std::string& folder, std::vector<SiteEntry>& entries) const {
    entries.clear();
    std::string absPath;
    if (std::string error = ResolveFolder(folder, absPath); !error.empty())
        return error;
    DIR* dir = ::opendir(absPath.c_str());
    if (dir == nullptr)
        return "The folder " + Quoted(folder) + " cannot be read: " + SystemText(errno) + ".";
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || StartsWith(name, kUploadTempPrefix))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The service has only plain files and folders; links and devices are not shown.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;
        SiteEntry entry;
        entry.strName = std::move(name);
        entry.bFolder = S_ISDIR(st.st_mode);
        entry.nSize = entry.bFolder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.nModified = st.st_mtime;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const SiteEntry& a, const SiteEntry& b) {
        if (a.bFolder != b.bFolder)
            return a.bFolder;
        return a.strName < b.strName;
    });
    return {};
}

void CEmulatorSite::CollectFolders(const std::string& absPath, const std::string& relPath,
                                   std::vector<std::string>& out) const {
    DIR* dir = ::opendir(absPath.c_str());
    if (dir == nullptr)
        return;
    // Names are gathered and the directory closed before going deeper, so one handle is open at a
    // time however deep the tree is.
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        struct stat st {};
        // Links are not followed, so a link to a parent folder cannot send the walk round in a
        // circle.
        if (!IsAllowedName(name) ||
            ::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string rel = relPath + name + "/";
        // Added before its children, which gives the depth-first order FolderTree relies on: "a/",
        // "a/b/", "c/".
        out.push_back(rel);
        CollectFolders(absPath + "/" + name, rel, out);
    }
}

std::vector<std::string> CEmulatorSite::AllFolders() const {
    std::vector<std::string> folders;
    CollectFolders(m_strRoot, "", folders);
    return folders;
}

std::string CEmulatorSite::Delete(const std::string& folder, const std::string& name) const {
    std::string absFolder;
    if (std::string error = ResolveFolder(folder, absFolder); !error.empty())
        return error;
    if (!IsAllowedName(name))
        return "The name " + Quoted(name) + " is not allowed.";
    std::string path = absFolder + "/" + name;
    struct stat st {};
    // lstat sees a link itself, so a link is unlinked and its target stays.
    if (::lstat(path.c_str(), &st) != 0)
        return "There is no " + Quoted(name) + " in this folder.";
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(path.c_str()) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                return "The folder " + Quoted(name) + " is not empty; delete its files first.";
            return "The folder " + Quoted(name) + " cannot be deleted: " + SystemText(errno) + ".";
        }
    } else if (::unlink(path.c_str()) != 0) {
        return "The file " + Quoted(name) + " cannot be deleted: " + SystemText(errno) + ".";
    }
    return {};
}

std::string CEmulatorSite::Rename(const std::string& from, const std::string& to) const {
    std::vector<std::string> fromParts;
    std::vector<std::string> toParts;
    if (!Split(from, fromParts) || fromParts.empty())
        return "The name " + Quoted("/" + from) + " is not allowed.";
    if (!Split(to, toParts) || toParts.empty())
        return "The new name " + Quoted("/" + to) + " is not allowed.";
    std::string fromFolder;
    std::string toFolder;
    // Only the parents are resolved. The last name is added unresolved, so a link is renamed
    // rather than what it points to, and the new name need not exist.
    if (!RealPath(Join(fromParts, fromParts.size() - 1), fromFolder) || !IsInside(fromFolder))
        return "There is no " + Quoted("/" + from) + ".";
    if (!RealPath(Join(toParts, toParts.size() - 1), toFolder) || !IsInside(toFolder))
        return "The folder of " + Quoted("/" + to) + " does not exist.";
    struct stat st {};
    if (::stat(toFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The folder of " + Quoted("/" + to) + " does not exist.";
    std::string source = fromFolder + "/" + fromParts.back();
    std::string target = toFolder + "/" + toParts.back();
    if (::lstat(source.c_str(), &st) != 0)
        return "There is no " + Quoted("/" + from) + ".";
    // Caught here because the system reports such a move as EINVAL, which below means that
    // RENAME_NOREPLACE is not supported. The added '/' lets "a" become "ab".
    if (StartsWith(target, source + "/"))
        return "A folder cannot be moved into itself.";
    // The kernel checks for an existing target and renames in one step, so no target can appear in
    // between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0)
            error = EEXIST;
        else if (::rename(source.c_str(), target.c_str()) == 0)
            return {};
        else
            error = errno;
    }
    if (error == EEXIST)
        return Quoted("/" + to) + " exists already; nothing was changed.";
    return Quoted("/" + from) + " cannot be renamed: " + SystemText(error) + ".";
}

bool CEmulatorSite::ResolvePublicFile(const std::string& path, std::string& absPath) const {
    std::vector<std::string> parts;
    if (!Split(path, parts))
        return false;
    std::string real;
    if (!RealPath(Join(parts, parts.size()), real) || !IsInside(real))
        return false;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0)
        return false;
    // A trailing slash must agree with the kind: "a.htm" finds a file and "a.htm/" does not, while
    // "a/" looks for an index page and "a" fails if it is a folder.
    if (S_ISREG(st.st_mode) && (path.empty() || path.back() != '/')) {
        absPath = real;
        return true;
    }
    if (!S_ISDIR(st.st_mode) || (!path.empty() && path.back() != '/'))
        return false;
    for (const char* index : {"index.htm", "index.html"}) {
        std::string candidate;
        // The index page is resolved again, as it may be a link that leads out of the site.
        if (RealPath(real + "/" + index, candidate) && IsInside(candidate) &&
            ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            absPath = candidate;
            return true;
        }
    }
    return false;
}

std::string CSiteUpload::Begin(const CEmulatorSite& site, const std::string& folder,
                               const std::string& name) {
    Abandon();
    std::string absFolder;
    if (std::string error = site.ResolveFolder(folder, absFolder); !error.empty())
        return error;
    if (!CEmulatorSite::IsAllowedName(name))
        return "The file name " + Quoted(name) + " is not allowed.";
    m_strTargetPath = absFolder + "/" + name;
    struct stat st {};
    // Commit could not rename a file over a folder; asking now reports it before the body is
    // written.
    if (::lstat(m_strTargetPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "There is a folder named " + Quoted(name) + " already.";
    // A random name that is taken leads to another try, up to eight; other errors end the loop.
    // The file lies in the target folder, so that the rename in Commit stays on one file system.
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        m_strTempPath = absFolder + "/" + kUploadTempPrefix + RandomHex(12);
        m_fd = ::open(m_strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        return "The file " + Quoted(name) + " cannot be stored: " + SystemText(errno) + ".";
    m_nSize = 0;
    return {};
}

// write may take part of the data, so the loop goes on with the rest and repeats a call
// interrupted by a signal. `m_nSize` counts the bytes stored so far, even if a later write fails.
bool CSiteUpload::Write(const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        m_nSize += static_cast<uint64_t>(written);
    }
    return true;
}

std::string CSiteUpload::Commit() {
    int fd = m_fd;
    // Cleared first, so that a later Abandon does not close the same number again, which may by
    // then belong to another file.
    m_fd = -1;
    // close can report a delayed write error; in that case the rename is not tried and an existing
    // target keeps its content. The rename replaces an existing file in one step.
    if (::close(fd) != 0 || ::rename(m_strTempPath.c_str(), m_strTargetPath.c_str()) != 0) {
        int error = errno;
        ::unlink(m_strTempPath.c_str());
        m_strTempPath.clear();
        return "The file cannot be stored: " + SystemText(error) + ".";
    }
    m_strTempPath.clear();
    return {};
}

// Can be called more than once. After Commit the descriptor and the temporary path are both
// cleared, so the stored file is not touched.
void CSiteUpload::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTempPath.empty()) {
        ::unlink(m_strTempPath.c_str());
        m_strTempPath.clear();
    }
}
