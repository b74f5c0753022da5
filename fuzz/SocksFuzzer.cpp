// The SOCKS4 and SOCKS5 handshakes against a proxy whose replies are the input.
// Byte 0 chooses the mode: bit 0 SOCKS4, bit 1 a user name (bit 4: one of 255
// bytes), bit 2 a password, bit 3 a type number above SOCKS5's. The rest is
// what the proxy answers, all at once, before it stops sending.
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr size_t kMaxInput = 1024;
constexpr int kServerWaitMs = 5000;

struct Listener {
    int fd = -1;
    sockaddr_in address{};
};

const Listener& GetListener() {
    static const Listener listener = [] {
        Listener l;
        l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        l.address.sin_family = AF_INET;
        l.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof l.address;
        if (l.fd < 0 || ::bind(l.fd, reinterpret_cast<sockaddr*>(&l.address), length) != 0 ||
            ::listen(l.fd, 16) != 0 ||
            ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&l.address), &length) != 0)
            std::abort();
        return l;
    }();
    return listener;
}

bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kServerWaitMs) > 0;
}

// One proxy connection: the replies, a half close, then whatever the client
// sends until it closes (so that closing here never resets the connection).
void Serve(const uint8_t* replies, size_t count, std::string& received) {
    int listenFd = GetListener().fd;
    if (!WaitReadable(listenFd))
        return;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    size_t sent = 0;
    while (sent < count) {
        ssize_t n = ::send(fd, replies + sent, count - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[1024];
    while (WaitReadable(fd)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
}

bool IsHandshakeFailure(const char* text) {
    for (const char* known :
         {"Connect Failed", "Auth Required", "Auth Failed", "Auth Type Unknown", "Request Failed"})
        if (std::strcmp(text, known) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput)
        return 0;
    const uint8_t mode = data[0];
    const ProxyType type = ProxyTypeFromNumber((mode & 1)   ? ProxySocks4
                                               : (mode & 8) ? 7
                                                            : ProxySocks5);
    const std::string user = (mode & 2) ? ((mode & 16) ? std::string(255, 'u') : "user") : "";
    const std::string password = (mode & 4) ? "secret" : "";
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(8080);
    target.sin_addr.s_addr = htonl(0x7F000002);

    std::string received;
    std::thread server(Serve, data + 1, size - 1, std::ref(received));
    {
        CHttpBlockingSocket socket;
        try {
            socket.Create();
            socket.NegotiateProxy(GetListener().address, target, type, user, password);
        } catch (const CBlockingSocketException& e) {
            // Replies that end early or say no must give the handshake's own texts.
            if (!IsHandshakeFailure(e.what()))
                std::abort();
        }
    } // the socket's close ends the server's reading
    server.join();

    const auto* bytes = reinterpret_cast<const unsigned char*>(received.data());
    if (type == ProxySocks4) {
        // Always the same 9 bytes: the user name is never sent.
        const unsigned char request[9] = {0x04, 0x01, 0x1F, 0x90, 0x7F, 0x00, 0x00, 0x02, 0x00};
        if (received.size() != sizeof request || std::memcmp(bytes, request, sizeof request) != 0)
            std::abort();
    } else {
        const size_t greeting = user.empty() ? 3 : 4;
        const size_t most = greeting + (user.empty() ? 0 : 3 + user.size() + password.size()) + 10;
        if (received.size() < greeting || received.size() > most || bytes[0] != 0x05 ||
            bytes[1] != (user.empty() ? 0x01 : 0x02))
            std::abort();
        // A sub-negotiation, sent whole, carries the lengths of what follows.
        const size_t packet = 3 + user.size() + password.size();
        if (!user.empty() && received.size() > greeting && bytes[greeting] == 0x01 &&
            (received.size() < greeting + packet || bytes[greeting + 1] != user.size() ||
             bytes[greeting + 2 + user.size()] != password.size()))
            std::abort();
    }
    return 0;
}
