#pragma once

#include "net/BlockingSocket.h"
#include "net/ProxySettings.h"
#include "net/RequestBody.h"
#include "net/ResponseSink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Progress of one exchange: bytes so far, the total or 0, m_pProgressContext.
using ProgressCallback = void (*)(int64_t soFar, int64_t total, void* context);

// An HTTP/1.0 client: each request is one exchange on a connection of its own,
// directly or through an HTTP, SOCKS4 or SOCKS5 proxy, and the response is read
// until the server closes the connection.
class CHttpBlockingSocket : public CBlockingSocket {
public:
    static constexpr int kInBufSize = 4096;

    CHttpBlockingSocket();

    void SetProxy(ProxyType nType, const std::string& address, int port, const std::string& user,
                  const std::string& password);
    void SetAccount(const std::string& name, const std::string& password);

    // `body` is text: it ends at its first zero byte.
    std::string SendRequest(const std::string& url, const std::string& method,
                            const std::string& headers, const std::string& body, int64_t total,
                            ProgressCallback callback);
    std::string SendDataRequest(const std::string& url, const std::string& method,
                                const std::string& headers, const char* data, int64_t length,
                                int64_t total, ProgressCallback callback);
    // The same exchange with a body that is read piece by piece while it is sent.
    std::string SendDataRequest(const std::string& url, const std::string& method,
                                const std::string& headers, CRequestBody& body, int64_t total,
                                ProgressCallback callback);
    // A request without a body whose response body goes to `sink` as it
    // arrives; the count of body bytes. Failures as SendRequest's.
    int64_t SendRequestTo(const std::string& url, const std::string& method,
                          const std::string& headers, IResponseSink& sink);

    int GetStatusCode() const { return m_nStatus; }
    std::string GetResponseHeaders() const { return m_strHeaders; }
    // Lower-case host of the most recent request, with ":port" unless the port is 80.
    std::string GetLastHost() const { return m_strLastHost; }

    // After an exchange failed: true when every byte of its request had been
    // handed to the connection, so the peer may have received and acted on it.
    bool BodyFullyHandedOver() const { return m_bBodyHandedOver; }

    int ReadHeaderLine(char* line, int size, int secs);
    std::string ReadResponseBody(int secs, int64_t total, ProgressCallback callback);
    // The body to `sink`; the count of its bytes.
    int64_t ReadResponseBody(IResponseSink& sink, int secs, int64_t total,
                             ProgressCallback callback);

    static void ParseUrl(const std::string& url, std::string& host, std::string& path, int& port);
    static std::string MakeMultipartContentType();

    void NegotiateProxy(const sockaddr_in& proxy, const sockaddr_in& target, ProxyType nType,
                        const std::string& user, const std::string& password);

    void* m_pProgressContext = nullptr;
    std::string m_strAccountName;
    std::string m_strAccountPassword;
    int m_nTimeout = 30;
    // A response body longer than this fails the exchange ("Response Too Large"); 0: no limit.
    int64_t m_nMaxBodyBytes = 0;

    // True when requests go through an HTTP proxy, whose own answers then come back as responses.
    bool ThroughHttpProxy() const { return m_proxy.nType == ProxyHttp; }

private:
    // Refuses unsafe request text, ends the last connection, makes a socket and
    // pauses for a repeated URL (`lastUrl` is the operation's own memory); an
    // abort during the pause fails the exchange.
    void StartExchange(const std::string& url, const std::string& method,
                       const std::string& headers, const std::string& lastUrl);
    // Reads the response; status, headers and the URL are kept once it is whole.
    std::string FinishExchange(const std::string& url, int64_t total, ProgressCallback callback,
                               std::string& lastUrl);
    int64_t FinishExchange(const std::string& url, int64_t total, ProgressCallback callback,
                           std::string& lastUrl, IResponseSink& sink);
    // The request line (with the connection made for it) and the lines the
    // transport adds before the blank line.
    std::string OpenConnection(const std::string& url, const std::string& method,
                               int64_t contentLength, std::string& transportHeaders);
    // The header text up to the blank line, within m_nTimeout as a whole.
    // Status and headers are stored only once the whole exchange completed.
    std::string ReadResponseHeaders(int& status);
    // `deadline` null: each receive waits `secs`; otherwise all of them end there.
    int ReadLine(char* line, int size, int secs,
                 const std::chrono::steady_clock::time_point* deadline);
    // Sends `head` and then `body` (head and the body's start in one write),
    // reporting the body bytes the peer acknowledged, and returns once all of
    // it was acknowledged or the peer has answered.
    void SendBody(const std::string& head, CRequestBody& body, int64_t total,
                  ProgressCallback callback);
    // The body bytes the peer acknowledged, of `handed` bytes handed over
    // after `headSize` bytes of head.
    int64_t AcknowledgedBody(int64_t wire, int64_t headSize, int64_t handed) const;
    void SocksFourHandshake(const sockaddr_in& target);
    void SocksFiveHandshake(const sockaddr_in& target, const std::string& user,
                            const std::string& password);

    std::unique_ptr<char[]> m_pInBuf;
    int m_nInCount = 0;
    int m_nStatus = 0;
    std::string m_strHeaders;
    ProxySettings m_proxy;
    std::string m_strLastHost;
    bool m_bBodyHandedOver = false;
};
