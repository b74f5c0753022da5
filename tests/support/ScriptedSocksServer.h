#pragma once

#include "tests/support/ScriptedServer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the server does once it has read one step of the client's handshake.
struct SocksAnswer {
    std::string strReply; // the bytes it answers (may be short, or empty)
    bool bClose = false;  // close right after the reply
    bool bSilent = false; // answer nothing and keep the connection open until the client goes
    size_t nSplitAt = 0;  // > 0: the reply goes out in two writes, split there
};

// A SOCKS4/SOCKS5 server on loopback driven by a small config, for the
// handshake bytes and the error replies. It reads each step as the protocol
// frames it, answers what it is told, and goes on the way its own answer
// implies: a granted reply opens the tunnel, where it reads one HTTP request
// and answers `strResponse`; any other answer ends the handshake, after which
// it records whatever the client still sends until it closes.
class CScriptedSocksServer {
public:
    struct Config {
        SocksAnswer greeting; // SOCKS4: the reply to the request; SOCKS5: the method choice
        SocksAnswer auth;     // the reply to the user name and password
        SocksAnswer connect;  // the reply to the SOCKS5 connect request
        std::string strResponse = "HTTP/1.0 200 OK\r\n\r\ntunnel";
    };

    // What the client sent at each step of one connection; a step it never
    // reached stays empty.
    struct Log {
        std::string strGreeting;
        std::string strAuth;
        std::string strConnect;
        std::string strRequest; // the HTTP request on the open tunnel
        std::string strRest;    // anything sent after the handshake ended without a tunnel
    };

    explicit CScriptedSocksServer(Config config);

    uint16_t Port() const { return m_server.Port(); }
    int Accepted() const { return m_server.Accepted(); }
    // One entry per finished connection, in order.
    std::vector<Log> Logs() const;
    // Waits until some connection has sent its greeting; false after `timeoutMs`.
    bool WaitForGreeting(int timeoutMs);

private:
    void Serve(CServerConnection& connection);
    // Sends the answer; false when the handshake ends there.
    static bool Answer(CServerConnection& connection, const SocksAnswer& answer);

    Config m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_greeted;
    bool m_bGreeted = false;
    std::vector<Log> m_arrLogs;
    CScriptedServer m_server; // last: its thread uses the members above
};
