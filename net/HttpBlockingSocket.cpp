#include "net/HttpBlockingSocket.h"

#include "net/Base64Coder.h"
#include "net/BlockingSocketException.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The last URL of each exchange operation that completed, shared by every object.
std::mutex g_csLastUrls;
std::string g_strLastRequestUrl;
std::string g_strLastDataRequestUrl;

// Returns a copy made under the lock, so the caller can compare it after the lock is gone.
std::string LastUrl(const std::string& slot) {
    std::lock_guard<std::mutex> lock(g_csLastUrls);
    return slot;
}

void RememberUrl(std::string& slot, const std::string& url) {
    std::lock_guard<std::mutex> lock(g_csLastUrls);
    slot = url;
}

bool HasControlBytes(const std::string& text) {
    // The length 3 is needed: without it the string would end before its NUL and that byte would
    // not be searched for.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Refuses text that could split the request line or smuggle in a header.
void CheckRequestText(const std::string& url, const std::string& method,
                      const std::string& headers) {
    bool bad =
        HasControlBytes(url) || HasControlBytes(method) || headers.find('\0') != std::string::npos;
    // The headers must be empty or whole lines, each ended by CR LF. An empty line is refused
    // because it would end the header block early: in "A: 1\r\n\r\nB: 2\r\n" the second search
    // starts at 6 and finds its end at 6. A lone CR or LF inside a line is found before the line's
    // end and refused too.
    for (size_t start = 0; !bad && start < headers.size();) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos || end == start)
            bad = true;
        else if (headers.find_first_of("\r\n", start) != end)
            bad = true;
        start = end == std::string::npos ? headers.size() : end + 2;
    }
    if (bad)
        throw CBlockingSocketException("Request text holds a line break or NUL", 0);
}

// The body length the response declares, or -1 when it declares none that
// binds (no body by its status, or no readable Content-Length).
int64_t DeclaredLength(const std::string& headers, int status) {
    if ((status >= 100 && status < 200) || status == 204 || status == 304)
        return -1;
    static const char kName[] = "\ncontent-length:";
    const size_t nameLength = sizeof kName - 1;
    // Each try starts at a line feed, so the status line can never match and a name is found only
    // at the start of a line. The first match decides.
    for (size_t at = headers.find('\n'); at != std::string::npos; at = headers.find('\n', at + 1)) {
        if (headers.size() - at < nameLength)
            break;
        bool match = true;
        for (size_t i = 0; i < nameLength && match; ++i)
            match = std::tolower(static_cast<unsigned char>(headers[at + i])) == kName[i];
        if (!match)
            continue;
        size_t digit = headers.find_first_not_of(" \t", at + nameLength);
        // Stays -1 when no digit follows the name, which is the same answer as no header at all.
        int64_t value = -1;
        for (; digit < headers.size() && std::isdigit(static_cast<unsigned char>(headers[digit]));
             ++digit) {
            // Past this bound another digit might not fit in 64 bits; such a length counts as not
            // declared.
            if (value > (INT64_MAX - 9) / 10)
                return -1;
            value = (value < 0 ? 0 : value * 10) + (headers[digit] - '0');
        }
        return value;
    }
    return -1;
}

std::string LowerCase(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ProxyName(const ProxySettings& proxy) {
    const char* type = proxy.nType == ProxyHttp     ? "HTTP"
                       : proxy.nType == ProxySocks4 ? "SOCKS4"
                                                    : "SOCKS5";
    return std::string(type) + " " + proxy.strAddress + ":" + std::to_string(proxy.nPort);
}

sockaddr_in ProxyAddress(const ProxySettings& proxy) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(proxy.nPort));
    // Dotted-decimal text only: the proxy's address is never resolved.
    if (::inet_pton(AF_INET, proxy.strAddress.c_str(), &address.sin_addr) != 1)
        throw CBlockingSocketException("Connect Failed", 0);
    return address;
}

} // namespace

// The input buffer is allocated once and serves every exchange of this object; StartExchange
// empties it by resetting the count.
CHttpBlockingSocket::CHttpBlockingSocket() : m_pInBuf(new char[kInBufSize]) {}

void CHttpBlockingSocket::SetProxy(ProxyType nType, const std::string& address, int port,
                                   const std::string& user, const std::string& password) {
    m_proxy.nType = nType;
    m_proxy.strAddress = address;
    m_proxy.nPort = port;
    m_proxy.strUser = user;
    m_proxy.strPassword = password;
}

void CHttpBlockingSocket::SetAccount(const std::string& name, const std::string& password) {
    m_strAccountName = name;
    m_strAccountPassword = password;
}

void CHttpBlockingSocket::ParseUrl(const std::string& url, std::string& host, std::string& path,
                                   int& port) {
    port = 80;
    host.clear();
    path.clear();
    std::string upper = url;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    size_t pos = 0;
    size_t colon = upper.find(':');
    if (colon != std::string::npos)
        pos = colon + 1;
    if (upper.compare(pos, 2, "//") == 0)
        pos += 2;
    size_t end = pos;
    while (end < upper.size()) {
        unsigned char c = static_cast<unsigned char>(upper[end]);
        if (!std::isalnum(c) && c != '-' && c != '.' && c != ':')
            break;
        ++end;
    }
    // The limit of 255 covers host and port text together; the path still starts at the real end.
    host = upper.substr(pos, std::min<size_t>(end - pos, 255));
    path = url.substr(end);
    size_t portColon = host.find(':');
    if (portColon != std::string::npos) {
        port = 0;
        // The mask keeps the number below 1048576, so the next multiplication by ten cannot
        // overflow however many digits follow. The callers cut it to 16 bits.
        for (size_t i = portColon + 1; i < host.size() && std::isdigit((unsigned char)host[i]); ++i)
            port = (port * 10 + (host[i] - '0')) & 0xFFFFF;
        host.resize(portColon);
    }
}

std::string CHttpBlockingSocket::OpenConnection(const std::string& url, const std::string& method,
                                                int64_t contentLength,
                                                std::string& transportHeaders) {
    std::string host, path;
    int port;
    ParseUrl(url, host, path, port);
    host = LowerCase(host);

    char line[64];
    std::snprintf(line, sizeof line, "Content-Length: %lld\r\n",
                  static_cast<long long>(contentLength));
    transportHeaders = line;
    // Later requests are built from this, so a port other than 80 stays with the host.
    m_strLastHost = port == 80 ? host : host + ":" + std::to_string(port & 0xFFFF);

    // An empty path would make a malformed request line.
    std::string target = path.empty() ? "/" : path;
    std::string requestLine;
    // A failure on the way to the proxy, or in its handshake, is the proxy's.
    auto atProxy = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (CBlockingSocketException& e) {
            if (e.m_nErrorCode != sockapi::kAborted)
                e.m_strProxy = ProxyName(m_proxy);
            throw;
        }
    };
    switch (m_proxy.nType) {
    case ProxyDirect:
        Connect(GetHostByName(host.c_str(), static_cast<uint16_t>(port)), m_nTimeout);
        requestLine = method + " " + target + " HTTP/1.0\r\n";
        break;
    case ProxyHttp: {
        atProxy([&] { Connect(ProxyAddress(m_proxy), m_nTimeout); });
        requestLine = method + " " + url + " HTTP/1.0\r\n";
        if (!m_proxy.strUser.empty()) {
            CBase64Coder coder;
            coder.Encode((m_proxy.strUser + ":" + m_proxy.strPassword).c_str());
            transportHeaders +=
                std::string("Proxy-authorization: Basic ") + coder.GetEncoded() + "\r\n";
        }
        break;
    }
    default: {
        sockaddr_in proxy{};
        atProxy([&] { proxy = ProxyAddress(m_proxy); });
        sockaddr_in target4 = GetHostByName(host.c_str(), static_cast<uint16_t>(port));
        atProxy([&] {
            NegotiateProxy(proxy, target4, m_proxy.nType, m_proxy.strUser, m_proxy.strPassword);
        });
        requestLine = method + " " + target + " HTTP/1.0\r\n";
        break;
    }
    }
    transportHeaders += "Host: " + host + "\r\n\r\n";
    return requestLine;
}

void CHttpBlockingSocket::StartExchange(const std::string& url, const std::string& method,
                                        const std::string& headers, const std::string& lastUrl) {
    // Checked before anything is touched, so refused text leaves the previous connection as it
    // was.
    CheckRequestText(url, method, headers);
    Close();
    // Drops bytes left over from an earlier exchange, which would otherwise be read as the start
    // of the new answer.
    m_nInCount = 0;
    m_bBodyHandedOver = false;
    // The socket is made before the pause, so that an abort during the pause
    // is not cleared by the Create that follows it.
    Create(SOCK_STREAM);
    // Identical consecutive requests through one operation go out at most once a second.
    if (LastUrl(lastUrl) == url && !Pause(std::chrono::milliseconds(1000)))
        throw CBlockingSocketException("Connect Failed", sockapi::kAborted);
}

std::string CHttpBlockingSocket::FinishExchange(const std::string& url, int64_t total,
                                                ProgressCallback callback, std::string& lastUrl) {
    CStringResponseSink sink;
    FinishExchange(url, total, callback, lastUrl, sink);
    return std::move(sink.m_strBody);
}

int64_t CHttpBlockingSocket::FinishExchange(const std::string& url, int64_t total,
                                            ProgressCallback callback, std::string& lastUrl,
                                            IResponseSink& sink) {
    int status;
    std::string responseHeaders = ReadResponseHeaders(status);
    sink.Begin(status, responseHeaders);
    const int64_t count = ReadResponseBody(sink, m_nTimeout, total, callback);
    int64_t declared = DeclaredLength(responseHeaders, status);
    if (declared >= 0 && count < declared)
        throw CBlockingSocketException("Response Incomplete", 0);
    m_strHeaders.swap(responseHeaders);
    m_nStatus = status;
    RememberUrl(lastUrl, url);
    return count;
}

std::string CHttpBlockingSocket::SendRequest(const std::string& url, const std::string& method,
                                             const std::string& headers, const std::string& body,
                                             int64_t total, ProgressCallback callback) {
    StartExchange(url, method, headers, g_strLastRequestUrl);

    std::string text(body.c_str()); // the body is text: it ends at a zero byte
    std::string transportHeaders;
    std::string requestLine =
        OpenConnection(url, method, static_cast<int64_t>(text.size()), transportHeaders);
    // The progress of this exchange counts the header block, body included.
    std::string block = headers + transportHeaders + text;
    // Only the request line travels as the head here; the headers are part of the body that
    // SendBody measures.
    CMemoryRequestBody blockBody(block.data(), static_cast<int64_t>(block.size()));
    SendBody(requestLine, blockBody, total, callback);

    return FinishExchange(url, total, callback, g_strLastRequestUrl);
}

int64_t CHttpBlockingSocket::SendRequestTo(const std::string& url, const std::string& method,
                                           const std::string& headers, IResponseSink& sink) {
    StartExchange(url, method, headers, g_strLastRequestUrl);

    std::string transportHeaders;
    std::string requestLine = OpenConnection(url, method, 0, transportHeaders);
    std::string block = headers + transportHeaders;
    CMemoryRequestBody blockBody(block.data(), static_cast<int64_t>(block.size()));
    SendBody(requestLine, blockBody, 0, nullptr);

    return FinishExchange(url, 0, nullptr, g_strLastRequestUrl, sink);
}

std::string CHttpBlockingSocket::SendDataRequest(const std::string& url, const std::string& method,
                                                 const std::string& headers, const char* data,
                                                 int64_t length, int64_t total,
                                                 ProgressCallback callback) {
    CMemoryRequestBody body(data, length);
    return SendDataRequest(url, method, headers, body, total, callback);
}

std::string CHttpBlockingSocket::SendDataRequest(const std::string& url, const std::string& method,
                                                 const std::string& headers, CRequestBody& body,
                                                 int64_t total, ProgressCallback callback) {
    StartExchange(url, method, headers, g_strLastDataRequestUrl);

    std::string transportHeaders;
    // The length is declared here and asked for again in SendBody, so the source must give the
    // same number both times.
    std::string requestLine = OpenConnection(url, method, body.GetLength(), transportHeaders);
    // Here all headers belong to the head, so progress counts body bytes alone.
    SendBody(requestLine + headers + transportHeaders, body, total, callback);

    return FinishExchange(url, total, callback, g_strLastDataRequestUrl);
}

// With 10200 bytes sent, 3000 of them outstanding and a head of 200, 7000 body bytes have arrived.
// While part of the head is still outstanding the difference can be negative and becomes 0. Where
// the system cannot tell, everything sent counts as acknowledged.
int64_t CHttpBlockingSocket::AcknowledgedBody(int64_t wire, int64_t headSize,
                                              int64_t handed) const {
    int64_t acknowledged = wire - UnacknowledgedBytes() - headSize;
    return std::clamp<int64_t>(acknowledged, 0, handed);
}

void CHttpBlockingSocket::SendBody(const std::string& head, CRequestBody& body, int64_t total,
                                   ProgressCallback callback) {
    // Large sends for speed; progress still comes for every 4096 bytes the peer
    // has acknowledged, as if each piece had been sent on its own.
    using Clock = std::chrono::steady_clock;
    constexpr size_t kBatch = 256 * 1024;
    constexpr int kLongestWaitMs = 25; // how stale the progress may get while we wait
    const int64_t length = body.GetLength();
    const auto headSize = static_cast<int64_t>(head.size());
    auto* memory = dynamic_cast<CMemoryRequestBody*>(&body);
    std::unique_ptr<char[]> buffer(
        new char[head.size() + static_cast<size_t>(std::min<int64_t>(kBatch, length))]);
    int64_t handed = 0; // body bytes taken from the source
    int64_t wire = 0;   // bytes handed to the connection, head included
    int64_t reported = 0;
    const bool progress = callback != nullptr && total == 0;
    auto report = [&](int64_t acknowledged) {
        while (reported + 4096 <= acknowledged) {
            reported += 4096;
            callback(reported, 0, m_pProgressContext);
        }
        if (acknowledged == length && reported < length) {
            reported = length;
            callback(reported, 0, m_pProgressContext);
        }
    };
    // While we wait (for room, or for the peer to take the rest), each
    // acknowledgement moves the progress and restarts the time-out; nothing
    // acknowledged for the whole time-out fails.
    int64_t acknowledged = 0;
    Clock::time_point stall = Clock::now() + std::chrono::seconds(m_nTimeout);
    auto noteAcknowledged = [&](int64_t handedBody) {
        int64_t now = AcknowledgedBody(wire, headSize, handedBody);
        if (now > acknowledged) {
            stall = Clock::now() + std::chrono::seconds(m_nTimeout);
            acknowledged = now;
            if (progress)
                report(now);
        } else if (Clock::now() >= stall) {
            throw CBlockingSocketException("Send timeout", 0);
        }
    };

    for (bool first = true; first || handed < length; first = false) {
        size_t want = static_cast<size_t>(std::min<int64_t>(kBatch, length - handed));
        size_t prefix = first ? head.size() : 0;
        const char* piece;
        if (first)
            std::memcpy(buffer.get(), head.data(), head.size());
        if (memory != nullptr && !first) {
            piece = memory->Data() + handed;
        } else {
            size_t got = 0;
            while (got < want) {
                size_t n = body.Read(buffer.get() + prefix + got, want - got);
                if (n == 0)
                    throw CRequestBodyException("The request body ended before its length");
                got += n;
            }
            piece = buffer.get();
        }
        const size_t pieceSize = prefix + want;
        const int64_t handedAfter = handed + static_cast<int64_t>(want);
        for (size_t off = 0, waitMs = 1; off < pieceSize;) {
            int n =
                SendNow(piece + off, static_cast<int>(std::min<size_t>(pieceSize - off, 1 << 30)));
            if (n > 0) {
                off += static_cast<size_t>(n);
                wire += n;
                waitMs = 1;
                if (progress)
                    report(AcknowledgedBody(wire, headSize, handedAfter));
                continue;
            }
            WaitWritable(static_cast<int>(waitMs), "Send Failed");
            noteAcknowledged(handedAfter);
            waitMs = std::min<size_t>(waitMs * 2, kLongestWaitMs);
        }
        handed = handedAfter;
    }
    m_bBodyHandedOver = true;

    // The wait for the answer starts once the peer has everything: on a slow
    // link the kernel may still hold megabytes. An answer that comes early
    // ends the wait.
    for (int waitMs = 1; UnacknowledgedBytes() > 0;) {
        if (WaitReadable(waitMs, "Send Failed"))
            break;
        noteAcknowledged(length);
        waitMs = std::min(waitMs * 2, kLongestWaitMs);
    }
    if (progress)
        report(AcknowledgedBody(wire, headSize, length));
}

std::string CHttpBlockingSocket::ReadResponseHeaders(int& status) {
    // A peer that trickles its headers cannot hold the exchange past the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_nTimeout);
    std::string text;
    char line[1024];
    for (;;) {
        int n = ReadLine(line, sizeof line, m_nTimeout, &deadline);
        // A line longer than 1023 characters is shortened in the text kept, since ReadLine drops
        // what does not fit.
        text.append(line, static_cast<size_t>(n));
        // Only a bare CR LF ends the headers, and it is kept in the text. Without one, reading
        // goes on until ReadLine throws.
        if (n == 2 && line[0] == '\r' && line[1] == '\n')
            break;
    }
    size_t blank = text.find(' ');
    size_t start = blank == std::string::npos ? 0 : blank + 1;
    status = 0;
    // In "HTTP/1.0 200 OK" the first blank is at 8, so the digits at 9 to 11 build 2, 20 and 200.
    // Text without a digit there gives 0.
    for (size_t i = start; i < start + 3 && i < text.size() && std::isdigit((unsigned char)text[i]);
         ++i)
        status = status * 10 + (text[i] - '0');
    return text;
}

int CHttpBlockingSocket::ReadHeaderLine(char* line, int size, int secs) {
    return ReadLine(line, size, secs, nullptr);
}

// Takes one line, line feed included, from the front of the input buffer and receives more only
// when it holds no complete line. With a deadline, all receives share it and secs is not used;
// without one, secs applies to each receive.
int CHttpBlockingSocket::ReadLine(char* line, int size, int secs,
                                  const std::chrono::steady_clock::time_point* deadline) {
    char* buf = m_pInBuf.get();
    char* lf = static_cast<char*>(std::memchr(buf, '\n', static_cast<size_t>(m_nInCount)));
    while (lf == nullptr) {
        // A line that fills the whole buffer without ending fails here; there would be no room to
        // receive into.
        if (m_nInCount >= kInBufSize)
            throw CBlockingSocketException("ReadHeaderLine", 0);
        int n = deadline != nullptr ? Receive(buf + m_nInCount, kInBufSize - m_nInCount, *deadline)
                                    : Receive(buf + m_nInCount, kInBufSize - m_nInCount, secs);
        if (n <= 0)
            throw CBlockingSocketException("ReadHeaderLine", 0);
        // Only the new bytes are searched, as the earlier ones held no line feed.
        lf = static_cast<char*>(std::memchr(buf + m_nInCount, '\n', static_cast<size_t>(n)));
        m_nInCount += n;
    }
    int lineLength = static_cast<int>(lf - buf) + 1;
    // The line is cut to leave room for the terminator but is removed from the buffer whole, so
    // the next call starts at the next line.
    int copied = size > 0 ? std::min(lineLength, size - 1) : 0;
    if (size > 0) {
        std::memcpy(line, buf, static_cast<size_t>(copied));
        line[copied] = '\0';
    }
    // Moves the rest to the front: from "AB\r\nCD" the line takes 4 bytes and "CD" stays with a
    // count of 2. The areas may overlap, hence memmove.
    std::memmove(buf, buf + lineLength, static_cast<size_t>(m_nInCount - lineLength));
    m_nInCount -= lineLength;
    return copied;
}

std::string CHttpBlockingSocket::ReadResponseBody(int secs, int64_t total,
                                                  ProgressCallback callback) {
    CStringResponseSink sink;
    ReadResponseBody(sink, secs, total, callback);
    return std::move(sink.m_strBody);
}

int64_t CHttpBlockingSocket::ReadResponseBody(IResponseSink& sink, int secs, int64_t total,
                                              ProgressCallback callback) {
    int64_t count = 0;
    // Bytes past the limit never reach the sink.
    auto hand = [&](const char* data, size_t size) {
        if (m_nMaxBodyBytes > 0 && count + static_cast<int64_t>(size) > m_nMaxBodyBytes)
            throw CBlockingSocketException("Response Too Large", 0);
        if (size > 0 && !sink.Take(data, size))
            throw CBlockingSocketException("Response Not Taken", 0);
        count += static_cast<int64_t>(size);
    };
    const bool progress = callback != nullptr && total != 0;
    if (m_nInCount > 0) {
        hand(m_pInBuf.get(), static_cast<size_t>(m_nInCount));
        m_nInCount = 0;
        if (progress)
            callback(count, total, m_pProgressContext);
    }
    if (progress) {
        // Progress comes for every block of about 4096 bytes, as it always has.
        std::string block;
        int n;
        do {
            block.clear();
            n = ReceiveBlock(block, secs);
            hand(block.data(), block.size());
            callback(count, total, m_pProgressContext);
        } while (n > 0);
        return count;
    }
    // Nobody watches: large receives, each handed on as it came.
    constexpr int kLargeBlock = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kLargeBlock]);
    for (;;) {
        const int n = Receive(buffer.get(), kLargeBlock, secs);
        if (n <= 0)
            return count;
        hand(buffer.get(), static_cast<size_t>(n));
    }
}
