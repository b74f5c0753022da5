#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"

#include <chrono>
#include <cstring>

namespace {

// Each reply is read whole, however the proxy splits it over its writes, and
// within the owner's time-out as a whole.
std::chrono::steady_clock::time_point ReplyDeadline(int secs) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(secs);
}

} // namespace

void CHttpBlockingSocket::NegotiateProxy(const sockaddr_in& proxy, const sockaddr_in& target,
                                         ProxyType nType, const std::string& user,
                                         const std::string& password) {
    // SOCKS5 sends each length as one byte, so 256 would go out as 0. The test comes before
    // Connect so that nothing is opened for credentials that cannot be sent, and SOCKS4 skips it
    // because it sends neither.
    if (nType != ProxySocks4 && (user.size() > 255 || password.size() > 255))
        throw CBlockingSocketException(
            "SOCKS5 user name and password must each be at most 255 bytes", 0);
    CBlockingSocket::Connect(proxy, m_nTimeout);
    if (nType == ProxySocks4)
        SocksFourHandshake(target);
    else
        SocksFiveHandshake(target, user, password);
}

void CHttpBlockingSocket::SocksFourHandshake(const sockaddr_in& target) {
    // The user id stays empty: the proxy user name is not sent.
    unsigned char request[9] = {0x04, 0x01};
    // Port and address are already in network byte order in sockaddr_in, so they are copied as raw
    // bytes; converting them would swap them.
    std::memcpy(request + 2, &target.sin_port, 2);
    std::memcpy(request + 4, &target.sin_addr, 4);
    request[8] = 0x00;
    SendAll(reinterpret_cast<const char*>(request), sizeof request, m_nTimeout);

    unsigned char reply[8];
    int n = ReceiveExactly(reinterpret_cast<char*>(reply), sizeof reply, ReplyDeadline(m_nTimeout));
    // 0x5A is the SOCKS4 code for a granted request.
    if (n != 8 || reply[1] != 0x5A)
        throw CBlockingSocketException("Request Failed", 0);
}

void CHttpBlockingSocket::SocksFiveHandshake(const sockaddr_in& target, const std::string& user,
                                             const std::string& password) {
    if (user.empty()) {
        const unsigned char greeting[3] = {0x05, 0x01, 0x00};
        SendAll(reinterpret_cast<const char*>(greeting), sizeof greeting, m_nTimeout);
    } else {
        const unsigned char greeting[4] = {0x05, 0x02, 0x02, 0x00};
        SendAll(reinterpret_cast<const char*>(greeting), sizeof greeting, m_nTimeout);
    }

    // Large enough for a connect reply with the longest bound address (a name of 255 bytes).
    unsigned char reply[4 + 1 + 255 + 2];
    char* const at = reinterpret_cast<char*>(reply);
    int n = ReceiveExactly(at, 2, ReplyDeadline(m_nTimeout));
    // Offered no login, a proxy that wants one accepts none of the methods.
    if (n == 2 && reply[1] == 0xFF && user.empty())
        throw CBlockingSocketException("Auth Required", 0);
    if (n != 2 || reply[1] == 0xFF)
        throw CBlockingSocketException("Connect Failed", 0);
    if (reply[1] == 0x02) {
        if (user.empty())
            throw CBlockingSocketException("Auth Failed", 0);
        std::string packet;
        packet += '\x01';
        packet += static_cast<char>(user.size());
        packet += user;
        packet += static_cast<char>(password.size());
        packet += password;
        SendAll(packet.data(), static_cast<int64_t>(packet.size()), m_nTimeout);
        n = ReceiveExactly(at, 2, ReplyDeadline(m_nTimeout));
        if (n != 2 || reply[1] != 0x00)
            throw CBlockingSocketException("Auth Failed", 0);
    } else if (reply[1] != 0x00) {
        throw CBlockingSocketException("Auth Type Unknown", 0);
    }

    unsigned char request[10] = {0x05, 0x01, 0x00, 0x01};
    std::memcpy(request + 4, &target.sin_addr, 4);
    std::memcpy(request + 8, &target.sin_port, 2);
    SendAll(reinterpret_cast<const char*>(request), sizeof request, m_nTimeout);

    // Version, code, reserved and address type, then the bound address in the
    // form its type gives (IPv4, a name with its length byte, IPv6) and the port.
    const auto deadline = ReplyDeadline(m_nTimeout);
    if (ReceiveExactly(at, 4, deadline) != 4)
        throw CBlockingSocketException("Request Failed", 0);
    int offset = 4;
    int rest;
    switch (reply[3]) {
    case 0x01:
        rest = 4 + 2;
        break;
    case 0x04:
        rest = 16 + 2;
        break;
    case 0x03:
        if (ReceiveExactly(at + offset, 1, deadline) != 1)
            throw CBlockingSocketException("Request Failed", 0);
        rest = reply[offset++] + 2;
        break;
    default:
        throw CBlockingSocketException("Request Failed", 0);
    }
    if (ReceiveExactly(at + offset, rest, deadline) != rest || reply[1] != 0x00)
        throw CBlockingSocketException("Request Failed", 0);
}
