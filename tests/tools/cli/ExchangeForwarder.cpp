/*
 * Relays loopback connections one at a time from a background thread to a target port, noting each
 * one's first line, and kills the client process with SIGKILL at the armed exchange. Start() binds
 * the listener and launches the thread; Serve() numbers each connection and hands it to Forward(),
 * or to KillClient() when the next connection shows that the armed exchange is over. The setters
 * and getters share the target, the arming, the client's pid and the recorded lines with that
 * thread under m_mutex, and m_changed wakes a kill that is waiting for the pid.
 */
#include "tests/tools/cli/ExchangeForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// A connection that moves no byte for this long is given up: a bound, not a verdict.
constexpr int kIdleMs = 60000;

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send() may take only part of the data, hence the loop. Without MSG_NOSIGNAL, a peer that
        // has gone would raise SIGPIPE and end this process instead of giving false.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int ConnectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CExchangeForwarder::CExchangeForwarder() = default;

CExchangeForwarder::~CExchangeForwarder() {
    {
        std::lock_guard lock(m_mutex);
        // Set before the listener is shut down, so that Serve(), woken by the failing accept,
        // finds the flag and returns. The descriptor is closed only after the join, when the
        // thread can no longer use it.
        m_bStopping = true;
    }
    m_changed.notify_all();
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR); // ends the accept
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool CExchangeForwarder::Start(std::string& error) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname() reads it back for
    // HostPort().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        return false;
    }
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

std::string CExchangeForwarder::HostPort() const {
    return "127.0.0.1:" + std::to_string(m_nPort);
}

void CExchangeForwarder::Target(uint16_t port) {
    std::lock_guard lock(m_mutex);
    m_nTarget = port;
    // Numbers come from the size of this list, so the next connection is exchange 1 again.
    m_arrRequestLines.clear();
}

void CExchangeForwarder::Arm(int exchange, CrashPoint point) {
    std::lock_guard lock(m_mutex);
    m_nArmed = exchange;
    m_point = point;
    m_bKilled = false;
}

void CExchangeForwarder::SetClient(pid_t pid) {
    {
        std::lock_guard lock(m_mutex);
        m_client = pid;
    }
    m_changed.notify_all();
}

bool CExchangeForwarder::Killed() const {
    std::lock_guard lock(m_mutex);
    return m_bKilled;
}

std::vector<std::string> CExchangeForwarder::RequestLines() const {
    std::lock_guard lock(m_mutex);
    return m_arrRequestLines;
}

void CExchangeForwarder::KillClient() {
    std::unique_lock lock(m_mutex);
    // The process that connected is known once its parent has its id.
    m_changed.wait_for(lock, std::chrono::seconds(30),
                       [this] { return m_client > 0 || m_bStopping; });
    // The pid is still -1 if the wait ran out, and kill() with -1 would signal every process this
    // one may signal.
    if (m_client > 0 && ::kill(m_client, SIGKILL) == 0)
        m_bKilled = true;
}

void CExchangeForwarder::Serve() {
    // One exchange at a time: the client opens the next only after the last.
    for (;;) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            std::lock_guard lock(m_mutex);
            if (m_bStopping)
                return;
            continue;
        }
        int number = 0;
        bool bKillNow = false;
        {
            std::lock_guard lock(m_mutex);
            m_arrRequestLines.emplace_back();
            number = int(m_arrRequestLines.size());
            // The next connection is the sign that the client is done with the last answer: armed
            // at 2, the kill comes when connection 3 is accepted. That connection is recorded but
            // never forwarded.
            bKillNow = m_nArmed > 0 && m_point == CrashPoint::Answered && number == m_nArmed + 1;
        }
        if (bKillNow)
            KillClient();
        else
            Forward(client, number);
        ::close(client);
    }
}

void CExchangeForwarder::Forward(int client, int number) {
    uint16_t target = 0;
    bool bKillOnAnswer = false;
    {
        std::lock_guard lock(m_mutex);
        target = m_nTarget;
        bKillOnAnswer = m_point == CrashPoint::Sent && number == m_nArmed;
    }
    const int server = ConnectLoopback(target);
    if (server < 0)
        return;
    std::string head;
    bool bClientOpen = true;
    char buffer[65536];
    for (;;) {
        // poll() skips a negative descriptor and clears its revents, so a client that has finished
        // sending is no longer watched while the answer still flows.
        pollfd fds[2] = {{server, POLLIN, 0}, {bClientOpen ? client : -1, POLLIN, 0}};
        if (::poll(fds, 2, kIdleMs) <= 0)
            break;
        if (fds[1].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // The client's end of input is passed on as a half-close, which leaves the other
                // direction open for the answer.
                bClientOpen = false;
                ::shutdown(server, SHUT_WR);
            } else {
                // A request line may come in pieces: after "GET /a" the entry is "GET /a", and it
                // is rewritten with each read until a line end is in or head has 1024 bytes.
                if (head.find("\r\n") == std::string::npos && head.size() < 1024) {
                    head.append(buffer, size_t(n));
                    std::lock_guard lock(m_mutex);
                    m_arrRequestLines[size_t(number) - 1] = head.substr(0, head.find("\r\n"));
                }
                if (!SendAll(server, buffer, size_t(n)))
                    break;
            }
        }
        if (fds[0].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            // The first bytes of the answer trigger the kill before any of them is sent on, so the
            // client has seen nothing of it.
            if (n > 0 && bKillOnAnswer) {
                KillClient();
                break;
            }
            if (n <= 0 || !SendAll(client, buffer, size_t(n)))
                break;
        }
    }
    ::shutdown(client, SHUT_WR);
    ::close(server);
}
