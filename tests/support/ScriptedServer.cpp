/*
 * Plays the server side of a TCP conversation on loopback, with a script function deciding what
 * the client meets. A background thread accepts a connection, runs the script on it and records
 * the bytes read before it takes the next one. Reads gather in one growing buffer with a mark for
 * how much was handed out, so the record keeps what the script has consumed. Waits run in short
 * slices and check a stop flag shared with the server, so its destructor can end a script that is
 * still waiting.
 */
#include "tests/support/ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// The server's sockets block: a write goes out whole.
sockapi::Handle ListeningSocket() {
    sockapi::Startup();
#ifdef _WIN32
    return ::socket(AF_INET, SOCK_STREAM, 0);
#else
    // Close-on-exec keeps a program started by the test from inheriting the socket and holding the
    // port after the server is gone.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

sockapi::Handle AcceptConnection(sockapi::Handle listener) {
#ifdef _WIN32
    return ::accept(listener, nullptr, nullptr);
#else
    // On Linux an accepted socket does not take over the listener's close-on-exec flag, so it is
    // asked for again.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// False covers both a wait that ran out and one that failed.
bool Readable(sockapi::Handle fd, int timeoutMs) {
    return sockapi::Wait(fd, sockapi::Ready::Readable, sockapi::kInvalid, timeoutMs) > 0;
}

int MillisecondsLeft(Clock::time_point deadline) {
    // The cast drops fractions, so 0.9 ms left counts as 0, and a deadline already passed gives 0
    // rather than a negative timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

CServerConnection::CServerConnection(sockapi::Handle fd, const std::atomic<bool>& stopping)
    : m_fd(fd), m_stopping(stopping) {}

CServerConnection::~CServerConnection() {
    Close();
}

// Waits for one arrival of bytes and appends it; false means close, error, timeout or server stop.
// The time limit starts afresh with each call, so callers that loop get it anew for each arrival.
// Slices of at most 100 ms let the loop notice the stop flag.
bool CServerConnection::ReadMore(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd != sockapi::kInvalid && !m_stopping) {
        int r = sockapi::Wait(m_fd, sockapi::Ready::Readable, sockapi::kInvalid,
                              std::min(100, MillisecondsLeft(deadline)));
        if (r > 0) {
            char buffer[65536];
            long n = sockapi::ReceiveSome(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_strReceived.append(buffer, static_cast<size_t>(n));
            return true;
        }
        // An interrupted wait is not a failure: the loop goes on with the time that remains.
        if (r < 0 && !sockapi::IsInterrupted(sockapi::LastError()))
            return false;
        if (MillisecondsLeft(deadline) == 0)
            return false;
    }
    return false;
}

std::string CServerConnection::ReadRequest(int timeoutMs) {
    size_t headerEnd;
    while ((headerEnd = m_strReceived.find("\r\n\r\n", m_nConsumed)) == std::string::npos)
        if (!ReadMore(timeoutMs))
            break;
    // The head never completed: hand out what did arrive and mark it consumed, so a later read
    // does not return it twice.
    if (headerEnd == std::string::npos) {
        std::string rest = m_strReceived.substr(m_nConsumed);
        m_nConsumed = m_strReceived.size();
        return rest;
    }
    // Offsets count from the start of the whole buffer. With nothing consumed, a blank line found
    // at 40 and Content-Length 5, the body starts at 44 and the request ends at 49; bytes after 49
    // stay for the next read.
    size_t bodyStart = headerEnd + 4;
    size_t bodyLength = 0;
    std::string head = m_strReceived.substr(m_nConsumed, bodyStart - m_nConsumed);
    size_t cl = head.find("Content-Length: ");
    if (cl != std::string::npos)
        bodyLength = std::stoull(head.substr(cl + 16));
    while (m_strReceived.size() < bodyStart + bodyLength)
        if (!ReadMore(timeoutMs))
            break;
    size_t end = std::min(m_strReceived.size(), bodyStart + bodyLength);
    std::string request = m_strReceived.substr(m_nConsumed, end - m_nConsumed);
    m_nConsumed = end;
    return request;
}

// Returns fewer than `count` bytes when the client closes or the wait gives up, so the caller must
// check the length.
std::string CServerConnection::ReadExactly(size_t count, int timeoutMs) {
    while (m_strReceived.size() - m_nConsumed < count)
        if (!ReadMore(timeoutMs))
            break;
    size_t n = std::min(count, m_strReceived.size() - m_nConsumed);
    std::string bytes = m_strReceived.substr(m_nConsumed, n);
    m_nConsumed += n;
    return bytes;
}

std::string CServerConnection::ReadUntilClose(int timeoutMs) {
    while (ReadMore(timeoutMs)) {
    }
    std::string rest = m_strReceived.substr(m_nConsumed);
    m_nConsumed = m_strReceived.size();
    return rest;
}

void CServerConnection::Write(const std::string& bytes) {
    size_t sent = 0;
    while (m_fd != sockapi::kInvalid && sent < bytes.size()) {
        // At most 1 MiB goes out per call, which keeps the length within the int that SendSome
        // takes. A failed send ends the write without telling the script.
        size_t piece = std::min<size_t>(bytes.size() - sent, 1 << 20);
        long n = sockapi::SendSome(m_fd, bytes.data() + sent, static_cast<int>(piece));
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void CServerConnection::StaySilent(int maxMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (m_fd != sockapi::kInvalid && !m_stopping && MillisecondsLeft(deadline) > 0) {
        if (Readable(m_fd, 50)) {
            char buffer[4096];
            long n = sockapi::ReceiveSome(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // Kept but not marked consumed: these bytes show in Received() and a later read still
            // returns them.
            m_strReceived.append(buffer, static_cast<size_t>(n));
        }
    }
}

// Never touches the socket, so a client that closes goes unnoticed; only the time limit or the
// server's stop ends the wait.
void CServerConnection::HoldUnread(int maxMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (m_fd != sockapi::kInvalid && !m_stopping && MillisecondsLeft(deadline) > 0)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(20, MillisecondsLeft(deadline))));
}

void CServerConnection::Close() {
    // Makes a second call harmless: a script may close the connection itself and the destructor
    // calls this again.
    if (m_fd != sockapi::kInvalid) {
        sockapi::CloseSocket(m_fd);
        m_fd = sockapi::kInvalid;
    }
}

CScriptedServer::CScriptedServer(Script script, int receiveBuffer) : m_script(std::move(script)) {
    m_listenFd = ListeningSocket();
#ifndef _WIN32
    // On Windows the same option would let another program take the port.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    // Set before listen, so that accepted connections inherit it with their window.
    if (receiveBuffer > 0)
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    // The port stays 0, which lets the system pick a free one; getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("scripted server: cannot listen on loopback");
    sockapi::Length length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_nPort = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket and the script at once.
    m_thread = std::thread([this] { Run(); });
}

// Keeping the bound socket open for the object's life reserves the port; without a listen call,
// connections to it are refused.
CRefusingPort::CRefusingPort() : m_fd(ListeningSocket()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("refusing port: cannot bind on loopback");
    sockapi::Length length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_nPort = ntohs(address.sin_port);
}

CRefusingPort::~CRefusingPort() {
    sockapi::CloseSocket(m_fd);
}

CScriptedServer::~CScriptedServer() {
    // The flag must be set before the join, or Run would never leave its loop. The listening
    // socket is closed only after the join, since the thread polls it until then.
    m_bStopping = true;
    m_thread.join();
    sockapi::CloseSocket(m_listenFd);
}

std::string CScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

std::vector<std::string> CScriptedServer::Requests() const {
    // A client may see the close before the script has returned: wait (bounded)
    // until every accepted connection has been recorded.
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait releases the mutex, so Run can add its record meanwhile. After 5 s the list is
    // returned as it stands, perhaps without a connection whose script is still running.
    m_recorded.wait_for(lock, std::chrono::seconds(5), [this] {
        return m_arrRequests.size() >= static_cast<size_t>(m_nAccepted.load());
    });
    return m_arrRequests;
}

void CScriptedServer::Run() {
    while (!m_bStopping) {
        // The 50 ms limit brings the loop back to the stop flag when no client comes.
        if (!Readable(m_listenFd, 50))
            continue;
        sockapi::Handle fd = AcceptConnection(m_listenFd);
        if (fd == sockapi::kInvalid)
            continue;
        // Counted before the script runs and recorded after it; Requests() waits for this gap to
        // close.
        ++m_nAccepted;
        CServerConnection connection(fd, m_bStopping);
        m_script(connection);
        std::lock_guard<std::mutex> lock(m_mutex);
        // The record is made before `connection` is destroyed, so a socket the script left open
        // closes only after its bytes are on the list.
        m_arrRequests.push_back(connection.Received());
        m_recorded.notify_all();
    }
}

// The lambda holds its own copy of the response, since it runs later on the server's thread.
// Reading the request first matters: closing a socket with unread input can reset the connection
// and lose the reply.
CScriptedServer::Script ReplyWith(std::string response) {
    return [response](CServerConnection& c) {
        c.ReadRequest();
        c.Write(response);
        c.Close();
    };
}
