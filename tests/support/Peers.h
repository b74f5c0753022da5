#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The real proxies from Debian that the transport is tested against.
enum class PeerKind {
    Dante,          // SOCKS4 and SOCKS5, no authentication
    DanteUser,      // SOCKS5 with user name and password (a system user)
    Microsocks,     // SOCKS5, no authentication
    MicrosocksUser, // SOCKS5 with user name and password
    Tinyproxy,      // HTTP proxy
    TinyproxyAuth,  // HTTP proxy with Basic auth
    Squid,          // HTTP proxy
    SquidAuth,      // HTTP proxy with Basic auth
};

inline constexpr PeerKind kAllPeerKinds[] = {
    PeerKind::Dante,     PeerKind::DanteUser,     PeerKind::Microsocks, PeerKind::MicrosocksUser,
    PeerKind::Tinyproxy, PeerKind::TinyproxyAuth, PeerKind::Squid,      PeerKind::SquidAuth,
};

// The environment variable through which a test program that cannot start
// the peers itself (a Windows one under Wine) learns a peer started for it:
// "PORT USER PASSWORD", the last two empty for the kinds without authentication.
inline const char* PeerEnvironmentName(PeerKind kind) {
    static const char* const names[] = {
        "SITEDOCK_PEER_DANTE",     "SITEDOCK_PEER_DANTE_USER",     "SITEDOCK_PEER_MICROSOCKS",
        "SITEDOCK_PEER_MICROSOCKS_USER", "SITEDOCK_PEER_TINYPROXY", "SITEDOCK_PEER_TINYPROXY_AUTH",
        "SITEDOCK_PEER_SQUID",     "SITEDOCK_PEER_SQUID_AUTH",
    };
    return names[static_cast<int>(kind)];
}

// One peer program on a free port of 127.0.0.1, forwarding to loopback
// destinations only. Its config and log live in a temporary folder of its own,
// removed with it. Stopped by its process id when destroyed.
class CPeer {
public:
    // Empty when the peer can run here; otherwise why not (the Debian package
    // to install, or that root is needed).
    static std::string Unavailable(PeerKind kind);
    static const char* Name(PeerKind kind);

    // Starts the peer and waits until it accepts connections. Throws
    // std::runtime_error naming the peer and holding its log when it does not
    // come up.
    explicit CPeer(PeerKind kind);
    ~CPeer();
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    uint16_t Port() const { return m_nPort; }
    // The credentials the peer accepts; empty for the kinds without authentication.
    const std::string& User() const { return m_strUser; }
    const std::string& Password() const { return m_strPassword; }
    // Everything the peer logged or printed so far.
    std::string Log() const;
    // Asks it to stop without waiting, so that several stop together
    // (squid takes over a second); the destructor then waits.
    void BeginStop();

private:
    void WriteConfig();
    std::string StartFailure(const std::string& why) const;
    void Stop();

    PeerKind m_kind;
    std::string m_strFolder;
    uint16_t m_nPort = 0;
    pid_t m_pid = -1;
    bool m_bStopping = false;
    std::string m_strUser;
    std::string m_strPassword;
};

// Peers started on first use and kept until Clear(), so that the cases of a
// run share one of each, and a filtered run starts only what it needs.
class CPeerPool {
public:
    struct Entry {
        CPeer* pPeer = nullptr;
        std::string strSkip;    // the peer cannot run here: skip, saying why
        std::string strFailure; // the peer did not come up: fail, saying why
    };
    const Entry& Get(PeerKind kind);
    void Clear();

private:
    std::map<PeerKind, Entry> m_entries;
    std::map<PeerKind, std::unique_ptr<CPeer>> m_peers;
};

// A port of 127.0.0.1 that nothing listened on a moment ago.
uint16_t FreeLoopbackPort();

// A system user for the proxies that check system accounts, made once per
// process (as root only) and deleted at exit.
class CThrowawayUser {
public:
    // The user, or null with `error` set when it cannot be made.
    static const CThrowawayUser* Get(std::string& error);
    ~CThrowawayUser();

    const std::string& Name() const { return m_strName; }
    const std::string& Password() const { return m_strPassword; }

private:
    CThrowawayUser() = default;
    std::string m_strName;
    std::string m_strPassword;
};
