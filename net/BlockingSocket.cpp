/*
 * Puts time limits and a cross-thread abort around socket calls that report "would block" instead
 * of waiting. Transfers try the system call first and wait through WaitReady only when it cannot
 * go on, then try again. Each wait also watches the read end of the wake pair, so Abort can end it
 * from another thread; the flag m_bAborted then turns the wake-up into an exception. A connection
 * goes through Create, Connect, transfers and Close, and only Create clears an earlier abort.
 */
#include "net/BlockingSocket.h"

#include "net/BlockingSocketException.h"

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A wait broken off for a signal goes on with the time that is left.
int WaitRetrying(sockapi::Handle socket, sockapi::Ready what, sockapi::Handle wake, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int r = sockapi::Wait(socket, what, wake, timeoutMs);
        if (r >= 0 || !sockapi::IsInterrupted(sockapi::LastError()))
            return r;
        // A time-out of 0 or less is passed on unchanged. The time left is rounded up, so 0.4 ms
        // becomes a wait of 1 ms and not a poll of 0.
        if (timeoutMs > 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past gives 0, a single look without waiting; a far one is cut to what an
    // int holds.
    return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

} // namespace

CBlockingSocket::CBlockingSocket() {
    // The abort wakes every wait through this pair, whatever state the connection is in.
    sockapi::OpenWakePair(m_abortWake);
}

// A failure to close is ignored here, since a destructor must not throw.
CBlockingSocket::~CBlockingSocket() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_hSock != kNoSocket)
        sockapi::CloseSocket(m_hSock);
    sockapi::CloseWakePair(m_abortWake);
}

void CBlockingSocket::Create(int type) {
    sockapi::Handle fd = sockapi::OpenSocket(type);
    if (fd == kNoSocket)
        throw CBlockingSocketException("Create");
    // Every write is a whole request or a large piece: none should wait for an
    // acknowledgement of the one before.
    sockapi::SetNoDelay(fd);
    // Flag and wake pair are reset under the lock Abort takes, so an abort falls wholly before
    // this reset and is cleared, or wholly after it and holds. The old handle is overwritten, not
    // closed: call Close first.
    std::lock_guard<std::mutex> lock(m_csSocket);
    m_hSock = fd;
    m_bAborted = false;
    sockapi::DrainWake(m_abortWake);
}

void CBlockingSocket::Close() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_hSock == kNoSocket)
        return;
    // The handle is released even when closing reports a failure, so it is
    // never handed to close a second time.
    sockapi::Handle fd = m_hSock;
    // Cleared before the result is checked, so the object counts as closed even when the exception
    // leaves.
    m_hSock = kNoSocket;
    if (sockapi::CloseSocket(fd) != 0)
        throw CBlockingSocketException("Close");
}

void CBlockingSocket::Abort() {
    // The lock keeps Close from releasing the handle between the test and the shutdown, when the
    // system could already have given its number to another socket.
    std::lock_guard<std::mutex> lock(m_csSocket);
    // Set before the shutdown and the wake, so a thread roused by either one finds the flag. The
    // handle stays open; closing it is left to Close.
    m_bAborted = true;
    if (m_hSock != kNoSocket)
        ::shutdown(m_hSock, sockapi::kShutdownBoth);
    sockapi::Wake(m_abortWake);
}

bool CBlockingSocket::Pause(std::chrono::milliseconds duration) {
    if (m_bAborted)
        return false;
    // The flag is read again afterwards, because an abort may come during the pause.
    return m_pClock->Pause(duration, m_abortWake.read) && !m_bAborted;
}

void CBlockingSocket::ThrowIfAborted(const char* text) const {
    if (m_bAborted)
        throw CBlockingSocketException(text, sockapi::kAborted);
}

bool CBlockingSocket::WaitReady(Wait what, int timeoutMs, const char* abortText) {
    // Readiness, a wake-up and an error all come back nonzero; the flag, checked next, tells an
    // abort from the others.
    int r = WaitRetrying(m_hSock,
                         what == Wait::Readable ? sockapi::Ready::Readable : sockapi::Ready::Writable,
                         m_abortWake.read, timeoutMs);
    ThrowIfAborted(abortText);
    // A failed wait goes on to the transfer, which reports the failure.
    return r != 0;
}

void CBlockingSocket::Connect(const sockaddr_in& address, int secs) {
    ThrowIfAborted("Connect Failed");
    if (::connect(m_hSock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return;
    if (!sockapi::IsConnectPending(sockapi::LastError()))
        throw CBlockingSocketException("Connect Failed");
    // A negative time-out is passed on as -1, so no limit is set here and the system's own one
    // decides.
    if (!WaitReady(Wait::Writable, secs < 0 ? -1 : secs * 1000, "Connect Failed"))
        throw CBlockingSocketException("Connect Failed", sockapi::kTimedOut);
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for a connection,
    // otherwise the error to report.
    int error = 0;
    sockapi::Length length = sizeof error;
    if (::getsockopt(m_hSock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        throw CBlockingSocketException("Connect Failed");
    if (error != 0)
        throw CBlockingSocketException("Connect Failed", error);
}

int CBlockingSocket::Send(const char* data, int count, int secs) {
    for (;;) {
        // SendNow gives 0 only for a full buffer (or nothing to send).
        int n = SendNow(data, count);
        // May return fewer bytes than asked for; SendAll loops for the rest. An empty send returns
        // at once, as its 0 would otherwise be taken for a full buffer.
        if (n > 0 || count == 0)
            return n;
        if (!WaitReady(Wait::Writable, secs * 1000, "Send Failed"))
            throw CBlockingSocketException("Send timeout", 0);
    }
}

int64_t CBlockingSocket::SendAll(const char* data, int64_t count, int secs) {
    int64_t total = 0;
    do {
        int64_t left = count - total;
        // Send counts in int, so a piece is at most 1 << 30 bytes. The time-out applies to each
        // wait, not to the whole transfer.
        int piece = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        total += Send(data + total, piece, secs);
    } while (total < count);
    return total;
}

int CBlockingSocket::Receive(char* buffer, int size, int secs) {
    return ReceiveMs(buffer, size, secs * 1000);
}

int CBlockingSocket::Receive(char* buffer, int size, Clock::time_point deadline) {
    // With the deadline past the time-out is 0, yet data that has already arrived is still
    // returned, because ReceiveMs reads before it waits.
    return ReceiveMs(buffer, size, MillisecondsUntil(deadline));
}

int CBlockingSocket::ReceiveExactly(char* buffer, int size, Clock::time_point deadline) {
    int got = 0;
    while (got < size) {
        int n = Receive(buffer + got, size - got, deadline);
        // 0 means the peer closed; a time-out throws instead. The caller must compare the count
        // with size.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int CBlockingSocket::ReceiveMs(char* buffer, int size, int timeoutMs) {
    for (;;) {
        ThrowIfAborted("Receive Failed");
        long n = sockapi::ReceiveSome(m_hSock, buffer, size);
        if (n >= 0) {
            // The abort's shutdown reads as a close: it must fail, not end the body.
            ThrowIfAborted("Receive Failed");
            return static_cast<int>(n);
        }
        int error = sockapi::LastError();
        if (sockapi::IsInterrupted(error))
            continue;
        if (!sockapi::IsWouldBlock(error))
            throw CBlockingSocketException("Receive Failed");
        if (!WaitReady(Wait::Readable, timeoutMs, "Receive Failed"))
            throw CBlockingSocketException("Receive timeout", 0);
    }
}

int CBlockingSocket::SendNow(const char* data, int count) {
    for (;;) {
        ThrowIfAborted("Send Failed");
        long n = sockapi::SendSome(m_hSock, data, count);
        if (n >= 0)
            return static_cast<int>(n);
        int error = sockapi::LastError();
        if (sockapi::IsInterrupted(error))
            continue;
        if (sockapi::IsWouldBlock(error))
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
    if (m_hSock == kNoSocket)
        return 0;
    long queued = sockapi::UnacknowledgedBytes(m_hSock);
    // A negative count is the system's failure to tell and becomes 0, so callers that wait for 0
    // do not wait forever.
    return queued < 0 ? 0 : queued;
}

int CBlockingSocket::ReceiveBlock(std::string& text, int secs) {
    char chunk[4096];
    int total = 0;
    int count;
    do {
        count = Receive(chunk, 4096, secs);
        text.append(chunk, static_cast<size_t>(count));
        // Stops at 4096 bytes or more, or at the close. The last read may overshoot: 4095 bytes
        // followed by a full chunk make 8191. A result of 0 means the peer closed with nothing
        // left to read.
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
    // The AF_INET hint makes each result a sockaddr_in, so the copy has the right size. The first
    // address is taken, and the port is set below because the lookup was given none.
    std::memcpy(&address, result->ai_addr, sizeof address);
    ::freeaddrinfo(result);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return address;
}
