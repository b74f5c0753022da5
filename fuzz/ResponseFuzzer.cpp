// A server's response, read as an exchange reads it: header lines up to the
// blank line, then the body until the server closes. The input waits whole in
// a socket whose other end is already shut, so no read can block.
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Small enough to sit whole in a local stream socket's buffer.
constexpr size_t kMaxInput = 60 * 1024;

int64_t g_nLastCount = 0;

void CheckProgress(int64_t soFar, int64_t total, void* context) {
    if (total != 1 || context != nullptr || soFar < g_nLastCount)
        std::abort();
    g_nLastCount = soFar;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // what did not fit is simply not part of this response
        sent += static_cast<size_t>(n);
    }
    ::close(fds[1]);

    CHttpBlockingSocket socket;
    socket.m_hSock = fds[0]; // closed by the socket's destructor
    socket.m_nTimeout = 1;
    int64_t headerBytes = 0;
    bool lineCut = false;
    try {
        char line[1024];
        for (;;) {
            int n = socket.ReadHeaderLine(line, sizeof line, socket.m_nTimeout);
            if (n < 1 || n > 1023 || line[n] != '\0' || (line[n - 1] != '\n' && n != 1023))
                std::abort();
            lineCut = lineCut || n == 1023;
            headerBytes += n;
            if (n == 2 && line[0] == '\r' && line[1] == '\n')
                break;
        }
    } catch (const CBlockingSocketException& e) {
        // The only way a complete response can fail here: it ends inside the headers.
        if (std::strcmp(e.what(), "ReadHeaderLine") != 0)
            std::abort();
        return 0;
    }

    g_nLastCount = 0;
    std::string body = socket.ReadResponseBody(socket.m_nTimeout, 1, &CheckProgress);
    // Every byte after the headers is counted and kept, zero bytes included.
    if (static_cast<int64_t>(body.size()) != g_nLastCount)
        std::abort();
    if (!lineCut && (headerBytes + g_nLastCount != static_cast<int64_t>(sent) ||
                     std::memcmp(body.data(), data + headerBytes, body.size()) != 0))
        std::abort();
    return 0;
}
