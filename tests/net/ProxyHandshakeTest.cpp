// The SOCKS handshakes byte for byte, and every error reply, against a scripted server.
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "tests/support/FailureText.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/ScriptedSocksServer.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The target every case asks the proxy for: 127.0.0.1 port 8080 (0x1F90).
std::string TargetUrl() {
    // One counter serves all the tests in this program file, so no two calls return the same URL.
    // It has no lock: the abort test calls this from a worker thread, but the main thread makes no
    // call of its own meanwhile.
    static int counter = 0;
    // The number has to stay at the end of the URL, because the handshake test takes whatever
    // follows the last '=' to rebuild the request line it expects.
    return "http://127.0.0.1:8080/a/B.jsp?n=" + std::to_string(++counter);
}

// Version 4, command 1 (connect), port 1F 90, address 7F 00 00 01, then a zero that ends an empty
// user id: 9 bytes. The s suffix keeps the embedded zeros; as a plain C string the constant would
// stop after 7F.
const std::string kSocks4Request = "\x04\x01\x1F\x90\x7F\x00\x00\x01\x00"s;
// SOCKS4 replies have a fixed 8 bytes: a zero, the result code (5A is granted), then port and
// address. Without the s suffix this would be an empty string.
const std::string kSocks4Granted = "\x00\x5A\x1F\x90\x7F\x00\x00\x01"s;
// SOCKS5 order differs from SOCKS4: version, command, a reserved zero and address type 1 (IPv4)
// come first, then the address, and the port last.
const std::string kConnectRequest = "\x05\x01\x00\x01\x7F\x00\x00\x01\x1F\x90"s;
// The second byte is the result, 0 for success. The address and port are the proxy's bound end,
// here port 9C 40 = 40000, so they need not match the target's 8080.
const std::string kConnectGranted = "\x05\x00\x00\x01\x7F\x00\x00\x01\x9C\x40"s;

// A splitAt of 0 leaves the reply in one piece; the two-write cases pass a position inside the
// reply, such as 3 for the 10-byte connect reply.
SocksAnswer Reply(std::string bytes, size_t splitAt = 0) {
    return SocksAnswer{std::move(bytes), false, false, splitAt};
}

// A reply cut short: the proxy closes after it.
SocksAnswer ShortReply(std::string bytes) {
    // Closing matters: the client's read of the missing bytes then ends with the handshake's own
    // error, where a proxy that stayed open and quiet would lead to "Receive timeout".
    return SocksAnswer{std::move(bytes), true, false, 0};
}

// The table below fills this by position, and many neighbouring fields are strings. Reordering
// fields, or adding one in the middle, can still compile while shifting values into the wrong
// place.
struct HandshakeCase {
    const char* name;
    ProxyType nType;
    // For SOCKS5 a non-empty user makes the client offer two methods, 05 02 02 00, even when the
    // password is empty. With no user it offers one, 05 01 00.
    std::string strUser, strPassword;
    // SOCKS4 has a single exchange, so its reply goes in greeting and the other two stay {}.
    // SOCKS5 cases also leave {} for a step the handshake does not get to.
    SocksAnswer greeting, auth, connect;          // the server's answers
    std::string strError;                         // "": the exchange completes through the tunnel
    // An empty string is an expectation too: it demands that the client sent nothing at that step.
    // For SOCKS4 the whole connect request is expected in strGreeting.
    std::string strGreeting, strAuth, strConnect; // what the client must send
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HandshakeCase. Without it, a failing case would be printed as a dump of the object's bytes.
void PrintTo(const HandshakeCase& c, std::ostream* out) {
    *out << c.name;
}

class SocksHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(SocksHandshake, SendsExpectedBytesAndReadsReplies) {
    const HandshakeCase& c = GetParam();
    CScriptedSocksServer::Config config;
    config.greeting = c.greeting;
    config.auth = c.auth;
    config.connect = c.connect;
    // There is no Content-Length, so under HTTP/1.0 the body runs until the connection closes.
    // Handshake bytes left unread would come ahead of the status line and spoil the response.
    config.strResponse = "HTTP/1.0 200 OK\r\n\r\nthrough the tunnel";
    // Built before the client because SetProxy needs its port; being declared first, it also
    // outlives the client.
    CScriptedSocksServer server(config);

    CHttpBlockingSocket http;
    http.SetProxy(c.nType, "127.0.0.1", server.Port(), c.strUser, c.strPassword);
    std::string url = TargetUrl();
    std::string body;
    // An empty result means that no exception came out. On a failure the assignment to body does
    // not happen, so body is compared only in the successful cases.
    EXPECT_EQ(FailureText([&] { body = http.SendRequest(url, "GET", "", "", 1, nullptr); }),
              c.strError);
    http.Close(); // the server logs a connection once the client has gone

    auto logs = server.Logs();
    // An assertion that stops the test, since logs[0] would be out of range on an empty list.
    // Exactly one entry also shows that a failed handshake is not retried on a second connection.
    ASSERT_EQ(logs.size(), 1u);
    const auto& log = logs[0];
    EXPECT_EQ(log.strGreeting, c.strGreeting);
    EXPECT_EQ(log.strAuth, c.strAuth);
    EXPECT_EQ(log.strConnect, c.strConnect);
    if (c.strError.empty()) {
        EXPECT_EQ(body, "through the tunnel");
        // The tunnelled request has the plain path rather than the full URL an HTTP proxy would
        // get. For a URL ending in n=7 the first line must be "GET /a/B.jsp?n=7 HTTP/1.0".
        EXPECT_EQ(log.strRequest, "GET /a/B.jsp?n=" + url.substr(url.rfind('=') + 1) +
                                      " HTTP/1.0\r\nContent-Length: 0\r\nHost: 127.0.0.1\r\n\r\n");
    } else {
        // A failed handshake sends nothing more.
        EXPECT_EQ(log.strRequest, "");
        EXPECT_EQ(log.strRest, "");
    }
}

// 255 is the largest length that fits the one-byte length fields (FF). The limits test below
// covers 256, the first value that is refused.
const std::string kLong255(255, 'L');

INSTANTIATE_TEST_SUITE_P(
    Cases, SocksHandshake,
    ::testing::Values(
        HandshakeCase{"Socks4Granted",
                      ProxySocks4,
                      "",
                      "",
                      Reply(kSocks4Granted),
                      {},
                      {},
                      "",
                      kSocks4Request,
                      "",
                      ""},
        // The user name is not part of a SOCKS4 request, however long.
        HandshakeCase{"Socks4UserNotSent",
                      ProxySocks4,
                      "usr",
                      "pw",
                      Reply(kSocks4Granted),
                      {},
                      {},
                      "",
                      kSocks4Request,
                      "",
                      ""},
        HandshakeCase{"Socks4LongUserNotSent",
                      ProxySocks4,
                      std::string(300, 'u'),
                      "",
                      Reply(kSocks4Granted),
                      {},
                      {},
                      "",
                      kSocks4Request,
                      "",
                      ""},
        HandshakeCase{"Socks4Rejected",
                      ProxySocks4,
                      "",
                      "",
                      Reply("\x00\x5B\x1F\x90\x7F\x00\x00\x01"s),
                      {},
                      {},
                      "Request Failed",
                      kSocks4Request,
                      "",
                      ""},
        HandshakeCase{"Socks4ShortReply",
                      ProxySocks4,
                      "",
                      "",
                      ShortReply("\x00\x5A"s),
                      {},
                      {},
                      "Request Failed",
                      kSocks4Request,
                      "",
                      ""},
        HandshakeCase{"Socks4ClosedWithoutReply",
                      ProxySocks4,
                      "",
                      "",
                      SocksAnswer{"", true, false},
                      {},
                      {},
                      "Request Failed",
                      kSocks4Request,
                      "",
                      ""},

        HandshakeCase{"Socks5NoAuth",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply(kConnectGranted),
                      "",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        // A stored type outside 0..2 negotiates as SOCKS5.
        HandshakeCase{"Type7IsSocks5",
                      ProxyTypeFromNumber(7),
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply(kConnectGranted),
                      "",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        // Offered user/password, the proxy chose none: straight to the connect request.
        HandshakeCase{"Socks5UserOfferedNoneChosen",
                      ProxySocks5,
                      "usr",
                      "pw",
                      Reply("\x05\x00"s),
                      {},
                      Reply(kConnectGranted),
                      "",
                      "\x05\x02\x02\x00"s,
                      "",
                      kConnectRequest},
        HandshakeCase{"Socks5UserEmptyPassword", ProxySocks5, "usr", "", Reply("\x05\x02"s),
                      Reply("\x01\x00"s), Reply(kConnectGranted), "", "\x05\x02\x02\x00"s,
                      "\x01\x03usr\x00"s, kConnectRequest},
        HandshakeCase{"Socks5UserPassword", ProxySocks5, "usr", "s3cret", Reply("\x05\x02"s),
                      Reply("\x01\x00"s), Reply(kConnectGranted), "", "\x05\x02\x02\x00"s,
                      "\x01\x03usr\x06s3cret"s, kConnectRequest},
        HandshakeCase{"Socks5LongestUserAndPassword", ProxySocks5, kLong255, kLong255,
                      Reply("\x05\x02"s), Reply("\x01\x00"s), Reply(kConnectGranted), "",
                      "\x05\x02\x02\x00"s, "\x01\xFF"s + kLong255 + "\xFF" + kLong255,
                      kConnectRequest},
        HandshakeCase{"Socks5NoAcceptableMethod",
                      ProxySocks5,
                      "usr",
                      "pw",
                      Reply("\x05\xFF"s),
                      {},
                      {},
                      "Connect Failed",
                      "\x05\x02\x02\x00"s,
                      "",
                      ""},
        // Offered no login, it wants one: said so, not "cannot connect".
        HandshakeCase{"Socks5WantsALoginNoneGiven",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\xFF"s),
                      {},
                      {},
                      "Auth Required",
                      "\x05\x01\x00"s,
                      "",
                      ""},
        HandshakeCase{"Socks5ShortMethodReply",
                      ProxySocks5,
                      "",
                      "",
                      ShortReply("\x05"s),
                      {},
                      {},
                      "Connect Failed",
                      "\x05\x01\x00"s,
                      "",
                      ""},
        HandshakeCase{"Socks5ClosedWithoutMethod",
                      ProxySocks5,
                      "",
                      "",
                      SocksAnswer{"", true, false},
                      {},
                      {},
                      "Connect Failed",
                      "\x05\x01\x00"s,
                      "",
                      ""},
        HandshakeCase{"Socks5UnknownMethod",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x01"s),
                      {},
                      {},
                      "Auth Type Unknown",
                      "\x05\x01\x00"s,
                      "",
                      ""},
        // Demanded a method that was not offered: nothing more is sent.
        HandshakeCase{"Socks5AuthDemandedWithoutUser",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x02"s),
                      {},
                      {},
                      "Auth Failed",
                      "\x05\x01\x00"s,
                      "",
                      ""},
        HandshakeCase{"Socks5AuthRejected",
                      ProxySocks5,
                      "usr",
                      "pw",
                      Reply("\x05\x02"s),
                      Reply("\x01\x01"s),
                      {},
                      "Auth Failed",
                      "\x05\x02\x02\x00"s,
                      "\x01\x03usr\x02pw"s,
                      ""},
        HandshakeCase{"Socks5ShortAuthReply",
                      ProxySocks5,
                      "usr",
                      "pw",
                      Reply("\x05\x02"s),
                      ShortReply("\x01"s),
                      {},
                      "Auth Failed",
                      "\x05\x02\x02\x00"s,
                      "\x01\x03usr\x02pw"s,
                      ""},
        HandshakeCase{"Socks5ConnectRefused",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s),
                      "Request Failed",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        HandshakeCase{"Socks5ShortConnectReply",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      ShortReply("\x05\x00\x00\x01\x7F\x00"s),
                      "Request Failed",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        // Replies are read whole, however the proxy splits them over its writes.
        HandshakeCase{"Socks4GrantedInTwoWrites",
                      ProxySocks4,
                      "",
                      "",
                      Reply(kSocks4Granted, 1),
                      {},
                      {},
                      "",
                      kSocks4Request,
                      "",
                      ""},
        HandshakeCase{"Socks5RepliesInTwoWrites", ProxySocks5, "usr", "pw", Reply("\x05\x02"s, 1),
                      Reply("\x01\x00"s, 1), Reply(kConnectGranted, 3), "", "\x05\x02\x02\x00"s,
                      "\x01\x03usr\x02pw"s, kConnectRequest},
        // A bound address in another form than IPv4 leaves nothing before the response.
        HandshakeCase{"Socks5BoundIpv6",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply("\x05\x00\x00\x04"s + std::string(15, '\0') + "\x01\x1F\x90"s, 6),
                      "",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        HandshakeCase{"Socks5BoundDomain",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply("\x05\x00\x00\x03\x09proxy.lan\x1F\x90"s),
                      "",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest},
        HandshakeCase{"Socks5UnknownAddressType",
                      ProxySocks5,
                      "",
                      "",
                      Reply("\x05\x00"s),
                      {},
                      Reply("\x05\x00\x00\x07\x7F\x00\x00\x01\x1F\x90"s),
                      "Request Failed",
                      "\x05\x01\x00"s,
                      "",
                      kConnectRequest}),
    [](const auto& info) { return std::string(info.param.name); });

// One-byte lengths cannot carry them: refused before the proxy is even reached.
TEST(SocksHandshakeLimits, OverlongSocks5CredentialsAreRefusedBeforeSending) {
    CScriptedSocksServer server({});
    // One value per case is too long and the other is short, so each length check is exercised on
    // its own.
    const struct {
        std::string user, password;
    } cases[] = {{std::string(256, 'u'), "pw"}, {"usr", std::string(256, 'p')}};
    for (const auto& c : cases) {
        CHttpBlockingSocket http;
        // SetProxy stands outside FailureText: it has to accept the long values, and the refusal
        // is expected from SendRequest.
        http.SetProxy(ProxySocks5, "127.0.0.1", server.Port(), c.user, c.password);
        EXPECT_EQ(FailureText([&] { http.SendRequest(TargetUrl(), "GET", "", "", 1, nullptr); }),
                  "SOCKS5 user name and password must each be at most 255 bytes");
    }
    EXPECT_EQ(server.Accepted(), 0);
}

// A proxy address is dotted-decimal text, never resolved.
TEST(ProxyAddress, HostNameCannotBeConnectedTo) {
    // A live listener makes the test meaningful: if "localhost" were resolved, the connection
    // would succeed and be counted.
    CScriptedServer listener(ReplyWith("HTTP/1.0 200 OK\r\n\r\n"));
    for (ProxyType type : {ProxyHttp, ProxySocks4, ProxySocks5}) {
        CHttpBlockingSocket http;
        http.SetProxy(type, "localhost", listener.Port(), "", "");
        EXPECT_EQ(FailureText([&] { http.SendRequest(TargetUrl(), "GET", "", "", 1, nullptr); }),
                  "Connect Failed")
            << "type " << type;
    }
    // "Connect Failed" is also the text for a failed SOCKS5 method exchange, so this count is what
    // proves that no connection was made.
    EXPECT_EQ(listener.Accepted(), 0);
}

// A handshake waiting on a silent proxy ends at once on an abort, not after 30 s.
TEST(SocksHandshakeAbort, AbortDuringSilentHandshakeFailsReceive) {
    for (ProxyType type : {ProxySocks4, ProxySocks5}) {
        CScriptedSocksServer::Config config;
        config.greeting.bSilent = true;
        CScriptedSocksServer server(config);
        CHttpBlockingSocket http;
        http.SetProxy(type, "127.0.0.1", server.Port(), "", "");
        // launch::async forces a real thread; a deferred call would not start before get(), and
        // wait_for would not report ready. The future is declared after server and http, so on an
        // early return its destructor waits for the worker while the captured references are still
        // valid.
        auto result = std::async(std::launch::async, [&] {
            return FailureText([&] { http.SendRequest(TargetUrl(), "GET", "", "", 1, nullptr); });
        });
        // Aborting before the greeting has arrived could hit the connect phase instead of the wait
        // for a reply, which is the state under test.
        ASSERT_TRUE(server.WaitForGreeting(10000)) << "type " << type;
        http.Abort();
        // Ten seconds is generous for a slow machine yet well under 30 s, so an abort that merely
        // let the time-out run out would fail here.
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "type " << type;
        EXPECT_EQ(result.get(), "Receive Failed") << "type " << type;
    }
}

// The handshakes wait as long as the user's time-out says, not a fixed 30 s.
TEST(SocksHandshakeTimeOut, SilentProxyFailsAtTheOwnersTimeOut) {
    for (ProxyType type : {ProxySocks4, ProxySocks5}) {
        CScriptedSocksServer::Config config;
        config.greeting.bSilent = true;
        CScriptedSocksServer server(config);
        CHttpBlockingSocket http;
        // Must be set before SendRequest, whose handshake waits are governed by it.
        http.m_nTimeout = 1;
        http.SetProxy(type, "127.0.0.1", server.Port(), "", "");
        // The steady clock is unaffected by changes to the system time during the wait.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(FailureText([&] { http.SendRequest(TargetUrl(), "GET", "", "", 1, nullptr); }),
                  "Receive timeout")
            << "type " << type;
        // The text alone would not tell which time-out ended the wait; the 5 s bound rules out a
        // fixed 30 s and leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "type " << type;
    }
}

} // namespace
