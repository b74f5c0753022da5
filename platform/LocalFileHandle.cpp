/*
 * Opens local files for reading and makes sure that what was opened is the file judged earlier.
 * CLocalFile owns one descriptor, and OpenJudgedFile fills it only after the path was reached
 * without a link below the root and Matches found the same identity. Windows opens the whole path
 * and then asks where the handle really lies, while elsewhere OpenBeneath walks down one folder at
 * a time. OpenLocalFile is the plainer way in, checking the kind of file but no earlier identity.
 * The checks after opening work on the open handle or descriptor, so a later swap of the name
 * can't affect them.
 */
#include "platform/LocalFileHandle.h"

#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <cerrno>
#include <utility>

CLocalFile::~CLocalFile() {
    Close();
}

// Leaves -1 behind, so the moved-from object's destructor closes nothing.
CLocalFile::CLocalFile(CLocalFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CLocalFile& CLocalFile::operator=(CLocalFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep -1.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void CLocalFile::Close() {
    if (m_fd >= 0)
        CloseFile(m_fd);
    m_fd = -1;
}

// The result owns `fd` from here on, so the caller must not close it as well.
CLocalFile CLocalFile::Adopt(int fd) {
    CLocalFile file;
    file.m_fd = fd;
    return file;
}

int64_t CLocalFile::ReadAt(char* buffer, size_t count, int64_t offset) const {
    if (m_fd < 0) {
        // Sets errno as a failed read would, so callers can report both failures alike.
        errno = EBADF;
        return -1;
    }
    return ReadFileAt(m_fd, buffer, count, offset);
}

namespace {

// The file an upload's bytes come from must still be the one that was looked at.
bool SameFile(const LocalFileIdentity& judged, const LocalFileIdentity& now) {
    // With an id of 0 only size and modification time are compared. nChangedNs is never compared,
    // so a change of that alone doesn't reject the file.
    const bool bKnown = judged.nFileId != 0; // else the final path alone tells where it lies
    return (!bKnown || (judged.nDevice == now.nDevice && judged.nFileId == now.nFileId)) &&
           judged.nSize == now.nSize && judged.nModifiedNs == now.nModifiedNs;
}

const char* ReplacedText() {
    return Translate("读取文件夹之后，这个名称下换成了别的文件，或文件被修改了");
}

const char* LinkMetText() {
    return Translate("读取文件夹之后，它或它所在的文件夹换成了链接");
}

const char* NotAFileText() {
    return Translate("它已不是普通文件");
}

// `file` is replaced only on success. On failure `opened` keeps the descriptor, and the caller's
// local closes it on return.
bool Matches(CLocalFile& opened, const JudgedLocalFile& judged, CLocalFile& file,
             std::string& why) {
    LocalFileIdentity now;
    if (!opened.Identity(now)) {
        why = TranslateWith("无法读取文件（%1）", {ErrnoText(errno)});
        return false;
    }
    if (!SameFile(judged.identity, now)) {
        why = ReplacedText();
        return false;
    }
    file = std::move(opened);
    return true;
}

} // namespace

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/WideText.h"

#include <algorithm>

// Failures are reported through errno, not the Windows error code, because Matches builds its
// message from errno.
bool CLocalFile::Identity(LocalFileIdentity& identity) const {
    HANDLE handle = m_fd < 0 ? INVALID_HANDLE_VALUE : HANDLE(::_get_osfhandle(m_fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) {
        errno = EBADF;
        return false;
    }
    identity.nDevice = info.dwVolumeSerialNumber;
    // Joins two 32-bit halves: high 1 and low 5 give 4294967301. The size below is built the same
    // way.
    identity.nFileId = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.nSize = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.nModifiedNs =
        UnixNsOfFileTime(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    identity.nChangedNs = 0;
    return true;
}

namespace {

// A handle of the name itself, never of where a reparse point there leads.
HANDLE OpenName(const std::wstring& path, bool followFinalLink, DWORD& code) {
    // Sharing all three kinds of access lets other programs write, rename or delete the file while
    // it is open here. That is why the identity has to be compared afterwards.
    HANDLE handle = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, followFinalLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Read at once, since a later system call could overwrite the error code.
    code = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return handle;
}

// Hands the handle to the C runtime, which closes it with the descriptor.
bool AdoptHandle(HANDLE handle, CLocalFile& file, std::string& why) {
    // Once this succeeds, closing the descriptor closes the handle too, so CloseHandle is called
    // only on failure.
    const int fd = ::_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        why = TranslateWith("无法打开文件（%1）", {ErrnoText(errno)});
        return false;
    }
    file = CLocalFile::Adopt(fd);
    return true;
}

// Empty when the handle is of a plain file, else why not.
std::string KindProblem(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return TranslateWith("无法读取文件（%1）", {SystemErrorText(::GetLastError())});
    // Tested before the folder bit because a junction carries both, and should be reported as a
    // link.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return LinkMetText();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return NotAFileText();
    return std::string();
}

} // namespace

// Opens the name, checks its kind, checks where it really lies, and only then compares identities.
// Until AdoptHandle is called, each early return has to close the raw handle itself.
bool OpenJudgedFile(const JudgedLocalFile& judged, CLocalFile& file, std::string& why) {
    std::wstring root, real;
    if (!Utf8ToWide(judged.strRoot, root) || !Utf8ToWide(judged.strReal, real) || real.empty()) {
        why = Translate("不是有效的路径");
        return false;
    }
    // The final path compared below is written with backslashes, so `real` must be too. Stripping
    // them from the root's end leaves exactly one at the join.
    std::replace(real.begin(), real.end(), L'/', L'\\');
    while (!root.empty() && root.back() == L'\\')
        root.pop_back();
    const std::wstring path = root + L"\\" + real;
    DWORD code = 0;
    HANDLE handle = OpenName(path, false, code);
    if (handle == INVALID_HANDLE_VALUE) {
        why = TranslateWith("无法打开文件（%1）", {SystemErrorText(code)});
        return false;
    }
    if (std::string problem = KindProblem(handle); !problem.empty()) {
        ::CloseHandle(handle);
        why = problem;
        return false;
    }
    // A junction or link in a folder on the way leads the name elsewhere:
    // the file must really lie where it was judged to.
    std::wstring buffer(32768, L'\0');
    // The result carries the "\\?\" prefix, so strRoot must be in that form for the comparison to
    // succeed.
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), 32768, FILE_NAME_NORMALIZED);
    // 0 means the call failed, and a length of 32768 or more that the buffer was too small; both
    // are refused like a mismatch. The comparison ignores case.
    if (length == 0 || length >= 32768 ||
        ::CompareStringOrdinal(buffer.data(), int(length), path.c_str(), int(path.size()), TRUE) !=
            CSTR_EQUAL) {
        ::CloseHandle(handle);
        why = LinkMetText();
        return false;
    }
    CLocalFile opened;
    if (!AdoptHandle(handle, opened, why))
        return false;
    // `opened` owns the handle by now, so a mismatch needs no explicit close.
    return Matches(opened, judged, file, why);
}

bool OpenLocalFile(const std::string& utf8Path, bool followFinalLink, CLocalFile& file,
                   std::string& why) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide)) {
        why = Translate("不是有效的路径");
        return false;
    }
    DWORD code = 0;
    HANDLE handle = OpenName(wide, followFinalLink, code);
    if (handle == INVALID_HANDLE_VALUE) {
        why = TranslateWith("无法打开文件（%1）", {SystemErrorText(code)});
        return false;
    }
    if (std::string problem = KindProblem(handle); !problem.empty()) {
        ::CloseHandle(handle);
        // Compares the text itself, to swap KindProblem's wording for one that suits a path with
        // no earlier judgement.
        why = problem == LinkMetText() ? Translate("它是一个链接，没有跟随") : problem;
        return false;
    }
    return AdoptHandle(handle, file, why);
}

#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CLocalFile::Identity(LocalFileIdentity& identity) const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    identity.nDevice = uint64_t(st.st_dev);
    identity.nFileId = uint64_t(st.st_ino);
    identity.nSize = uint64_t(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    identity.nModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.nChangedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

namespace {

// Opens `name` in `dirFd` for reading as a regular file: a pipe swapped in
// must not block the open, a device must not become the terminal.
int OpenRegularAt(int dirFd, const char* name, bool followLink) {
    // O_NOFOLLOW makes a link at the last name fail with ELOOP. O_NONBLOCK matters only for the
    // open and is cleared once the file is known to be regular.
    const int fd = ::openat(
        dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (code != 0) {
        ::close(fd);
        // Set after the close, which could have changed errno.
        errno = code;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A null `linkText` means links were followed, so ELOOP then gets the system's own sentence.
std::string OpenProblem(int code, const char* linkText) {
    switch (code) {
    case ELOOP:
        if (linkText)
            return linkText;
        break;
    case EISDIR:
    case EINVAL:
    case ENOTDIR:
        return NotAFileText();
    default:
        break;
    }
    return TranslateWith("无法打开文件（%1）", {ErrnoText(code)});
}

} // namespace

// Walks `relative` one name at a time, each opened inside the folder before it. For "a/b.txt" it
// opens "a" under rootFd, then "b.txt" under "a", and closes "a". The caller owns the result and
// keeps rootFd.
int OpenBeneath(int rootFd, const std::string& relative, bool bFolder) {
    if (relative.empty()) {
        if (!bFolder) {
            errno = EISDIR;
            return -1;
        }
        return ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    int at = rootFd;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const bool bLast = slash == std::string::npos;
        const std::string name = relative.substr(start, bLast ? std::string::npos : slash - start);
        int next = -1;
        // ".." would climb out of the root, and an empty name comes from a leading, doubled or
        // trailing "/". `next` stays -1, so the walk ends below with EINVAL.
        if (name.empty() || name == "." || name == "..")
            errno = EINVAL;
        else if (bLast && !bFolder)
            next = OpenRegularAt(at, name.c_str(), false);
        else
            next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept before fstatat and close, either of which may overwrite errno.
        int code = errno;
        // A link where a folder is wanted fails as "not a folder": say it is a link.
        struct stat st;
        if (next < 0 && code == ENOTDIR && !name.empty() &&
            ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            code = ELOOP;
        // Only folders opened by this walk are closed; rootFd belongs to the caller.
        if (at != rootFd)
            ::close(at);
        if (next < 0) {
            errno = code;
            return -1;
        }
        if (bLast)
            return next;
        at = next;
        start = slash + 1;
    }
}

bool OpenJudgedFile(const JudgedLocalFile& judged, CLocalFile& file, std::string& why) {
    // A link at the root itself is followed; only the names below it are refused as links.
    const int root = ::open(judged.strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        why = TranslateWith("无法打开所选文件夹（%1）", {ErrnoText(errno)});
        return false;
    }
    const int fd = OpenBeneath(root, judged.strReal, false);
    // Saved before closing the root, so the message tells why the walk failed.
    const int code = errno;
    ::close(root);
    if (fd < 0) {
        why = OpenProblem(code, LinkMetText());
        return false;
    }
    CLocalFile opened = CLocalFile::Adopt(fd);
    return Matches(opened, judged, file, why);
}

bool OpenLocalFile(const std::string& utf8Path, bool followFinalLink, CLocalFile& file,
                   std::string& why) {
    // A relative path starts at the current folder. Links in folders on the way are followed,
    // since followFinalLink governs the last name alone.
    const int fd = OpenRegularAt(AT_FDCWD, utf8Path.c_str(), followFinalLink);
    if (fd < 0) {
        const int code = errno;
        why = OpenProblem(code, followFinalLink ? nullptr : Translate("它是一个链接，没有跟随"));
        return false;
    }
    file = CLocalFile::Adopt(fd);
    return true;
}

#endif
