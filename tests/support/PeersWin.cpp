// The Windows side of the test peers: the proxies are Linux programs, started
// by the Linux side (sitedock-test-peers) and named in the environment.
#include "tests/support/Peers.h"

#include "net/SocketApi.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

// A set variable is the whole test here. Its text is first parsed in the constructor, so a
// malformed value appears there as a thrown error instead of a reason to skip.
std::string CPeer::Unavailable(PeerKind kind) {
    if (std::getenv(PeerEnvironmentName(kind)) == nullptr)
        return std::string(PeerEnvironmentName(kind)) +
               " is not set: run the Windows tests through tests/windows/run-under-wine.sh";
    return {};
}

const char* CPeer::Name(PeerKind kind) {
    return PeerEnvironmentName(kind);
}

// Starts nothing; it only reads where the running peer is. "1080 bob pw" gives port 1080 and both
// credentials, while "1080" alone leaves user and password empty.
CPeer::CPeer(PeerKind kind) : m_kind(kind) {
    const char* value = std::getenv(PeerEnvironmentName(kind));
    if (value == nullptr)
        throw std::runtime_error(Unavailable(kind));
    std::istringstream in(value);
    unsigned port = 0;
    in >> port >> m_strUser >> m_strPassword;
    // Text that is not a number leaves port at 0, and 70000 still fits in unsigned, so both are
    // refused here before the narrowing to uint16_t.
    if (port == 0 || port > 65535)
        throw std::runtime_error(std::string(PeerEnvironmentName(kind)) + " holds no port: " + value);
    m_nPort = static_cast<uint16_t>(port);
}

// This side holds no process, so destroying the object leaves the peer running.
CPeer::~CPeer() = default;

void CPeer::BeginStop() {}

std::string CPeer::Log() const {
    return "(the peer's log is kept on the Linux side)";
}

uint16_t FreeLoopbackPort() {
    sockapi::Startup();
    sockapi::Handle fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == sockapi::kInvalid)
        throw std::runtime_error("peer: no socket: " + sockapi::ErrorText(sockapi::LastError()));
    sockaddr_in address{};
    // The port stays 0, which makes bind pick a free one; getsockname then reads back which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockapi::Length length = sizeof address;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed before the result is checked, so the failure path releases the socket too.
    sockapi::CloseSocket(fd);
    if (!ok)
        throw std::runtime_error("peer: cannot find a free loopback port");
    return ntohs(address.sin_port);
}

const CThrowawayUser* CThrowawayUser::Get(std::string& error) {
    error = "system users are made on the Linux side";
    return nullptr;
}

CThrowawayUser::~CThrowawayUser() = default;
