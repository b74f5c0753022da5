/*
 * Gives the rest of the program one set of file operations on UTF-8 paths, with a Windows and a
 * POSIX body chosen at compile time and shared helpers built on top. Reading goes from
 * OpenFileForReading through ReadFileAt, with explicit offsets, to CloseFile; ReadWholeFile runs
 * that sequence. Writing goes from CreateNewFile through WriteToFile to FinishNewFile;
 * WriteNewFile joins these, and ReplaceFileContents writes a neighbour that way and moves it over
 * the target. Failures come back either through errno, for ErrnoText to put into words, or as a
 * finished text in an error argument.
 */
#include "platform/FileAccess.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <shlobj.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cwchar>

#include "platform/WideText.h"

namespace {

// The C library's errno says less than Windows did (a file another program
// holds open is only "permission denied"): the last failure's own code is kept
// beside the errno it gave, for ErrnoText.
struct WindowsFailure {
    int nErrno = 0;
    unsigned long nCode = 0;
};
// Per thread, as errno is, so one thread's failure can't explain another's.
thread_local WindowsFailure t_lastFailure;

// Code and errno are set together, because ErrnoText uses the code only while its errno matches
// the one asked about.
void NoteWindowsFailure(unsigned long code, int error) {
    t_lastFailure = {error, code};
    errno = error;
}

} // namespace

int OpenFileForReading(const std::string& utf8Path) {
    // The narrow calls would read the path in the ANSI code page.
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide)) {
        NoteWindowsFailure(ERROR_INVALID_NAME, EINVAL);
        return -1;
    }
    // Binary: text mode would turn the file's CR LF into LF on the way out.
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        NoteWindowsFailure(static_cast<unsigned long>(_doserrno), errno);
    return fd;
}

// Returns the bytes read, 0 at the end of the file, or -1 with errno set. The offset comes from
// the caller, not from the file position.
int64_t ReadFileAt(int fd, char* buffer, size_t count, int64_t offset) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    // The 64-bit offset travels in two halves: 5 GiB is 0x140000000, so Offset gets 0x40000000 and
    // OffsetHigh gets 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB; a caller wanting more must
    // loop, as ReadWholeFile does.
    DWORD want = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    if (!::ReadFile(file, buffer, want, &got, &at)) {
        const DWORD code = ::GetLastError();
        // With an explicit offset Windows reports the end of the file as an error; it becomes the
        // 0 that pread gives.
        if (code == ERROR_HANDLE_EOF)
            return 0;
        NoteWindowsFailure(code, EIO);
        return -1;
    }
    return got;
}

void CloseFile(int fd) {
    ::_close(fd);
}

bool ReadFileStamp(int fd, int64_t& size, timespec& modified) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file, &info)) {
        errno = EBADF;
        return false;
    }
    size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const long long ns =
        UnixNsOfFileTime(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    // One count of nanoseconds is split into the two timespec fields: 1500000000 becomes 1 s and
    // 500000000 ns.
    modified.tv_sec = static_cast<time_t>(ns / 1000000000);
    modified.tv_nsec = static_cast<long>(ns % 1000000000);
    return true;
}

namespace {

int64_t UnixNs(const FILETIME& time) {
    return UnixNsOfFileTime(time.dwHighDateTime, time.dwLowDateTime);
}

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

} // namespace

// The owner-only wish has no effect here; new folders get the default security attributes. A
// folder that is already there counts as success.
bool MakeFolderPath(const std::string& utf8Path, bool /*ownerOnly*/, std::string& error) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide) || wide.empty()) {
        error = utf8Path + "：不是有效的路径";
        return false;
    }
    // Most calls find the folder there already: one look instead of one per component.
    const DWORD existing = ::GetFileAttributesW(wide.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    // Past the drive ("C:\") or the share ("\\server\share\"): those are not made.
    size_t start = 0;
    if (wide.size() >= 2 && wide[1] == L':')
        start = 2;
    else if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
        size_t parts = 0;
        // Steps past two separators after the leading pair: for "\\srv\sh\a" start ends at 9, the
        // 'a', so neither server nor share is ever created.
        for (start = 2; start < wide.size() && parts < 2; ++start)
            if (IsSeparator(wide[start]))
                ++parts;
    }
    // i runs up to and including the size so that a last component without a separator is made
    // too. "C:\a\b" starts at 2 and creates "C:\a" at i = 4 and "C:\a\b" at i = 6.
    for (size_t i = start; i <= wide.size(); ++i) {
        if (i < wide.size() && !IsSeparator(wide[i]))
            continue;
        // Passes over the root separator, doubled ones and a trailing one, none of which ends a
        // new component.
        if (i == start || IsSeparator(wide[i - 1]))
            continue;
        const std::wstring folder = wide.substr(0, i);
        if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
            // Taken before the attributes are asked for, since that call may overwrite the last
            // error.
            const DWORD code = ::GetLastError();
            const DWORD attributes = ::GetFileAttributesW(folder.c_str());
            // A folder made in the meantime, or present all along, is fine; a file under that name
            // is a failure.
            if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            error = WideToUtf8(folder) + "：" + SystemErrorText(code);
            return false;
        }
    }
    return true;
}

// An existing target is replaced, and write-through makes the call wait until the move is on disk.
// Copying is not allowed, so a move to another volume fails.
bool MoveFileOver(const std::string& from, const std::string& to, std::string& error) {
    std::wstring wideFrom, wideTo;
    if (!Utf8ToWide(from, wideFrom) || !Utf8ToWide(to, wideTo)) {
        error = to + "：不是有效的路径";
        return false;
    }
    if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "无法写入 " + to + "：" + SystemErrorText(::GetLastError());
        return false;
    }
    return true;
}

bool MoveFileToFreeName(const std::string& from, const std::string& to, bool& bExists,
                        std::string& error) {
    bExists = false;
    std::wstring wideFrom, wideTo;
    if (!Utf8ToWide(from, wideFrom) || !Utf8ToWide(to, wideTo)) {
        error = to + "：不是有效的路径";
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any name that is there.
    if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        // Lets the caller tell a taken name, where another may be tried, from a failure that any
        // name would meet.
        bExists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = "无法写入 " + to + "：" + SystemErrorText(code);
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& utf8Path) {
    std::wstring wide;
    return Utf8ToWide(utf8Path, wide) && ::DeleteFileW(wide.c_str());
}

// Describes the entry itself, without following a link.
PathKind LookAtPath(const std::string& utf8Path) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide))
        return PathKind::Unreadable;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // Only a missing name or parent counts as Missing. CUploadRecord::ForgetAhead takes
        // Missing to mean there is nothing to forget, so a denied look must stay Unreadable.
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                            : PathKind::Unreadable;
    }
    // Tested before the folder bit, because a link to a folder carries both.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::File;
}

bool StatRegularFile(const std::string& utf8Path, uint64_t& size, int64_t& modifiedNs,
                     int64_t* changedNs) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide))
        return false;
    // Opening the file, not reading its entry, follows a link to what it names.
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    // Backup semantics let folders be opened as well, so they are turned away here. The outputs
    // are written only after this succeeds.
    const bool ok = ::GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(file);
    if (!ok)
        return false;
    size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    modifiedNs = UnixNs(info.ftLastWriteTime);
    // 0 stands for unknown, as in RecordedUpload::nChangedNs.
    if (changedNs)
        *changedNs = 0;
    return true;
}

std::string UserStateFolder() {
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return std::string();
    return WideToUtf8(path, ::wcslen(path));
}

std::string TemporaryFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    // 0 is a failure; a length above MAX_PATH is the size a larger buffer would have needed, and
    // the text was not filled in.
    if (length == 0 || length > MAX_PATH)
        return std::string();
    std::string folder = WideToUtf8(path, length);
    // Stops at three characters so that "C:\" keeps its separator; "C:" alone would mean the
    // current folder of that drive.
    while (folder.size() > 3 && IsLocalSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

std::string UserRuntimeFolder() {
    return TemporaryFolder();
}

int ThisProcessId() {
    return int(::GetCurrentProcessId());
}

bool IsProcessRunning(int pid) {
    if (pid <= 0)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Being refused access still proves that a process with this id exists.
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code
    // decides.
    const bool bRunning = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return bRunning;
}

bool MakeNewFolder(const std::string& utf8Path, bool& bExists, std::string& error) {
    bExists = false;
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide) || wide.empty()) {
        error = utf8Path + "：不是有效的路径";
        return false;
    }
    if (::CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    const DWORD code = ::GetLastError();
    bExists = code == ERROR_ALREADY_EXISTS;
    error = utf8Path + "：" + SystemErrorText(code);
    return false;
}

void KeepToOwner(const std::string& /*utf8Path*/) {}

std::string CurrentFolder() {
    // Asked with no buffer, Windows returns the size including the terminator; the second call
    // returns the length without it. A result that isn't smaller means the folder changed to a
    // longer one in between, and the answer is empty.
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring wide(length, L'\0');
    const DWORD got = length ? ::GetCurrentDirectoryW(length, wide.data()) : 0;
    return got && got < length ? WideToUtf8(wide.data(), got) : std::string();
}

std::string ErrnoText(int error) {
    // The finer Windows code is used only if it was noted with this same errno; otherwise the
    // table below gives the nearest system text.
    if (error != 0 && error == t_lastFailure.nErrno && t_lastFailure.nCode != 0)
        return SystemErrorText(t_lastFailure.nCode);
    // The system's sentences are in the user's language, the C library's in English.
    static const struct {
        int nErrno;
        DWORD nCode;
    } kCodes[] = {{ENOENT, ERROR_FILE_NOT_FOUND},
                  {EACCES, ERROR_ACCESS_DENIED},
                  {EEXIST, ERROR_FILE_EXISTS},
                  {ENOSPC, ERROR_DISK_FULL},
                  {EINVAL, ERROR_INVALID_PARAMETER},
                  {EBADF, ERROR_INVALID_HANDLE},
                  {ENOTDIR, ERROR_DIRECTORY},
                  {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                  {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                  {EROFS, ERROR_WRITE_PROTECT},
                  {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}};
    for (const auto& known : kCodes)
        if (known.nErrno == error)
            return SystemErrorText(known.nCode);
    // The narrow texts would come in the ANSI code page.
    wchar_t text[256];
    if (::_wcserror_s(text, sizeof text / sizeof text[0], error) != 0)
        return "错误 " + std::to_string(error);
    return WideToUtf8(text, ::wcslen(text));
}

// An empty result means a regular file; anything else is the reason, ready to show.
std::string RegularFileProblem(const std::string& utf8Path) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide))
        return "不是有效的路径";
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemErrorText(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    const bool bRead = ::GetFileInformationByHandle(file, &info);
    // Read before the calls below can replace it.
    const DWORD code = ::GetLastError();
    const DWORD type = ::GetFileType(file);
    ::CloseHandle(file);
    if (!bRead)
        return SystemErrorText(code);
    // A device can be opened like a file and has no folder bit, so the handle's type is checked
    // too.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || type != FILE_TYPE_DISK)
        return "不是普通文件";
    return std::string();
}

bool ReadFolderEntries(const std::string& utf8Folder, std::vector<FolderEntry>& entries) {
    std::wstring pattern;
    // An empty folder is refused, since joining it would give a bare "*.*" and list the current
    // folder.
    if (utf8Folder.empty() || !Utf8ToWide(JoinLocalPath(utf8Folder, "*.*"), pattern))
        return false;
    WIN32_FIND_DATAW found;
    // No short names: they are never shown, and leaving them out is faster.
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // Collected apart, so a failure to open leaves the caller's list as it was.
    std::vector<FolderEntry> read;
    // FindFirstFileExW has already delivered the first entry, hence the test at the end.
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
            continue;
        FolderEntry entry;
        entry.strName = WideToUtf8(found.cFileName, std::wcslen(found.cFileName));
        entry.nAttributes = found.dwFileAttributes;
        entry.bFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        entry.nSize = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.nModifiedNs = UnixNs(found.ftLastWriteTime);
        read.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    entries = std::move(read);
    return true;
}

// What Windows would read as something other than a plain name in a folder:
// another separator, a drive or stream, a device, or a name it trims.
bool IsNameTheSystemReadsOtherwise(const std::string& part) {
    // The part must not be empty, as its last character is read.
    if (part.find_first_of("\\:<>\"|?*") != std::string::npos || part.back() == '.' ||
        part.back() == ' ')
        return true;
    for (unsigned char c : part)
        if (c < 0x20)
            return true;
    // Device names hold with any extension and in any case: "nul.txt" has the stem "NUL" and is
    // caught.
    std::string stem = part.substr(0, part.find('.'));
    for (char& c : stem)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static const std::set<std::string> kDevices{"CON", "PRN", "AUX", "NUL"};
    // "com1.log" is caught through its stem "COM1"; "COM10" has five characters and "COM0" a digit
    // outside 1 to 9, so both pass.
    return kDevices.count(stem) ||
           (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
            stem[3] >= '1' && stem[3] <= '9');
}

bool AppendToFile(const std::string& utf8Path, const std::string& bytes) {
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide))
        return false;
    // Append access without general write access puts each write at the end of the file; a missing
    // file is created.
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    for (size_t written = 0; ok && written < bytes.size();) {
        DWORD n = 0;
        const DWORD piece = DWORD(std::min<size_t>(bytes.size() - written, 1u << 20));
        // A write that takes no bytes counts as failed, or the loop would never end.
        ok = ::WriteFile(file, bytes.data() + written, piece, &n, nullptr) && n > 0;
        written += n;
    }
    // CloseHandle stands first so that it runs even after a failed write.
    return ::CloseHandle(file) && ok;
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int OpenFileForReading(const std::string& utf8Path) {
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
}

int64_t ReadFileAt(int fd, char* buffer, size_t count, int64_t offset) {
    for (;;) {
        // pread leaves the file position alone; a read interrupted by a signal before any byte
        // came is repeated.
        ssize_t got = ::pread(fd, buffer, count, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

void CloseFile(int fd) {
    ::close(fd);
}

bool ReadFileStamp(int fd, int64_t& size, timespec& modified) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    size = st.st_size;
    modified = st.st_mtim;
    return true;
}

// Makes each missing component in turn, with mode 0700 or 0755 less the umask. Folders already
// there keep their mode.
bool MakeFolderPath(const std::string& utf8Path, bool ownerOnly, std::string& error) {
    std::string path = utf8Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Most calls find the folder there already: one look instead of one per component.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return true;
    // The search starts at 1 to pass a leading slash: "/a/b" makes "/a", then, with no slash left,
    // the whole "/a/b" and returns.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        // Skips the empty component of a doubled slash: "a//b" gives "a/" on the second round.
        if (!folder.empty() && folder.back() != '/' &&
            ::mkdir(folder.c_str(), ownerOnly ? 0700 : 0755) != 0) {
            struct stat st;
            // An existing name is accepted if it leads to a folder, and stat lets a link to one
            // count.
            if (errno != EEXIST || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                error = folder + "：" + std::system_category().message(errno);
                return false;
            }
        }
        if (end == std::string::npos)
            return true;
    }
}

// rename swaps the target in one step, so a reader sees the old file or the new one. Both names
// must be on the same file system.
bool MoveFileOver(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = "无法写入 " + to + "：" + std::system_category().message(errno);
        return false;
    }
    return true;
}

bool MoveFileToFreeName(const std::string& from, const std::string& to, bool& bExists,
                        std::string& error) {
    bExists = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse in the rename itself: a new link refuses
    // a name that is there just as well.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // For a moment both names lead to the file; the old one goes only after the new one is in
        // place.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    // errno comes from the link if that was tried, else from the rename.
    bExists = errno == EEXIST;
    error = "无法写入 " + to + "：" + std::system_category().message(errno);
    return false;
}

bool RemoveFile(const std::string& utf8Path) {
    return ::unlink(utf8Path.c_str()) == 0;
}

PathKind LookAtPath(const std::string& utf8Path) {
    struct stat st;
    // ENOTDIR means a parent is a file, so nothing can exist under this name. Other errors leave
    // the question open.
    if (::lstat(utf8Path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unreadable;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

bool StatRegularFile(const std::string& utf8Path, uint64_t& size, int64_t& modifiedNs,
                     int64_t* changedNs) {
    struct stat st;
    // stat follows links, so a link to a regular file passes with the size and times of its
    // target.
    if (::stat(utf8Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = uint64_t(st.st_size);
    modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Programs can set the modification time back but not the change time, which is how an edit
    // that restores the old time still shows.
    if (changedNs)
        *changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// A relative XDG_STATE_HOME is ignored, since it would depend on the current folder. Empty when
// HOME is missing too; StateFilePath then turns to the temporary folder.
std::string UserStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return state;
    if (const char* home = std::getenv("HOME"); home && home[0])
        return std::string(home) + "/.local/state";
    return std::string();
}

bool IsNameTheSystemReadsOtherwise(const std::string& /*part*/) {
    return false;
}

std::string TemporaryFolder() {
    if (const char* temp = std::getenv("TMPDIR"); temp && temp[0] == '/')
        return temp;
    return "/tmp";
}

std::string UserRuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return runtime;
    return TemporaryFolder();
}

int ThisProcessId() {
    return int(::getpid());
}

bool IsProcessRunning(int pid) {
    // Signal 0 delivers nothing and only checks the target; EPERM means it exists under another
    // user. Ids of 0 and below would address process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool MakeNewFolder(const std::string& utf8Path, bool& bExists, std::string& error) {
    // mkdir never follows a link at the name: EEXIST for anything there.
    bExists = false;
    if (::mkdir(utf8Path.c_str(), 0700) == 0)
        return true;
    bExists = errno == EEXIST;
    error = utf8Path + "：" + std::system_category().message(errno);
    return false;
}

void KeepToOwner(const std::string& utf8Path) {
    ::chmod(utf8Path.c_str(), 0600);
}

std::string CurrentFolder() {
    std::string path(256, '\0');
    // The buffer doubles from 256 bytes while getcwd finds it too small, and the search gives up
    // once it is beyond 1 MiB.
    while (!::getcwd(path.data(), path.size())) {
        if (errno != ERANGE || path.size() > (1u << 20))
            return std::string();
        path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
}

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

std::string RegularFileProblem(const std::string& utf8Path) {
    struct stat st;
    if (::stat(utf8Path.c_str(), &st) != 0)
        return ErrnoText(errno);
    return S_ISREG(st.st_mode) ? std::string() : std::string("不是普通文件");
}

bool ReadFolderEntries(const std::string& utf8Folder, std::vector<FolderEntry>& entries) {
    if (utf8Folder.empty())
        return false;
    const int dirFd = ::open(utf8Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // On success the stream owns dirFd, and closedir closes it; only on failure must it be closed
    // by hand.
    DIR* pDir = ::fdopendir(dirFd);
    if (!pDir) {
        ::close(dirFd);
        return false;
    }
    std::vector<FolderEntry> read;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
            continue;
        FolderEntry entry;
        entry.strName = pszName;
        struct stat st {};
        // The link's target is tried first, so a link to a folder is listed as a folder. A
        // dangling link falls back to its own entry, and if that fails too only the type from
        // readdir is left.
        if (::fstatat(dirFd, pszName, &st, 0) == 0 ||
            ::fstatat(dirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.bFolder = S_ISDIR(st.st_mode);
            entry.nSize = static_cast<uint64_t>(st.st_size);
            entry.nModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        } else {
            entry.bFolder = pEntry->d_type == DT_DIR;
        }
        read.push_back(std::move(entry));
    }
    ::closedir(pDir);
    entries = std::move(read);
    return true;
}

bool AppendToFile(const std::string& utf8Path, const std::string& bytes) {
    // O_APPEND moves each write to the current end of the file; a new file is readable by its
    // owner alone.
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? size_t(n) : 0;
    }
    return ::close(fd) == 0 && ok;
}

#endif

char LocalSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

bool IsLocalSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string LocalFileName(const std::string& utf8Path) {
    // i is one past the character looked at, so the cut begins after the separator: "a/b" stops at
    // i = 2 and gives "b", while "a/" gives an empty name.
    for (size_t i = utf8Path.size(); i > 0; --i)
        if (IsLocalSeparator(utf8Path[i - 1]))
            return utf8Path.substr(i);
    return utf8Path;
}

// Changes nothing on POSIX systems, where a backslash is an ordinary character in a name.
std::string NativeLocalPath(const std::string& utf8Path) {
    std::string path = utf8Path;
    for (char& c : path)
        if (IsLocalSeparator(c))
            c = LocalSeparator();
    return path;
}

std::string LocalFolderOf(const std::string& utf8Path) {
    // name is where the last component begins. "x/a" has 2 and gives "x"; "/a" has 1 and keeps the
    // "/"; a bare "a" has 0 and gives an empty folder.
    const size_t name = utf8Path.size() - LocalFileName(utf8Path).size();
    return name == 0 ? std::string() : utf8Path.substr(0, name == 1 ? 1 : name - 1);
}

bool ReadWholeFile(const std::string& utf8Path, std::string& bytes) {
    const int fd = OpenFileForReading(utf8Path);
    if (fd < 0)
        return false;
    std::string read;
    char buffer[65536];
    // Reads until a 0 comes back without asking for the size first, so a file that grows meanwhile
    // is still read to its end.
    for (int64_t offset = 0;;) {
        const int64_t got = ReadFileAt(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            // Closing may change errno, and the caller needs the read's reason.
            const int error = errno;
            CloseFile(fd);
            errno = error;
            return false;
        }
        if (got == 0)
            break;
        read.append(buffer, size_t(got));
        offset += got;
    }
    CloseFile(fd);
    bytes = std::move(read);
    return true;
}

// Only the relative part has its separators converted; the folder is used as given, and a
// separator is added only if it doesn't end in one.
std::string JoinLocalPath(const std::string& folder, const std::string& relative) {
    if (folder.empty())
        return NativeLocalPath(relative);
    if (relative.empty())
        return folder;
    const bool bEnds = IsLocalSeparator(folder.back());
    return folder + (bEnds ? "" : std::string(1, LocalSeparator())) + NativeLocalPath(relative);
}

// The bytes go to a new file in the same folder, which then replaces the target, so a failed write
// leaves the old contents whole. isReserved may be empty; otherwise it can rule out temporary
// names.
bool ReplaceFileContents(const std::string& utf8Path, const std::string& bytes, std::string& error,
                         const std::function<bool(const std::string&)>& isReserved) {
    // A name that is there (a file of the user's, a planted link) is passed over, never opened.
    constexpr int kTries = 100;
    for (int n = 0; n < kTries; ++n) {
        // Tries ".sitedock-part" first, then "-1" up to "-99" after it.
        const std::string temp =
            utf8Path + ".sitedock-part" + (n == 0 ? std::string() : "-" + std::to_string(n));
        if (isReserved && isReserved(temp))
            continue;
        bool bExists = false;
        if (!WriteNewFile(temp, bytes, bExists, error)) {
            // Only a taken name is worth another try; a full disk or missing rights would fail the
            // same way again.
            if (bExists)
                continue;
            return false;
        }
        if (!MoveFileOver(temp, utf8Path, error)) {
            RemoveFile(temp);
            return false;
        }
        return true;
    }
    error = "无法写入 " + utf8Path + "：旁边没有可用的临时文件名";
    return false;
}

namespace {

// The library's texts come in the ANSI code page on Windows.
std::string TextOf(const std::error_code& error) {
#ifdef _WIN32
    if (error.category() == std::system_category())
        return SystemErrorText(static_cast<unsigned long>(error.value()));
#endif
    if (error.category() == std::generic_category())
        return ErrnoText(error.value());
    return error.message();
}

} // namespace

FolderCheck ResolveFolder(const std::string& utf8Path, std::string& resolved, std::string& reason) {
    const std::string native = NativeLocalPath(utf8Path);
    // Going through u8string makes the library read the bytes as UTF-8, not in the system's narrow
    // encoding.
    const std::filesystem::path path(std::u8string(native.begin(), native.end()));
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        reason = TextOf(error);
        return FolderCheck::Unreadable;
    }
    if (!std::filesystem::is_directory(status))
        return FolderCheck::NotAFolder;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    // If the real path can't be worked out, the folder is still accepted under the path given.
    const std::u8string text = (error ? path : real).u8string();
    resolved = NativeLocalPath(std::string(text.begin(), text.end()));
    return FolderCheck::Folder;
}

// Only builds the path; the folder has to be made by whoever opens the file, as
// CUploadRecord::Open does.
std::string StateFilePath(const std::string& name) {
    std::string base = UserStateFolder();
    if (base.empty())
        base = TemporaryFolder();
    return JoinLocalPath(JoinLocalPath(base, "Sitedock"), name);
}

#ifdef _WIN32

int CreateNewFile(const std::string& utf8Path, bool& bExists, std::string& error) {
    bExists = false;
    std::wstring wide;
    if (!Utf8ToWide(utf8Path, wide)) {
        error = utf8Path + "：不是有效的路径";
        return -1;
    }
    // CREATE_NEW fails on any name that is there, a link included.
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        bExists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = "无法写入 " + utf8Path + "：" + SystemErrorText(code);
        return -1;
    }
    // From here the descriptor owns the handle, and closing it closes both.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    // Nothing owns the handle in this case, so it is closed here and the empty file is removed to
    // free the name.
    if (fd < 0) {
        ::CloseHandle(file);
        ::DeleteFileW(wide.c_str());
        error = "无法写入 " + utf8Path + "：" + ErrnoText(errno);
    }
    return fd;
}

bool WriteToFile(int fd, const char* data, size_t size, std::string& error) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    for (size_t done = 0; done < size;) {
        const DWORD part = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
        DWORD wrote = 0;
        if (!::WriteFile(file, data + done, part, &wrote, nullptr) || wrote == 0) {
            error = SystemErrorText(::GetLastError());
            return false;
        }
        done += wrote;
    }
    return true;
}

bool FinishNewFile(int fd, std::string& error) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // Forces the bytes to disk before the file is reported as finished. The descriptor is closed
    // either way and must not be used again.
    bool ok = ::FlushFileBuffers(file) != 0;
    if (!ok)
        error = SystemErrorText(::GetLastError());
    ::_close(fd);
    return ok;
}

bool RemoveEmptyFolder(const std::string& utf8Path) {
    std::wstring wide;
    return Utf8ToWide(utf8Path, wide) && ::RemoveDirectoryW(wide.c_str());
}

#else

int CreateNewFile(const std::string& utf8Path, bool& bExists, std::string& error) {
    bExists = false;
    // O_EXCL fails on any name that is there, a dangling link included.
    const int fd =
        ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // ELOOP is the refusal of a link at the name, which counts as taken too.
        bExists = errno == EEXIST || errno == ELOOP;
        error = "无法写入 " + utf8Path + "：" + std::system_category().message(errno);
    }
    return fd;
}

bool WriteToFile(int fd, const char* data, size_t size, std::string& error) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so EIO stands in for it.
            error = std::system_category().message(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool FinishNewFile(int fd, std::string& error) {
    bool ok = ::fsync(fd) == 0;
    // Some file systems report a failed write only at the close, so its result counts as well.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        error = std::system_category().message(errno);
    return ok;
}

bool RemoveEmptyFolder(const std::string& utf8Path) {
    return ::rmdir(utf8Path.c_str()) == 0;
}

#endif

// One way to write a new file on both systems: the one the streamed reads take.
bool WriteNewFile(const std::string& utf8Path, const std::string& bytes, bool& bExists,
                  std::string& error) {
    // On failure no file is left behind, and bExists and error are already filled in.
    const int fd = CreateNewFile(utf8Path, bExists, error);
    if (fd < 0)
        return false;
    std::string why;
    const bool bWritten = WriteToFile(fd, bytes.data(), bytes.size(), why);
    // Closed whatever the write did; a failed write's reason is the one told.
    std::string closing;
    const bool bFinished = FinishNewFile(fd, closing);
    if (bWritten && bFinished)
        return true;
    error = "无法写入 " + utf8Path + "：" + (bWritten ? closing : why);
    // The incomplete file is removed, so the name is free for the next try.
    RemoveFile(utf8Path);
    return false;
}
