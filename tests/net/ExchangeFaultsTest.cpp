// The exchange against peers that are slow, silent or stalled: time-outs hold
// where the user set them, progress counts what the peer has, and a failure
// says whether the whole request had already gone out.
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "tests/support/FailureText.h"
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kOk = "HTTP/1.0 200 OK\r\n\r\nok";

std::string Unique(const CScriptedServer& server, const std::string& path) {
    static int counter = 0;
    return server.Url(path + "?n=" + std::to_string(++counter));
}

struct MaxProgress {
    std::atomic<int64_t> bytes{0};
    static void Record(int64_t soFar, int64_t /*total*/, void* context) {
        auto* self = static_cast<MaxProgress*>(context);
        int64_t seen = self->bytes.load();
        while (soFar > seen && !self->bytes.compare_exchange_weak(seen, soFar)) {
        }
    }
};

// A listener whose accept queue is full: the kernel drops further SYNs unanswered.
class CFullListener {
public:
    CFullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            m_fillers.push_back(fd);
        }
        // For a listener the kernel tells its accept queue's length and bound.
        for (int i = 0; i < 1000 && !Full(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    bool Full() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_unacked > info.tcpi_sacked;
    }
    ~CFullListener() {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    uint16_t Port() const { return m_nPort; }

private:
    int m_fd;
    uint16_t m_nPort = 0;
    std::vector<int> m_fillers;
};

TEST(ExchangeTimeOuts, UnansweredConnectEndsAtTheOwnersTimeOut) {
    CFullListener listener;
    ASSERT_TRUE(listener.Full());
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    auto start = Clock::now();
    EXPECT_EQ(FailureText([&] {
                  http.SendRequest("http://127.0.0.1:" + std::to_string(listener.Port()) + "/",
                                   "GET", "", "", 1, nullptr);
              }),
              "Connect Failed");
    EXPECT_GE(Clock::now() - start, 900ms);
    EXPECT_LT(Clock::now() - start, 5s);
}

// One byte now and then restarts no clock: the headers as a whole have the time-out.
TEST(ExchangeTimeOuts, TricklingHeadersEndAtTheOwnersTimeOut) {
    CScriptedServer server([](CServerConnection& c) {
        c.ReadRequest();
        c.Write("HTTP/1.0 200 OK\r\n");
        for (int i = 0; i < 25; ++i) {
            c.Write("X");
            std::this_thread::sleep_for(100ms);
        }
        c.Write("\r\n\r\nbody");
        c.Close();
    });
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    auto start = Clock::now();
    EXPECT_EQ(FailureText([&] { http.SendRequest(server.Url("/t"), "GET", "", "", 1, nullptr); }),
              "Receive timeout");
    EXPECT_LT(Clock::now() - start, 2s);
}

// The request line, the headers and the body's start leave in one write: the
// peer sees one data segment for a small request.
TEST(ExchangeWrites, SmallRequestLeavesInOneSegment) {
    std::vector<unsigned> segments;
    CScriptedServer server([&](CServerConnection& c) {
        c.ReadRequest();
        tcp_info info{};
        socklen_t length = sizeof info;
        ::getsockopt(c.Fd(), IPPROTO_TCP, TCP_INFO, &info, &length);
        segments.push_back(info.tcpi_data_segs_in);
        c.Write(kOk);
        c.Close();
    });
    CHttpBlockingSocket http;
    http.SendRequest(Unique(server, "/login.jsp"), "POST", "Accept: */*\r\nX-A: b\r\n",
                     "username=ann&password=x", 1, nullptr);
    std::string data(300, 'd');
    http.SendDataRequest(Unique(server, "/up"), "POST", "Content-Type: x/y\r\n", data.data(),
                         static_cast<int64_t>(data.size()), 0, nullptr);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(segments, (std::vector<unsigned>{1, 1}));
}

// A peer that reads 1 MiB and then stops reading: progress may count what its
// kernel holds for it, never the megabytes still queued on our side.
TEST(ExchangeProgress, CountsWhatThePeerAcknowledged) {
    constexpr int64_t kRead = 1 << 20;
    std::atomic<bool> readIt{false};
    std::atomic<bool> done{false};
    CScriptedServer server(
        [&](CServerConnection& c) {
            c.ReadExactly(kRead);
            readIt = true;
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(10ms);
        },
        32 * 1024);
    CHttpBlockingSocket http;
    MaxProgress progress;
    http.m_pProgressContext = &progress;
    std::string data(64 << 20, 'u');
    auto result = std::async(std::launch::async, [&] {
        return FailureText([&] {
            http.SendDataRequest(Unique(server, "/up"), "POST", "", data.data(),
                                 static_cast<int64_t>(data.size()), 0, &MaxProgress::Record);
        });
    });
    // The peer's read must show; a count of what was merely queued would show
    // sooner, and larger.
    for (int i = 0; i < 1000 && !(readIt && progress.bytes >= kRead - 256 * 1024); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(readIt);
    const int64_t shown = progress.bytes.load();
    http.Abort();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    done = true;
    EXPECT_EQ(result.get(), "Send Failed");
    // The peer read up to 64 KiB beyond kRead, and its kernel holds about 64 KiB more.
    EXPECT_GE(shown, kRead - 256 * 1024);
    EXPECT_LE(shown, kRead + 256 * 1024);
    EXPECT_FALSE(http.BodyFullyHandedOver());
}

// A peer that reads slowly: the answer's time-out starts only once it has the
// whole body, and progress keeps coming while the body drains.
TEST(ExchangeProgress, AnswerTimeOutStartsWhenTheBodyHasLeft) {
    constexpr size_t kBody = 2 << 20;
    CScriptedServer server(
        [&](CServerConnection& c) {
            // About 640 KiB a second, far slower than the client hands bytes over;
            // the answer goes once the whole request is in.
            size_t taken = 0;
            size_t request = std::string::npos;
            while (taken < request) {
                std::string piece =
                    c.ReadExactly(std::min<size_t>(32 * 1024, request - taken), 5000);
                if (piece.empty())
                    return;
                taken += piece.size();
                if (size_t head = c.Received().find("\r\n\r\n"); head != std::string::npos)
                    request = head + 4 + kBody;
                if (taken < request)
                    std::this_thread::sleep_for(50ms);
            }
            c.Write(kOk);
            c.Close();
        },
        32 * 1024);
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    MaxProgress progress;
    http.m_pProgressContext = &progress;
    std::string data(kBody, 'b');
    std::string answer;
    EXPECT_EQ(FailureText([&] {
                  answer = http.SendDataRequest(Unique(server, "/up"), "POST", "", data.data(),
                                                static_cast<int64_t>(data.size()), 0,
                                                &MaxProgress::Record);
              }),
              "");
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(progress.bytes.load(), static_cast<int64_t>(kBody));
}

// Nothing acknowledged for the time-out while the body drains still fails.
TEST(ExchangeProgress, StalledPeerFailsAtTheTimeOut) {
    std::atomic<bool> done{false};
    CScriptedServer server(
        [&](CServerConnection& c) {
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(10ms);
            (void)c;
        },
        32 * 1024);
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    std::string data(8 << 20, 's');
    auto start = Clock::now();
    EXPECT_EQ(FailureText([&] {
                  http.SendDataRequest(Unique(server, "/up"), "POST", "", data.data(),
                                       static_cast<int64_t>(data.size()), 0, nullptr);
              }),
              "Send timeout");
    EXPECT_LT(Clock::now() - start, 4s);
    done = true;
}

// After a failure: was the whole request handed over (the peer may have acted on it)?
TEST(ExchangeOutcome, BodyFullyHandedOverTellsWhetherTheRequestHadGone) {
    CScriptedServer silent([](CServerConnection& c) {
        c.ReadRequest();
        c.StaySilent(5000);
    });
    CHttpBlockingSocket http;
    http.m_nTimeout = 1;
    std::string data(100000, 'x');
    EXPECT_EQ(FailureText([&] {
                  http.SendDataRequest(Unique(silent, "/up"), "POST", "", data.data(),
                                       static_cast<int64_t>(data.size()), 0, nullptr);
              }),
              "Receive timeout");
    EXPECT_TRUE(http.BodyFullyHandedOver());

    // A failure before the body went out: a refused connection.
    CRefusingPort refusing;
    const uint16_t port = refusing.Port();
    EXPECT_EQ(FailureText([&] {
                  http.SendDataRequest("http://127.0.0.1:" + std::to_string(port) + "/", "POST", "",
                                       data.data(), static_cast<int64_t>(data.size()), 0, nullptr);
              }),
              "Connect Failed");
    EXPECT_FALSE(http.BodyFullyHandedOver());
}

} // namespace
