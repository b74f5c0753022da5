#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"

#include <cstring>

namespace {

// The handshakes keep a time-out of their own, whatever the owner's is.
constexpr int kHandshakeSecs = 30;

} // namespace

void CHttpBlockingSocket::NegotiateProxy(const sockaddr_in& proxy, const sockaddr_in& target,
                                         ProxyType nType, const std::string& user,
                                         const std::string& password) {
    if (nType != ProxySocks4 && (user.size() > 255 || password.size() > 255))
        throw CBlockingSocketException(
            "SOCKS5 user name and password must each be at most 255 bytes", 0);
    CBlockingSocket::Connect(proxy);
    if (nType == ProxySocks4)
        SocksFourHandshake(target);
    else
        SocksFiveHandshake(target, user, password);
}

void CHttpBlockingSocket::SocksFourHandshake(const sockaddr_in& target) {
    // The user id stays empty: the proxy user name is not sent.
    unsigned char request[9] = {0x04, 0x01};
    std::memcpy(request + 2, &target.sin_port, 2);
    std::memcpy(request + 4, &target.sin_addr, 4);
    request[8] = 0x00;
    Send(reinterpret_cast<const char*>(request), sizeof request, kHandshakeSecs);

    unsigned char reply[8];
    int n = Receive(reinterpret_cast<char*>(reply), sizeof reply, kHandshakeSecs);
    if (n != 8 || reply[1] != 0x5A)
        throw CBlockingSocketException("Request Failed", 0);
}

void CHttpBlockingSocket::SocksFiveHandshake(const sockaddr_in& target, const std::string& user,
                                             const std::string& password) {
    if (user.empty()) {
        const unsigned char greeting[3] = {0x05, 0x01, 0x00};
        Send(reinterpret_cast<const char*>(greeting), sizeof greeting, kHandshakeSecs);
    } else {
        const unsigned char greeting[4] = {0x05, 0x02, 0x02, 0x00};
        Send(reinterpret_cast<const char*>(greeting), sizeof greeting, kHandshakeSecs);
    }

    unsigned char reply[10];
    int n = Receive(reinterpret_cast<char*>(reply), 2, kHandshakeSecs);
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
        Send(packet.data(), static_cast<int>(packet.size()), kHandshakeSecs);
        n = Receive(reinterpret_cast<char*>(reply), 2, kHandshakeSecs);
        if (n != 2 || reply[1] != 0x00)
            throw CBlockingSocketException("Auth Failed", 0);
    } else if (reply[1] != 0x00) {
        throw CBlockingSocketException("Auth Type Unknown", 0);
    }

    unsigned char request[10] = {0x05, 0x01, 0x00, 0x01};
    std::memcpy(request + 4, &target.sin_addr, 4);
    std::memcpy(request + 8, &target.sin_port, 2);
    Send(reinterpret_cast<const char*>(request), sizeof request, kHandshakeSecs);
    n = Receive(reinterpret_cast<char*>(reply), 10, kHandshakeSecs);
    if (n != 10 || reply[1] != 0x00)
        throw CBlockingSocketException("Request Failed", 0);
}
