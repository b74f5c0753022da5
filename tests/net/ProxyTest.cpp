// Every proxy mode against the real proxies Debian ships, to an origin on loopback.
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "tests/support/FailureText.h"
#include "tests/support/Peers.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

CPeerPool g_peers;

// Stops the shared peers once the whole run is over.
class CPeerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { g_peers.Clear(); }
};
[[maybe_unused]] auto* const g_pPeerEnvironment =
    ::testing::AddGlobalTestEnvironment(new CPeerEnvironment);

std::string Fnv1a(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The site behind the proxies: records each request as it arrived, then
// answers a small page, or for a POST the hash of the body it read.
class COrigin {
public:
    COrigin() : m_server([this](CServerConnection& c) { Serve(c); }) {}

    // Every URL differs: a repeated one would wait a second.
    std::string Url(const std::string& path) {
        static int counter = 0;
        return m_server.Url(path + "&n=" + std::to_string(++counter));
    }
    // Uploads make the requests large: hand out one at a time.
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrRequests.size();
    }
    std::string Request(size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return index < m_arrRequests.size() ? m_arrRequests[index] : std::string();
    }

    static constexpr const char* kPage = "<html><body>origin page</body></html>";

private:
    void Serve(CServerConnection& connection) {
        std::string request = connection.ReadRequest();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrRequests.push_back(request);
        }
        size_t bodyStart = request.find("\r\n\r\n");
        std::string body = bodyStart == std::string::npos ? "" : request.substr(bodyStart + 4);
        bool upload = request.rfind("POST ", 0) == 0;
        connection.Write(std::string("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n") +
                         (upload ? Fnv1a(body) : kPage));
        connection.Close();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_arrRequests;
    CScriptedServer m_server; // last: its thread uses the members above
};

COrigin& Origin() {
    static COrigin origin;
    return origin;
}

// Random bytes with NUL and 0xFF at both ends and a few "\r\n\r\n" inside,
// made once: every mode uploads the same.
const std::string& UploadData() {
    static const std::string data = [] {
        std::mt19937_64 random(20240607);
        std::string bytes(3 * 1024 * 1024 + 16, '\0');
        for (size_t at = 0; at < bytes.size(); at += 8) {
            uint64_t word = random();
            std::memcpy(&bytes[at], &word, 8);
        }
        bytes.replace(0, 4, std::string("\0\xFF\0\xFF", 4));
        bytes.replace(bytes.size() - 4, 4, std::string("\xFF\0\xFF\0", 4));
        for (size_t at = 1000; at < bytes.size(); at += 700000)
            bytes.replace(at, 4, "\r\n\r\n");
        return bytes;
    }();
    return data;
}

// The line of `request` that starts with `prefix` (any case), or "".
std::string HeaderLine(const std::string& request, const std::string& prefix) {
    std::string lower = Lower(request);
    size_t at = lower.find("\r\n" + Lower(prefix));
    if (at == std::string::npos)
        return {};
    size_t end = request.find("\r\n", at + 2);
    return request.substr(at + 2, end - at - 2);
}

struct ProxyMode {
    const char* name;
    PeerKind peer;
    ProxyType nType;
};

void PrintTo(const ProxyMode& mode, std::ostream* out) {
    *out << mode.name;
}

class ProxyPeers : public ::testing::TestWithParam<ProxyMode> {
protected:
    void SetUp() override {
        const CPeerPool::Entry& entry = g_peers.Get(GetParam().peer);
        if (!entry.strSkip.empty())
            GTEST_SKIP() << CPeer::Name(GetParam().peer) << ": " << entry.strSkip;
        ASSERT_NE(entry.pPeer, nullptr) << entry.strFailure;
        m_pPeer = entry.pPeer;
        m_http.SetProxy(GetParam().nType, "127.0.0.1", m_pPeer->Port(), m_pPeer->User(),
                        m_pPeer->Password());
    }

    CPeer* m_pPeer = nullptr;
    CHttpBlockingSocket m_http;
};

// A page and an upload through the proxy reach the origin intact.
TEST_P(ProxyPeers, RequestAndUploadReachOriginIntact) {
    const bool tunnel = GetParam().nType != ProxyHttp;
    const size_t before = Origin().Count();

    std::string url = Origin().Url("/a/B.jsp?x=Y");
    std::string path = url.substr(url.find("/a/"));
    std::string page = m_http.SendRequest(url, "GET", "X-Test: page\r\n", "", 1, nullptr);
    EXPECT_EQ(m_http.GetStatusCode(), 200) << m_http.GetResponseHeaders() << m_pPeer->Log();
    EXPECT_EQ(page, COrigin::kPage);

    const std::string& data = UploadData();
    static const std::string dataHash = Fnv1a(data);
    std::string hash = m_http.SendDataRequest(
        Origin().Url("/up?dir=Root"), "POST", "Content-Type: application/octet-stream\r\n",
        data.data(), static_cast<int64_t>(data.size()), 0, nullptr);
    EXPECT_EQ(m_http.GetStatusCode(), 200) << m_http.GetResponseHeaders() << m_pPeer->Log();
    EXPECT_EQ(hash, dataHash);

    ASSERT_EQ(Origin().Count(), before + 2);
    const std::string get = Origin().Request(before);
    const std::string post = Origin().Request(before + 1);
    if (tunnel) {
        // A tunnel carries the client's own bytes.
        EXPECT_EQ(get, "GET " + path + " HTTP/1.0\r\nX-Test: page\r\nContent-Length: 0\r\n" +
                           "Host: 127.0.0.1\r\n\r\n");
    } else {
        // An HTTP proxy rewrites the request: what matters arrives, and the
        // credentials stop at the proxy.
        EXPECT_EQ(get.substr(0, get.find(" HTTP/1.")), "GET " + path);
        EXPECT_EQ(HeaderLine(get, "X-Test:"), "X-Test: page");
        EXPECT_EQ(HeaderLine(get, "Host:").rfind("Host: 127.0.0.1", 0), 0u) << get;
        EXPECT_EQ(HeaderLine(get, "Proxy-authorization"), "") << get;
        EXPECT_EQ(HeaderLine(post.substr(0, post.find("\r\n\r\n") + 2), "Proxy-authorization"), "");
    }
    EXPECT_EQ(post.rfind("POST /up?dir=Root&n=", 0), 0u) << post.substr(0, 200);
    size_t bodyStart = post.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(post.size() - bodyStart - 4, data.size());
    EXPECT_TRUE(post.compare(bodyStart + 4, std::string::npos, data) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, ProxyPeers,
    ::testing::Values(ProxyMode{"DanteSocks4", PeerKind::Dante, ProxySocks4},
                      ProxyMode{"DanteSocks5", PeerKind::Dante, ProxySocks5},
                      ProxyMode{"DanteSocks5User", PeerKind::DanteUser, ProxySocks5},
                      ProxyMode{"MicrosocksSocks5", PeerKind::Microsocks, ProxySocks5},
                      ProxyMode{"MicrosocksSocks5User", PeerKind::MicrosocksUser, ProxySocks5},
                      ProxyMode{"Tinyproxy", PeerKind::Tinyproxy, ProxyHttp},
                      ProxyMode{"TinyproxyBasicAuth", PeerKind::TinyproxyAuth, ProxyHttp},
                      ProxyMode{"Squid", PeerKind::Squid, ProxyHttp},
                      ProxyMode{"SquidBasicAuth", PeerKind::SquidAuth, ProxyHttp}),
    [](const auto& info) { return std::string(info.param.name); });

// How a refusal by a real proxy reaches the caller: a handshake text, or for an
// HTTP proxy its status (no exception). Nothing reaches the origin.
struct PeerRefusal {
    const char* name;
    PeerKind peer;
    ProxyType nType;
    enum { NoUser, WrongPassword } credentials;
    bool bClosedTarget; // the target port refuses connections
    const char* error;  // the exception text, or "" when a status comes back
    int nStatus;
};

void PrintTo(const PeerRefusal& c, std::ostream* out) {
    *out << c.name;
}

class ProxyPeerRefusals : public ::testing::TestWithParam<PeerRefusal> {};

TEST_P(ProxyPeerRefusals, ReachCallerAndNothingReachesOrigin) {
    const PeerRefusal& c = GetParam();
    const CPeerPool::Entry& entry = g_peers.Get(c.peer);
    if (!entry.strSkip.empty())
        GTEST_SKIP() << CPeer::Name(c.peer) << ": " << entry.strSkip;
    ASSERT_NE(entry.pPeer, nullptr) << entry.strFailure;
    const CPeer& peer = *entry.pPeer;

    CHttpBlockingSocket http;
    std::string user = c.credentials == PeerRefusal::NoUser ? "" : peer.User();
    std::string password =
        c.credentials == PeerRefusal::WrongPassword ? peer.Password() + "x" : peer.Password();
    http.SetProxy(c.nType, "127.0.0.1", peer.Port(), user, password);

    const size_t before = Origin().Count();
    CRefusingPort closed;
    std::string url = c.bClosedTarget
                          ? "http://127.0.0.1:" + std::to_string(closed.Port()) + "/closed"
                          : Origin().Url("/secret?x=1");
    std::string body;
    std::string error =
        FailureText([&] { body = http.SendRequest(url, "GET", "", "", 1, nullptr); });
    EXPECT_EQ(error, c.error) << peer.Log();
    if (*c.error == '\0') {
        EXPECT_EQ(http.GetStatusCode(), c.nStatus) << http.GetResponseHeaders() << body;
    }
    EXPECT_EQ(Origin().Count(), before);
}

INSTANTIATE_TEST_SUITE_P(
    RealPeers, ProxyPeerRefusals,
    ::testing::Values(PeerRefusal{"DanteWrongPassword", PeerKind::DanteUser, ProxySocks5,
                                  PeerRefusal::WrongPassword, false, "Auth Failed", 0},
                      // It accepts none of the offered methods (05 FF): it wants a login.
                      PeerRefusal{"DanteNoUser", PeerKind::DanteUser, ProxySocks5,
                                  PeerRefusal::NoUser, false, "Auth Required", 0},
                      PeerRefusal{"DanteSocks4ClosedTarget", PeerKind::Dante, ProxySocks4,
                                  PeerRefusal::NoUser, true, "Request Failed", 0},
                      PeerRefusal{"DanteSocks5ClosedTarget", PeerKind::Dante, ProxySocks5,
                                  PeerRefusal::NoUser, true, "Request Failed", 0},
                      PeerRefusal{"MicrosocksWrongPassword", PeerKind::MicrosocksUser, ProxySocks5,
                                  PeerRefusal::WrongPassword, false, "Auth Failed", 0},
                      PeerRefusal{"MicrosocksNoUser", PeerKind::MicrosocksUser, ProxySocks5,
                                  PeerRefusal::NoUser, false, "Auth Required", 0},
                      // It speaks SOCKS5 only and answers a SOCKS4 request with two bytes.
                      PeerRefusal{"MicrosocksSocks4", PeerKind::Microsocks, ProxySocks4,
                                  PeerRefusal::NoUser, false, "Request Failed", 0},
                      PeerRefusal{"MicrosocksClosedTarget", PeerKind::Microsocks, ProxySocks5,
                                  PeerRefusal::NoUser, true, "Request Failed", 0},
                      PeerRefusal{"TinyproxyNoUser", PeerKind::TinyproxyAuth, ProxyHttp,
                                  PeerRefusal::NoUser, false, "", 407},
                      // tinyproxy answers wrong credentials with 401, not 407.
                      PeerRefusal{"TinyproxyWrongPassword", PeerKind::TinyproxyAuth, ProxyHttp,
                                  PeerRefusal::WrongPassword, false, "", 401},
                      // An origin an HTTP proxy cannot reach is its error page, not an exception.
                      PeerRefusal{"TinyproxyClosedTarget", PeerKind::Tinyproxy, ProxyHttp,
                                  PeerRefusal::NoUser, true, "", 500},
                      PeerRefusal{"SquidClosedTarget", PeerKind::Squid, ProxyHttp,
                                  PeerRefusal::NoUser, true, "", 503},
                      PeerRefusal{"SquidNoUser", PeerKind::SquidAuth, ProxyHttp,
                                  PeerRefusal::NoUser, false, "", 407},
                      PeerRefusal{"SquidWrongPassword", PeerKind::SquidAuth, ProxyHttp,
                                  PeerRefusal::WrongPassword, false, "", 407}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
