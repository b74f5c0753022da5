#include "net/BlockingSocket.h"

#include "net/BlockingSocketException.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A wait that `poll` broke off for a signal goes on with the time that is left.
int PollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int r = ::poll(fds, count, timeoutMs);
        if (r >= 0 || errno != EINTR)
            return r;
        if (timeoutMs > 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

} // namespace

CBlockingSocket::CBlockingSocket() {
    // The abort wakes every wait through this pipe, whatever state the connection is in.
    if (::pipe2(m_abortPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_abortPipe[0] = m_abortPipe[1] = -1;
}

CBlockingSocket::~CBlockingSocket() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_hSock != kNoSocket)
        ::close(m_hSock);
    for (int fd : m_abortPipe)
        if (fd >= 0)
            ::close(fd);
}

void CBlockingSocket::Create(int type) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw CBlockingSocketException("Create");
    // Every write is a whole request or a large piece: none should wait for an
    // acknowledgement of the one before.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(m_csSocket);
    m_hSock = fd;
    m_bAborted = false;
    char drain[64];
    while (m_abortPipe[0] >= 0 && ::read(m_abortPipe[0], drain, sizeof drain) > 0) {
    }
}

void CBlockingSocket::Close() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_hSock == kNoSocket)
        return;
    // Linux releases the descriptor even when close reports a failure, so it
    // is never handed to close a second time.
    int fd = m_hSock;
    m_hSock = kNoSocket;
    if (::close(fd) != 0 && errno != EINTR)
        throw CBlockingSocketException("Close");
}

void CBlockingSocket::Abort() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    m_bAborted = true;
    if (m_hSock != kNoSocket)
        ::shutdown(m_hSock, SHUT_RDWR);
    if (m_abortPipe[1] >= 0) {
        char one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_abortPipe[1], &one, 1);
    }
}

bool CBlockingSocket::Pause(std::chrono::milliseconds duration) {
    if (m_bAborted)
        return false;
    return m_pClock->Pause(duration, m_abortPipe[0]) && !m_bAborted;
}

void CBlockingSocket::ThrowIfAborted(const char* text) const {
    if (m_bAborted)
        throw CBlockingSocketException(text, ECONNABORTED);
}

bool CBlockingSocket::WaitReady(Wait what, int timeoutMs, const char* abortText) {
    pollfd fds[2] = {{m_hSock, static_cast<short>(what == Wait::Readable ? POLLIN : POLLOUT), 0},
                     {m_abortPipe[0], POLLIN, 0}};
    int r = PollRetrying(fds, m_abortPipe[0] >= 0 ? 2 : 1, timeoutMs);
    ThrowIfAborted(abortText);
    // A failed wait goes on to the transfer, which reports the failure.
    return r != 0;
}

void CBlockingSocket::Connect(const sockaddr_in& address, int secs) {
    ThrowIfAborted("Connect Failed");
    if (::connect(m_hSock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return;
    if (errno != EINPROGRESS && errno != EINTR)
        throw CBlockingSocketException("Connect Failed");
    if (!WaitReady(Wait::Writable, secs < 0 ? -1 : secs * 1000, "Connect Failed"))
        throw CBlockingSocketException("Connect Failed", ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_hSock, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        throw CBlockingSocketException("Connect Failed");
    if (error != 0)
        throw CBlockingSocketException("Connect Failed", error);
}

int CBlockingSocket::Send(const char* data, int count, int secs) {
    for (;;) {
        ThrowIfAborted("Send Failed");
        ssize_t n = ::send(m_hSock, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw CBlockingSocketException("Send Failed");
        if (!WaitReady(Wait::Writable, secs * 1000, "Send Failed"))
            throw CBlockingSocketException("Send timeout", 0);
    }
}

int64_t CBlockingSocket::SendAll(const char* data, int64_t count, int secs) {
    int64_t total = 0;
    do {
        int64_t left = count - total;
        int piece = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        total += Send(data + total, piece, secs);
    } while (total < count);
    return total;
}

int CBlockingSocket::Receive(char* buffer, int size, int secs) {
    return ReceiveMs(buffer, size, secs * 1000);
}

int CBlockingSocket::Receive(char* buffer, int size, Clock::time_point deadline) {
    return ReceiveMs(buffer, size, MillisecondsUntil(deadline));
}

int CBlockingSocket::ReceiveExactly(char* buffer, int size, Clock::time_point deadline) {
    int got = 0;
    while (got < size) {
        int n = Receive(buffer + got, size - got, deadline);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int CBlockingSocket::ReceiveMs(char* buffer, int size, int timeoutMs) {
    for (;;) {
        ThrowIfAborted("Receive Failed");
        ssize_t n = ::recv(m_hSock, buffer, static_cast<size_t>(size), 0);
        if (n >= 0) {
            // The abort's shutdown reads as a close: it must fail, not end the body.
            ThrowIfAborted("Receive Failed");
            return static_cast<int>(n);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw CBlockingSocketException("Receive Failed");
        if (!WaitReady(Wait::Readable, timeoutMs, "Receive Failed"))
            throw CBlockingSocketException("Receive timeout", 0);
    }
}

int CBlockingSocket::SendNow(const char* data, int count) {
    for (;;) {
        ThrowIfAborted("Send Failed");
        ssize_t n = ::send(m_hSock, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw CBlockingSocketException("Send Failed");
    }
}

bool CBlockingSocket::WaitReadable(int timeoutMs, const char* abortText) {
    return WaitReady(Wait::Readable, timeoutMs, abortText);
}

bool CBlockingSocket::WaitWritable(int timeoutMs, const char* abortText) {
    return WaitReady(Wait::Writable, timeoutMs, abortText);
}

int64_t CBlockingSocket::UnacknowledgedBytes() const {
    int queued = 0;
    if (m_hSock == kNoSocket || ::ioctl(m_hSock, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

int CBlockingSocket::ReceiveBlock(std::string& text, int secs) {
    char chunk[4096];
    int total = 0;
    int count;
    do {
        count = Receive(chunk, 4096, secs);
        text.append(chunk, static_cast<size_t>(count));
        total += count;
    } while (count > 0 && total < 4096);
    return total;
}

sockaddr_in CBlockingSocket::GetHostByName(const char* host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr)
        throw CBlockingSocketException("GetHostByName", 0);
    sockaddr_in address{};
    std::memcpy(&address, result->ai_addr, sizeof address);
    ::freeaddrinfo(result);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return address;
}
