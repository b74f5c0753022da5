/*
 * Accepts HTTP uploads on the loopback interface, counts their body bytes and drops them. The
 * constructor starts AcceptLoop, which gives each connection a thread running Serve; Serve queues
 * a Request in m_finished under m_mutex and signals m_done, and WaitRequest or TakeUpload takes it
 * out. The threads watch the read end of m_stopPipe beside their sockets. The destructor writes
 * one byte there that nobody reads, so the pipe stays readable and ends every wait.
 */
#include "bench/support/DiscardSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <strings.h>

namespace {

// Loose bounds: a stalled client must not keep a benchmark waiting for ever.
constexpr int kIdleMs = 30000;
constexpr size_t kBufferSize = 1 << 20;

// True when fd has data, an end of stream or an error for the next call to report. False on a
// timeout, a failed poll or a stop, and the stop wins when both are ready. A timeout of -1 waits
// without limit; an interrupted poll starts the full timeout again.
bool WaitReadable(int fd, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (fds[1].revents & POLLIN) == 0;
    }
}

void WriteAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes. MSG_NOSIGNAL turns a vanished client into an error
        // return; otherwise SIGPIPE could end the whole benchmark.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

int64_t ContentLength(const std::string& headers) {
    // Starting at the first line break skips the request line. Header names are matched in any
    // case, and strtoll passes over the space and stops at the line's end: "content-length: 42"
    // gives 42.
    for (size_t at = headers.find("\r\n"); at != std::string::npos;
         at = headers.find("\r\n", at + 2)) {
        const char* line = headers.c_str() + at + 2;
        if (::strncasecmp(line, "Content-Length:", 15) == 0)
            return std::strtoll(line + 15, nullptr, 10);
    }
    return -1;
}

// The answer carries no length: in HTTP/1.0 the closing of the connection marks its end, so Serve
// must close after sending it.
const char kAnswer[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                       "<html><head><title>Upload Complete</title></head>"
                       "<body><h2>Upload Complete</h2></body></html>\r\n";

} // namespace

CDiscardSink::CDiscardSink() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one and getsockname reads it back; several
    // sinks can run at once.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot start the sink on 127.0.0.1: ") +
                                 std::strerror(errno));
    m_nPort = ntohs(address.sin_port);
    // Started last: AcceptLoop needs the listening socket, the pipe, and members declared after
    // m_acceptThread.
    m_acceptThread = std::thread(&CDiscardSink::AcceptLoop, this);
}

CDiscardSink::~CDiscardSink() {
    char one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_stopPipe[1], &one, 1);
    // The accept thread goes first, as it alone adds to m_connections; after this join the list
    // can be walked without the lock. The descriptors are closed once no thread uses them.
    m_acceptThread.join();
    for (std::thread& connection : m_connections)
        connection.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

std::string CDiscardSink::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

bool CDiscardSink::WaitRequest(Request& request, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a request that finished before this call as well as spurious wake-ups.
    if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_finished.empty(); }))
        return false;
    request = std::move(m_finished.front());
    m_finished.pop_front();
    return true;
}

CDiscardSink::Request CDiscardSink::TakeUpload(const std::string& who, int timeoutMs) {
    Request request;
    if (!WaitRequest(request, timeoutMs))
        throw std::runtime_error(who + ": the sink saw no finished request");
    // A request without a length fails here too: its nContentLength is -1, which no byte count
    // equals.
    if (!request.bAnswered || request.nBodyBytes != request.nContentLength)
        throw std::runtime_error(who + ": the sink received " + std::to_string(request.nBodyBytes) +
                                 " of " + std::to_string(request.nContentLength) + " body bytes");
    return request;
}

void CDiscardSink::AcceptLoop() {
    while (WaitReadable(m_listenFd, m_stopPipe[0], -1)) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Finished threads stay in the list until the destructor joins them.
        m_connections.emplace_back(&CDiscardSink::Serve, this, fd);
    }
}

void CDiscardSink::Serve(int fd) {
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    Request request;
    std::string head;
    size_t headEnd = std::string::npos;
    int64_t body = 0;
    bool closed = false;
    while (headEnd == std::string::npos && !closed) {
        if (!WaitReadable(fd, m_stopPipe[0], kIdleMs))
            break;
        ssize_t n = ::recv(fd, buffer.get(), kBufferSize, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the client has finished sending, a negative count an error; both end the
        // reading.
        closed = n <= 0;
        if (n > 0)
            head.append(buffer.get(), static_cast<size_t>(n));
        // The whole head is searched each time, so a blank line split between two reads is still
        // found.
        headEnd = head.find("\r\n\r\n");
    }
    if (headEnd != std::string::npos) {
        request.strHeaders = head.substr(0, headEnd + 4);
        request.nContentLength = ContentLength(request.strHeaders);
        // The last read may already hold the start of the body: with 300 bytes read and the blank
        // line's break at 196, 100 are body.
        body = static_cast<int64_t>(head.size() - headEnd - 4);
        // A client that sends this header may hold its body back until it gets the interim answer.
        if (request.strHeaders.find("Expect: 100-continue") != std::string::npos)
            WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        while (!closed && (request.nContentLength < 0 || body < request.nContentLength)) {
            if (!WaitReadable(fd, m_stopPipe[0], kIdleMs))
                break;
            ssize_t n = ::recv(fd, buffer.get(), kBufferSize, 0);
            if (n < 0 && errno == EINTR)
                continue;
            closed = n <= 0;
            if (n > 0)
                body += n;
        }
        request.nBodyBytes = body;
        // Without a length only the end of the stream completes the body; with one, the count
        // does.
        if (request.nContentLength < 0 ? closed : body >= request.nContentLength) {
            WriteAll(fd, kAnswer);
            request.bAnswered = true;
        }
    }
    ::close(fd);
    // Requests cut short are queued as well, with bAnswered false, so a waiter learns of them
    // without sitting out its timeout.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished.push_back(std::move(request));
    m_done.notify_all();
}
