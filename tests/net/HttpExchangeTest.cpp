#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "tests/support/FailureText.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nhello";

struct Progress {
    std::vector<std::pair<int64_t, int64_t>> calls;
    // The callback is a plain static function, so the object arrives through the context pointer;
    // m_pProgressContext must therefore point to a Progress that outlives the exchange.
    static void Record(int64_t soFar, int64_t total, void* context) {
        static_cast<Progress*>(context)->calls.emplace_back(soFar, total);
    }
};

// Each test uses URLs of its own: the one-second pause applies to a repeated URL.
std::string Unique(const CScriptedServer& server, const std::string& path) {
    // The counter is shared by all tests in the process, so no number comes twice. It joins with &
    // when the path already has a query: /a?b=1 becomes /a?b=1&n=3.
    static int counter = 0;
    return server.Url(path + (path.find('?') == std::string::npos ? "?n=" : "&n=") +
                      std::to_string(++counter));
}

TEST(ParseUrl, SplitsHostPortAndPath) {
    // The host comes back in upper case, while the path keeps its case and its query. Without a
    // port the result is 80, but a colon with no digits after it gives 0. A missing path stays
    // empty, and the single slash in http:/host/x leaves the host empty and makes /host/x the
    // path.
    struct Case {
        std::string url, host, path;
        int port;
    } cases[] = {
        {"http://Host:8080/a/B.jsp?x=Y", "HOST", "/a/B.jsp?x=Y", 8080},
        {"http://host", "HOST", "", 80},
        {"http://members.example.com/login.jsp", "MEMBERS.EXAMPLE.COM", "/login.jsp", 80},
        {"host/x", "HOST", "/x", 80},
        {"http:/host/x", "", "/host/x", 80},
        {"http://h:/p", "H", "/p", 0},
        {"http://127.0.0.1:5/a b", "127.0.0.1", "/a b", 5},
    };
    for (const Case& c : cases) {
        std::string host, path;
        // No case expects -1, so a port that ParseUrl failed to set would show.
        int port = -1;
        CHttpBlockingSocket::ParseUrl(c.url, host, path, port);
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST(HttpExchange, SendsExactBytesAndReadsStatusHeadersAndBody) {
    CScriptedServer server(ReplyWith("HTTP/1.1 302 Found\r\nLocation: x\r\n\r\nbody text"));
    CHttpBlockingSocket http;
    std::string url = server.Url("/a/B.jsp?x=Y");
    std::string body = http.SendRequest(url, "POST", "Accept: */*\r\n", "a=1&b=2", 1, nullptr);
    EXPECT_EQ(body, "body text");
    EXPECT_EQ(http.GetStatusCode(), 302);
    EXPECT_EQ(http.GetResponseHeaders(), "HTTP/1.1 302 Found\r\nLocation: x\r\n\r\n");
    EXPECT_EQ(http.GetLastHost(), "127.0.0.1:" + std::to_string(server.Port()));
    // The 302 is handed to the caller and not followed: the server has seen a single request.
    ASSERT_EQ(server.Requests().size(), 1u);
    // Content-Length is 7, the size of a=1&b=2, and follows the caller's own headers. Host comes
    // last and leaves out the port, although GetLastHost includes it.
    EXPECT_EQ(server.Requests()[0], "POST /a/B.jsp?x=Y HTTP/1.0\r\nAccept: */*\r\n"
                                    "Content-Length: 7\r\nHost: 127.0.0.1\r\n\r\na=1&b=2");
}

TEST(HttpExchange, EmptyBodySendsZeroLengthAndBareHostGetsRootPath) {
    CScriptedServer server(ReplyWith(kOk));
    CHttpBlockingSocket http;
    http.SendRequest(server.Url(""), "GET", "", "", 1, nullptr);
    // The empty path is turned into / only when the request is built, since ParseUrl returns it
    // empty. The length line goes out even for a GET without a body.
    EXPECT_EQ(server.Requests().at(0),
              "GET / HTTP/1.0\r\nContent-Length: 0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(HttpExchange, ResponseFramingEdgeCases) {
    // This line is accepted but kept only up to its first 1023 bytes. Its CR LF is lost with the
    // rest, so in the expected header text the next header follows directly on the letters. A line
    // of 5000 letters fails instead.
    std::string longLine = "X-Long: " + std::string(2992, 'L') + "\r\n"; // 3002 bytes
    // Header lines must end in CR LF, and the blank line must arrive before the close; a bare LF
    // or an early end fails. The Content-Length name matches in either case and with extra spaces,
    // but not as the tail of X-Content-Length. Only a body shorter than a readable length fails: 5
    // bytes against 10 do, 6 against 2 do not. A 304 has no body, so its 99 is not held against
    // it.
    struct Case {
        std::string response;
        std::string failure; // expected exception text, or ""
        std::string headers; // expected header text when it succeeds
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\nA: b\n\nbody", "ReadHeaderLine", "", ""},
        {"HTTP/1.0 200 OK\r\nA: b", "ReadHeaderLine", "", ""},
        {"", "ReadHeaderLine", "", ""},
        {"HTTP/1.0 200 OK\r\n" + longLine + "B: c\r\n\r\nz", "",
         "HTTP/1.0 200 OK\r\n" + longLine.substr(0, 1023) + "B: c\r\n\r\n", "z"},
        {"HTTP/1.0 200 OK\r\n" + std::string(5000, 'H') + "\r\n\r\n", "ReadHeaderLine", "", ""},
        {"HTTP/1.0 200 OK\r\n\r\nab" + std::string("\0cd", 3), "", "HTTP/1.0 200 OK\r\n\r\n",
         std::string("ab\0cd", 5)},
        // A body shorter than its own Content-Length was cut: the exchange is incomplete.
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort", "Response Incomplete", "", ""},
        {"HTTP/1.0 200 OK\r\ncontent-length:  6\r\n\r\nshort", "Response Incomplete", "", ""},
        // Otherwise the length is not relied on: the body is what came before the close.
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nshort", "",
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", "short"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nlonger", "",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n", "longer"},
        {"HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\nx", "",
         "HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", "x"},
        {"HTTP/1.0 304 Not Modified\r\nContent-Length: 99\r\n\r\n", "",
         "HTTP/1.0 304 Not Modified\r\nContent-Length: 99\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 99\r\n\r\nx", "",
         "HTTP/1.0 200 OK\r\nX-Content-Length: 99\r\n\r\n", "x"},
    };
    for (const Case& c : cases) {
        CScriptedServer server(ReplyWith(c.response));
        CHttpBlockingSocket http;
        std::string body;
        std::string failure = FailureText(
            [&] { body = http.SendRequest(server.Url("/"), "GET", "", "", 1, nullptr); });
        EXPECT_EQ(failure, c.failure) << c.response.substr(0, 40);
        // Failing cases leave their headers and body fields empty, so these are compared only
        // after a success.
        if (c.failure.empty()) {
            EXPECT_EQ(http.GetResponseHeaders(), c.headers);
            EXPECT_EQ(body, c.body);
        }
    }
}

TEST(HttpExchange, ZeroBytesInTheBodyAreKeptInEveryBlock) {
    CScriptedServer server([](CServerConnection& c) {
        c.ReadRequest();
        c.Write("HTTP/1.0 200 OK\r\n\r\n");
        // The pauses let the body arrive in separate blocks, so that a zero byte within one block
        // is tested together with the appending of the next.
        std::this_thread::sleep_for(50ms);
        // The length 10 counts five letters, the zero byte and four more letters; with the six of
        // the second block the body has 16 bytes.
        c.Write(std::string("first\0lost", 10));
        std::this_thread::sleep_for(50ms);
        c.Write("second");
        c.Close();
    });
    CHttpBlockingSocket http;
    EXPECT_EQ(http.SendRequest(server.Url("/"), "GET", "", "", 1, nullptr),
              std::string("first\0lostsecond", 16));
}

TEST(HttpExchange, UploadProgressComesPerPieceAndNotWhileReading) {
    std::string data(10000, '\0');
    // 7 and 256 share no factor, so the data runs through every byte value, zero and line breaks
    // included.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string received;
    CScriptedServer server([&](CServerConnection& c) {
        received = c.ReadRequest();
        c.Write(kOk);
        c.Close();
    });
    CHttpBlockingSocket http;
    Progress progress;
    http.m_pProgressContext = &progress;
    http.SendDataRequest(Unique(server, "/up"), "POST", "X: y\r\n", data.data(),
                         static_cast<int64_t>(data.size()), 0, &Progress::Record);
    // The data goes out in pieces of up to 4096 bytes: 4096, 8192, then the last 1808 make 10000.
    // The second number is the total of 0 passed in the call, not the data size, and reading the
    // answer adds no entry.
    std::vector<std::pair<int64_t, int64_t>> expected = {{4096, 0}, {8192, 0}, {10000, 0}};
    EXPECT_EQ(progress.calls, expected);
    ASSERT_GE(received.size(), data.size());
    // The data is the last thing in the request, so the tail of what arrived must equal it.
    EXPECT_EQ(received.substr(received.size() - data.size()), data);
    EXPECT_NE(received.find("Content-Length: 10000\r\n"), std::string::npos);
}

TEST(HttpExchange, ResponseProgressCountsAgainstTotalAndNoCallbackMeansNone) {
    CScriptedServer server(ReplyWith("HTTP/1.0 200 OK\r\n\r\n" + std::string(6000, 'b')));
    CHttpBlockingSocket http;
    Progress progress;
    http.m_pProgressContext = &progress;
    http.SendRequest(Unique(server, "/r"), "GET", "", "", 50, &Progress::Record);
    ASSERT_FALSE(progress.calls.empty());
    // The total is passed through as the caller gave it: 6000 bytes are reported against 50,
    // without any limiting.
    EXPECT_EQ(progress.calls.back(), std::make_pair(int64_t{6000}, int64_t{50}));
    // The last callback repeats the final count (the close).
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[progress.calls.size() - 2].first, 6000);
}

// The pause before a repeated URL counts only exchanges that completed: a retry
// after a failure goes out at once.
TEST(HttpExchange, RepeatedUrlPausesASecondButNotAfterAFailedExchange) {
    // Connections in order: 1 is the first request for a, 2 the data request, 3 the repeat of a, 4
    // the first request for b, whose answer breaks off inside a header, and 5 and 6 are the later
    // requests for b.
    int connection = 0;
    CScriptedServer server([&](CServerConnection& c) {
        c.ReadRequest();
        c.Write(++connection == 4 ? "HTTP/1.0 200 Cut\r\nX-" : kOk);
        c.Close();
    });
    // Declared before the client and so destroyed after it, because the client goes on using the
    // clock in later exchanges.
    CRecordingPauseClock clock;
    CHttpBlockingSocket http;
    http.SetPauseClock(clock);
    const std::string a = Unique(server, "/a");
    const std::string b = Unique(server, "/b");
    using Pauses = std::vector<std::chrono::milliseconds>;

    http.SendRequest(a, "GET", "", "", 1, nullptr);
    // A data request for the same URL has its own memory and does not reset this one.
    http.SendDataRequest(a, "POST", "", "d", 1, 1, nullptr);
    EXPECT_EQ(clock.Pauses(), Pauses{});
    http.SendRequest(a, "GET", "", "", 1, nullptr);
    EXPECT_EQ(clock.Pauses(), Pauses{1000ms});
    // The cut answer makes this exchange fail, so b does not count as completed and the retry adds
    // no pause. The retry succeeds, and so the request after it pauses and adds the second entry.
    EXPECT_EQ(FailureText([&] { http.SendRequest(b, "GET", "", "", 1, nullptr); }),
              "ReadHeaderLine");
    http.SendRequest(b, "GET", "", "", 1, nullptr);
    EXPECT_EQ(clock.Pauses(), Pauses{1000ms});
    http.SendRequest(b, "GET", "", "", 1, nullptr);
    EXPECT_EQ(clock.Pauses(), (Pauses{1000ms, 1000ms}));
    EXPECT_EQ(server.Accepted(), 6);
}

// The real clock, telling when its one pause begins and whether it ran its course.
class CWatchedPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, sockapi::Handle wakeFd) override {
        m_entered.set_value();
        bool ranItsCourse = SystemPauseClock().Pause(duration, wakeFd);
        m_bRanItsCourse = ranItsCourse;
        return ranItsCourse;
    }
    std::promise<void> m_entered;
    std::atomic<bool> m_bRanItsCourse{true};
};

// The real clock: an abort during the pause ends the exchange there, before it connects.
TEST(HttpExchange, AbortDuringTheRealPauseFailsTheExchangeAtOnce) {
    CScriptedServer server(ReplyWith(kOk));
    CWatchedPauseClock clock;
    CHttpBlockingSocket http;
    http.SetPauseClock(clock);
    const std::string url = Unique(server, "/again");
    http.SendRequest(url, "GET", "", "", 1, nullptr);
    auto result = std::async(std::launch::async, [&] {
        return FailureText([&] { http.SendRequest(url, "GET", "", "", 1, nullptr); });
    });
    ASSERT_EQ(clock.m_entered.get_future().wait_for(10s), std::future_status::ready);
    http.Abort();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "Connect Failed");
    EXPECT_FALSE(clock.m_bRanItsCourse) << "the abort did not cut the pause short";
    EXPECT_EQ(server.Accepted(), 1);
    // The next exchange starts afresh.
    EXPECT_EQ(http.SendRequest(Unique(server, "/next"), "GET", "", "", 1, nullptr), "hello");
}

TEST(HttpExchange, ShortTimeOutOnSilentServer) {
    CScriptedServer server([](CServerConnection& c) { c.StaySilent(5000); });
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    EXPECT_EQ(FailureText([&] { http.SendRequest(server.Url("/t"), "GET", "", "", 1, nullptr); }),
              "Receive timeout");
}

TEST(HttpExchange, FailedExchangeKeepsLastResponseAndLeavesNothingBehind) {
    int connection = 0;
    CScriptedServer server([&](CServerConnection& c) {
        c.ReadRequest();
        // The second answer stops inside a header line. Its status 500 must not replace the 201
        // already held, and its X-Left text must not turn up in the headers of the third answer.
        if (++connection == 2)
            c.Write("HTTP/1.0 500 Half\r\nX-Left: over");
        else
            c.Write("HTTP/1.0 20" + std::to_string(connection) + " OK\r\n\r\nok");
        c.Close();
    });
    CHttpBlockingSocket http;
    http.SendRequest(server.Url("/1"), "GET", "", "", 1, nullptr);
    EXPECT_EQ(http.GetStatusCode(), 201);
    EXPECT_EQ(FailureText([&] { http.SendRequest(server.Url("/2"), "GET", "", "", 1, nullptr); }),
              "ReadHeaderLine");
    EXPECT_EQ(http.GetStatusCode(), 201);
    EXPECT_EQ(http.SendRequest(server.Url("/3"), "GET", "", "", 1, nullptr), "ok");
    EXPECT_EQ(http.GetResponseHeaders(), "HTTP/1.0 203 OK\r\n\r\n");
}

TEST(HttpExchange, LineBreaksOrNulInRequestTextAreRefusedBeforeSending) {
    CScriptedServer server(ReplyWith(kOk));
    CHttpBlockingSocket http;
    // Each pair is a URL and the caller's header text. That text must consist of whole lines
    // ending in CR LF: a missing end, a lone CR or a lone LF is refused, and so is an empty line,
    // which would end the headers too early.
    const std::pair<std::string, std::string> cases[] = {
        {server.Url("/a\r\nX-Evil: 1"), ""},
        {server.Url(std::string("/a\0b", 4)), ""},
        {server.Url("/a"), "Cookie: a=b\r\nX-Evil: 1\n"},
        {server.Url("/a"), "Cookie: a=b"},
        {server.Url("/a"), "Cookie: a\rb\r\n"},
        {server.Url("/a"), "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureText([&] { http.SendRequest(c.first, "GET", c.second, "", 1, nullptr); }),
                  "Request text holds a line break or NUL");
    // The check comes before the connection, so the server has accepted nothing.
    EXPECT_EQ(server.Accepted(), 0);
}

TEST(HttpExchange, HttpProxyGetsAbsoluteUrlAndCredentialsBeforeHost) {
    CScriptedServer proxy(ReplyWith(kOk));
    CRecordingPauseClock clock; // two cases repeat a URL
    CHttpBlockingSocket http;
    http.SetPauseClock(clock);
    // The proxy gets this URL exactly as written, with its capital letter and port, while the Host
    // line carries the name in lower case without the port.
    const std::string url = "http://Host:8080/a/B.jsp?x=Y";
    // Basic credentials are the Base64 form of user, colon and password. With an empty password
    // the colon stays, so "ann:" gives YW5uOg==; with no user the whole line is left out.
    const struct {
        std::string user, password, authLine;
    } cases[] = {
        {"", "", ""},
        {"ann", "", "Proxy-authorization: Basic YW5uOg==\r\n"},
        {"ann", "s3cret", "Proxy-authorization: Basic YW5uOnMzY3JldA==\r\n"},
    };
    for (const auto& c : cases) {
        http.SetProxy(ProxyHttp, "127.0.0.1", proxy.Port(), c.user, c.password);
        http.SendRequest(url + c.user, "GET", "A: b\r\n", "", 1, nullptr);
        EXPECT_EQ(proxy.Requests().back(), "GET " + url + c.user + " HTTP/1.0\r\nA: b\r\n" +
                                               "Content-Length: 0\r\n" + c.authLine +
                                               "Host: host\r\n\r\n");
    }
    http.SetProxy(ProxyHttp, "localhost", proxy.Port(), "", "");
    EXPECT_EQ(FailureText([&] { http.SendRequest(url, "GET", "", "", 1, nullptr); }),
              "Connect Failed");
}

// The peer reads nothing, so 64 MiB cannot all leave: the abort, on the first
// sign of the body going out, lands while it is being sent, and ends the
// exchange well before its 30 s time-out.
TEST(HttpExchange, AbortDuringUploadFailsTheExchangePromptly) {
    CScriptedServer server([](CServerConnection& c) { c.HoldUnread(); });
    struct FirstProgress {
        std::promise<void> sending;
        bool told = false;
        static void Record(int64_t, int64_t, void* context) {
            auto* self = static_cast<FirstProgress*>(context);
            if (!std::exchange(self->told, true))
                self->sending.set_value();
        }
    } progress;
    CHttpBlockingSocket http;
    http.m_pProgressContext = &progress;
    std::string data(64 * 1024 * 1024, 'u');
    auto result = std::async(std::launch::async, [&] {
        return FailureText([&] {
            http.SendDataRequest(Unique(server, "/slow"), "POST", "", data.data(),
                                 static_cast<int64_t>(data.size()), 0, &FirstProgress::Record);
        });
    });
    ASSERT_EQ(progress.sending.get_future().wait_for(10s), std::future_status::ready);
    http.Abort();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "Send Failed");
    EXPECT_FALSE(http.BodyFullyHandedOver());
}

} // namespace

namespace {

// Keeps each piece apart, and can refuse to take more past `refuseAfter` bytes.
struct CPieceSink : IResponseSink {
    int status = 0;
    std::string body;
    size_t pieces = 0, refuseAfter = SIZE_MAX;
    void Begin(int s, const std::string&) override { status = s; }
    bool Take(const char* data, size_t size) override {
        if (body.size() >= refuseAfter)
            return false;
        body.append(data, size);
        ++pieces;
        return true;
    }
};

std::string PatternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return bytes;
}

} // namespace

TEST(HttpExchange, ASinkGetsTheBodyInPiecesByteExact) {
    const std::string body = PatternBytes(3 << 20);
    CScriptedServer server(ReplyWith(
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    CHttpBlockingSocket http;
    CPieceSink sink;
    EXPECT_EQ(http.SendRequestTo(Unique(server, "/big"), "GET", "", sink),
              static_cast<int64_t>(body.size()));
    EXPECT_EQ(sink.status, 200);
    EXPECT_EQ(http.GetStatusCode(), 200);
    EXPECT_TRUE(sink.body == body) << "the body differs";
    EXPECT_GT(sink.pieces, 1u);
}

// A body past the limit, or one the sink refuses, stops the exchange; the sink
// never sees a byte past the limit, and a cut body still fails as incomplete.
TEST(HttpExchange, ASinkSeesNothingPastTheLimitAndCanStopTheRead) {
    const std::string body = PatternBytes(2 << 20);
    CScriptedServer server([&](CServerConnection& c) {
        const std::string request = c.ReadRequest();
        const bool cut = request.find("/cut") != std::string::npos;
        c.Write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                (cut ? body.substr(0, 1000) : body));
        c.Close();
    });
    struct Case {
        const char* path;
        int64_t limit;
        size_t refuseAfter;
        const char* failure;
    } cases[] = {
        {"/limit", 100000, SIZE_MAX, "Response Too Large"},
        {"/refuse", 0, 50000, "Response Not Taken"},
        {"/cut", 0, SIZE_MAX, "Response Incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpBlockingSocket http;
        http.m_nMaxBodyBytes = c.limit;
        CPieceSink sink;
        sink.refuseAfter = c.refuseAfter;
        try {
            http.SendRequestTo(Unique(server, c.path), "GET", "", sink);
            ADD_FAILURE() << "the exchange succeeded";
        } catch (const CBlockingSocketException& e) {
            EXPECT_EQ(e.m_strText, c.failure);
        }
        if (c.limit > 0) {
            EXPECT_LE(sink.body.size(), static_cast<size_t>(c.limit));
        }
        EXPECT_TRUE(body.compare(0, sink.body.size(), sink.body) == 0);
        EXPECT_EQ(http.GetStatusCode(), 0) << "no status is kept from a failed exchange";
    }
}
