// ParseUrl on any text: the host is upper-case host characters only, at most
// 255 of them, the path is the URL's own tail in its own case, and the port is
// 80 unless the host part names one.
#include "net/HttpBlockingSocket.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string host, path;
    int port = -1;
    CHttpBlockingSocket::ParseUrl(url, host, path, port);

    if (host.size() > 255)
        std::abort();
    for (char c : host)
        if (!(std::isupper(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
            std::abort();
    if (path.size() > url.size() || url.compare(url.size() - path.size(), path.size(), path) != 0)
        std::abort();
    // What lies between the scheme and the path is the host part; its first
    // ':' (if any) starts the port.
    const std::string head = url.substr(0, url.size() - path.size());
    size_t colon = head.find(':');
    size_t start = colon == std::string::npos ? 0 : colon + 1;
    if (head.compare(start, 2, "//") == 0)
        start += 2;
    const std::string hostPart = head.substr(start);
    if (!path.empty() && (std::isalnum(static_cast<unsigned char>(path[0])) || path[0] == '-' ||
                          path[0] == '.' || path[0] == ':'))
        std::abort(); // the host part ends at the first other character
    size_t portColon = hostPart.find(':');
    if (portColon == std::string::npos || portColon > 255) {
        if (port != 80 && portColon == std::string::npos)
            std::abort();
    } else if (port < 0 || port > 0xFFFFF) {
        std::abort();
    }
    return 0;
}
