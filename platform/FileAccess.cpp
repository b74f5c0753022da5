#include "platform/FileAccess.h"

#include <cerrno>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

int OpenFileForReading(const std::string& utf8Path) {
    // The narrow calls would read the path in the ANSI code page.
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(),
                                  static_cast<int>(utf8Path.size()), nullptr, 0);
    if (n <= 0 && !utf8Path.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()),
                          wide.data(), n);
    // Binary: text mode would turn the file's CR LF into LF on the way out.
    return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int64_t ReadFileAt(int fd, char* buffer, size_t count, int64_t offset) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    DWORD want = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    if (!::ReadFile(file, buffer, want, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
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
    size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // 100 ns steps since 1601.
    uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    modified.tv_sec = static_cast<time_t>(ticks / 10000000);
    modified.tv_nsec = static_cast<long>(ticks % 10000000) * 100;
    return true;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenFileForReading(const std::string& utf8Path) {
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
}

int64_t ReadFileAt(int fd, char* buffer, size_t count, int64_t offset) {
    for (;;) {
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

#endif
