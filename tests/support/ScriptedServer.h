#pragma once

#include "net/SocketApi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection of a CScriptedServer, seen from the server's side.
// Every read gives up after `timeoutMs` (default 10 s), so no test can hang.
class CServerConnection {
public:
    CServerConnection(sockapi::Handle fd, const std::atomic<bool>& stopping);
    ~CServerConnection();

    // Reads a request: up to the blank line, then Content-Length bytes of body if given.
    std::string ReadRequest(int timeoutMs = 10000);
    std::string ReadExactly(size_t count, int timeoutMs = 10000);
    // Everything until the client shuts its side or closes.
    std::string ReadUntilClose(int timeoutMs = 10000);
    void Write(const std::string& bytes);
    // Keeps the connection open, saying nothing, until the client closes or the server stops.
    // It reads what comes, so a client's sends all go through.
    void StaySilent(int maxMs = 30000);
    // Keeps the connection open and reads nothing, until the server stops: once
    // the kernel's buffers are full the client's sends stay on its side.
    void HoldUnread(int maxMs = 30000);
    void Close();
    // What this connection has read so far.
    const std::string& Received() const { return m_strReceived; }
    // For socket options a test looks at (TCP_INFO); the connection keeps it.
    int Fd() const { return m_fd; }

private:
    bool ReadMore(int timeoutMs);

    sockapi::Handle m_fd;
    const std::atomic<bool>& m_stopping;
    std::string m_strReceived;
    size_t m_nConsumed = 0;
};

// A TCP server on 127.0.0.1 (free port) that runs `script` for each accepted
// connection, one connection at a time, and records what each one received.
class CScriptedServer {
public:
    using Script = std::function<void(CServerConnection&)>;
    // `receiveBuffer` > 0 makes the kernel hold at most about that much that
    // the script has not read (SO_RCVBUF), so a client's bytes stay on its side.
    explicit CScriptedServer(Script script, int receiveBuffer = 0);
    ~CScriptedServer();
    CScriptedServer(const CScriptedServer&) = delete;
    CScriptedServer& operator=(const CScriptedServer&) = delete;

    uint16_t Port() const { return m_nPort; }
    std::string Url(const std::string& path = "/") const;
    // What every finished connection received, in order of acceptance.
    std::vector<std::string> Requests() const;
    int Accepted() const { return m_nAccepted.load(); }

private:
    void Run();

    Script m_script;
    sockapi::Handle m_listenFd = sockapi::kInvalid;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStopping{false};
    std::atomic<int> m_nAccepted{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<std::string> m_arrRequests;
    std::thread m_thread;
};

// A loopback port that refuses every connection: bound, never listening. A
// port merely left free would soon be another test's server (tests run side
// by side), and a "refused" connection would then reach it.
class CRefusingPort {
public:
    CRefusingPort();
    ~CRefusingPort();
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    uint16_t Port() const { return m_nPort; }

private:
    sockapi::Handle m_fd = sockapi::kInvalid;
    uint16_t m_nPort = 0;
};

// A script that answers every request with `response` and then closes.
CScriptedServer::Script ReplyWith(std::string response);
