#include "net/SocketApi.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32

#include <mutex>

namespace sockapi {

bool Startup() {
    // A function-local static is initialised once even when several threads arrive together, so
    // WSAStartup runs a single time and later calls return its stored result.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int LastError() {
    return ::WSAGetLastError();
}

bool IsInterrupted(int error) {
    return error == WSAEINTR;
}

bool IsWouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}

bool IsConnectPending(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

std::string ErrorText(int error) {
    wchar_t* text = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text != nullptr) {
        // The system's texts end in CR LF, and a few break their lines inside.
        while (length > 0 &&
               (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
            --length;
        for (DWORD i = 0; i < length; ++i)
            if (text[i] == L'\r' || text[i] == L'\n')
                text[i] = L' ';
        int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
        result.resize(static_cast<size_t>(bytes));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes,
                              nullptr, nullptr);
    }
    if (text != nullptr)
        ::LocalFree(text);
    if (result.empty())
        result = "error " + std::to_string(error);
    return result;
}

Handle OpenSocket(int type) {
    Startup();
    Handle s = ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return s;
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // closesocket may overwrite the thread's error number, so the reason for the failure is
        // kept and put back for the caller's LastError.
        int error = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return s;
}

int CloseSocket(Handle socket) {
    return ::closesocket(socket) == 0 ? 0 : -1;
}

long SendSome(Handle socket, const char* data, int count) {
    return ::send(socket, data, count, kSendFlags);
}

long ReceiveSome(Handle socket, char* buffer, int size) {
    return ::recv(socket, buffer, size, 0);
}

void SetNoDelay(Handle socket) {
    BOOL one = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

long UnacknowledgedBytes(Handle) {
    // Winsock has no count of the send queue's unacknowledged bytes.
    return -1;
}

// select rather than WSAPoll: WSAPoll on older Windows never reports a
// refused connection, and the connect wait has no time-out.
int Wait(Handle socket, Ready what, Handle wake, int timeoutMs) {
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    if (socket != INVALID_SOCKET) {
        if (what == Ready::Readable) {
            FD_SET(socket, &readSet);
        } else {
            FD_SET(socket, &writeSet);
            // Winsock reports a refused connection in the error set and not as writable; without
            // this a connect wait would run to its time-out. Ready therefore also covers failure.
            FD_SET(socket, &errorSet); // a failed connect shows here
        }
    }
    if (wake != INVALID_SOCKET)
        FD_SET(wake, &readSet);
    if (readSet.fd_count + writeSet.fd_count == 0) {
        // select with no socket at all fails at once; sleep out the time instead.
        ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    // select takes seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A negative
    // time-out passes a null pointer below instead, which means no limit.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = ::select(0, &readSet, &writeSet, &errorSet, timeoutMs < 0 ? nullptr : &limit);
    return r == SOCKET_ERROR ? -1 : r;
}

bool OpenWakePair(WakePair& pair) {
    Startup();
    // Windows has no pipe that select can wait on: a loopback connection
    // stands in for one.
    Handle listener = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one. getsockname then writes it into address,
    // which the connect below uses.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    Handle writer = INVALID_SOCKET, reader = INVALID_SOCKET;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::listen(listener, 1) == 0) {
        // The sockets are still blocking here, so connect and accept can run one after the other
        // on this thread: the listener's backlog completes the connection before accept is called.
        writer = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (writer != INVALID_SOCKET &&
            ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            reader = ::accept(listener, nullptr, nullptr);
    }
    ::closesocket(listener);
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET)
            ::closesocket(writer);
        return false;
    }
    // The read end must not block, or DrainWake would hang once the pair is empty; the write end
    // must not, so that Wake cannot stall its thread.
    u_long nonBlocking = 1;
    ::ioctlsocket(reader, FIONBIO, &nonBlocking);
    ::ioctlsocket(writer, FIONBIO, &nonBlocking);
    BOOL noDelay = TRUE;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
    pair.read = reader;
    pair.write = writer;
    return true;
}

void CloseWakePair(WakePair& pair) {
    // Resetting each handle makes a second close harmless and turns later Wake and DrainWake calls
    // on this pair into no-ops.
    for (Handle* h : {&pair.read, &pair.write}) {
        if (*h != INVALID_SOCKET)
            ::closesocket(*h);
        *h = INVALID_SOCKET;
    }
}

void Wake(const WakePair& pair) {
    if (pair.write != INVALID_SOCKET) {
        char one = 1;
        ::send(pair.write, &one, 1, 0);
    }
}

void DrainWake(const WakePair& pair) {
    char drain[64];
    // Ends when recv finds nothing more and fails with "would block", so several wake-ups are
    // cleared in one call.
    while (pair.read != INVALID_SOCKET && ::recv(pair.read, drain, sizeof drain, 0) > 0) {
    }
}

} // namespace sockapi

#else

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sockapi {

bool Startup() {
    return true;
}

int LastError() {
    return errno;
}

bool IsInterrupted(int error) {
    return error == EINTR;
}

bool IsWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool IsConnectPending(int error) {
    // A connect interrupted by a signal carries on in the background, so EINTR counts as pending
    // here and is to be waited for, not retried.
    return error == EINPROGRESS || error == EINTR;
}

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

Handle OpenSocket(int type) {
    // Setting both flags at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int CloseSocket(Handle socket) {
    // Linux releases the descriptor even when close reports an interruption.
    return ::close(socket) != 0 && errno != EINTR ? -1 : 0;
}

long SendSome(Handle socket, const char* data, int count) {
    return ::send(socket, data, static_cast<size_t>(count), kSendFlags);
}

long ReceiveSome(Handle socket, char* buffer, int size) {
    return ::recv(socket, buffer, static_cast<size_t>(size), 0);
}

void SetNoDelay(Handle socket) {
    int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

long UnacknowledgedBytes(Handle socket) {
    int queued = 0;
    // SIOCOUTQ counts what is still in the send queue, so bytes not yet sent are included with
    // those awaiting acknowledgement.
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    return queued;
}

int Wait(Handle socket, Ready what, Handle wake, int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (socket != kInvalid)
        fds[count++] = {socket, static_cast<short>(what == Ready::Readable ? POLLIN : POLLOUT), 0};
    if (wake != kInvalid)
        fds[count++] = {wake, POLLIN, 0};
    // poll also returns for errors and hang-ups that were not asked for, so a failed connect ends
    // the wait as ready. With no handles it just sleeps for the time-out.
    return ::poll(fds, count, timeoutMs);
}

bool OpenWakePair(WakePair& pair) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    pair.read = fds[0];
    pair.write = fds[1];
    return true;
}

void CloseWakePair(WakePair& pair) {
    for (Handle* h : {&pair.read, &pair.write}) {
        if (*h != kInvalid)
            ::close(*h);
        *h = kInvalid;
    }
}

void Wake(const WakePair& pair) {
    if (pair.write != kInvalid) {
        char one = 1;
        // The result can be ignored when the pipe is full: the bytes already in it keep the read
        // end readable, so the waiter wakes anyway.
        [[maybe_unused]] ssize_t n = ::write(pair.write, &one, 1);
    }
}

void DrainWake(const WakePair& pair) {
    char drain[64];
    // The pipe is non-blocking, so an empty one makes read fail and ends the loop.
    while (pair.read != kInvalid && ::read(pair.read, drain, sizeof drain) > 0) {
    }
}

} // namespace sockapi

#endif
