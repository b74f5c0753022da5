#include "net/BlockingSocket.h"
#include "net/BlockingSocketException.h"
#include "tests/support/FailureText.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(uint16_t port) {
    return CBlockingSocket::GetHostByName("127.0.0.1", port);
}

// Until `count` bytes wait unread on the socket, within 10 s.
bool WaitUntilWaiting(const CBlockingSocket& socket, int count) {
    std::string peek(static_cast<size_t>(count), '\0');
    for (int i = 0; i < 1000; ++i) {
        if (::recv(socket.m_hSock, peek.data(), count, MSG_PEEK) >= count)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(BlockingSocketException, ErrorMessageCarriesNumberOnlyWhenOneWasRecorded) {
    char buffer[200];
    // Code 0 stands for a failure without a system error number, so the message leaves the number
    // out.
    CBlockingSocketException timeout("Send timeout", 0);
    timeout.GetErrorMessage(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Send timeout error");

    CBlockingSocketException failed("Receive Failed", 104);
    failed.GetErrorMessage(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Receive Failed error #104");

    // The size counts the terminator: ten bytes hold nine characters, "Receive F".
    failed.GetErrorMessage(buffer, 10);
    EXPECT_STREQ(buffer, "Receive F");
}

TEST(BlockingSocket, CloseIsIdempotentAndDescriptorZeroIsASocket) {
    CBlockingSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    // Close must do no harm before the first Create, nor when it is called twice in a row.
    socket.Close();
    socket.Create();
    EXPECT_TRUE(socket.IsOpen());
    socket.Close();
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.m_hSock, CBlockingSocket::kNoSocket);
}

TEST(BlockingSocket, UnresolvableHostFailsBeforeAnyConnection) {
    EXPECT_EQ(FailureText([] { CBlockingSocket::GetHostByName("no-such-host.invalid", 80); }),
              "GetHostByName");
}

TEST(BlockingSocket, RefusedConnectionFails) {
    CRefusingPort refusing;
    const uint16_t port = refusing.Port();
    CBlockingSocket socket;
    socket.Create();
    EXPECT_EQ(FailureText([&] { socket.Connect(Loopback(port)); }), "Connect Failed");
}

TEST(BlockingSocket, SilentPeerTimesOutAndClosingPeerGivesZero) {
    CScriptedServer silent([](CServerConnection& c) { c.StaySilent(5000); });
    CBlockingSocket socket;
    socket.Create();
    socket.Connect(Loopback(silent.Port()));
    char buffer[16];
    try {
        // The limit of 1 runs out long before the server's 5000 ms of silence, so the wait ends as
        // a time-out, with error code 0, and not as a close.
        socket.Receive(buffer, sizeof buffer, 1);
        FAIL() << "no time-out";
    } catch (const CBlockingSocketException& e) {
        EXPECT_EQ(e.m_strText, "Receive timeout");
        EXPECT_EQ(e.m_nErrorCode, 0);
    }
    socket.Close();

    CScriptedServer closing([](CServerConnection& c) { c.Close(); });
    socket.Create();
    socket.Connect(Loopback(closing.Port()));
    // An orderly close is not a failure: both ways of receiving report it by returning 0.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 5), 0);
    std::string text;
    EXPECT_EQ(socket.ReceiveBlock(text, 5), 0);
}

TEST(BlockingSocket, ReceiveBlockTakesFullChunksAndKeepsZeroBytes) {
    std::string data(5000, 'a');
    data[100] = '\0';
    CScriptedServer server([&](CServerConnection& c) {
        c.Write(data);
        c.Close();
    });
    CBlockingSocket socket;
    socket.Create();
    socket.Connect(Loopback(server.Port()));
    ASSERT_TRUE(WaitUntilWaiting(socket, 5000));
    std::string text;
    EXPECT_EQ(socket.ReceiveBlock(text, 5), 4096);
    EXPECT_EQ(text, data.substr(0, 4096));
    EXPECT_EQ(socket.ReceiveBlock(text, 5), 904);
    EXPECT_EQ(text, data);
    EXPECT_EQ(socket.ReceiveBlock(text, 5), 0);
}

TEST(BlockingSocket, SendAllDeliversEverythingToASlowReader) {
    std::string data(4 * 1024 * 1024, 'x');
    std::string received;
    CScriptedServer server([&](CServerConnection& c) {
        received = c.ReadExactly(data.size(), 10000);
        c.Close();
    });
    CBlockingSocket socket;
    socket.Create();
    socket.Connect(Loopback(server.Port()));
    EXPECT_EQ(socket.SendAll(data.data(), static_cast<int64_t>(data.size()), 5),
              static_cast<int64_t>(data.size()));
    socket.Close();
    // The server's thread fills the received string, so wait up to two seconds (200 rounds of 10
    // ms) for the server to list the request.
    for (int i = 0; i < 200 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(received.size(), data.size());
}

TEST(BlockingSocket, SendToClosedPeerFailsInsteadOfKillingTheProcess) {
    CScriptedServer server([](CServerConnection& c) { c.Close(); });
    CBlockingSocket socket;
    socket.Create();
    socket.Connect(Loopback(server.Port()));
    char buffer[4];
    // Reading 0 first proves that the peer's close has arrived before any sending starts.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 5), 0);
    std::string data(1 << 20, 'x');
    EXPECT_EQ(FailureText([&] {
                  // The first sends after the close may still succeed, because the peer's reset
                  // comes back later; repeating them makes one fail. A plain write at that point
                  // would raise SIGPIPE, whose default action ends the process.
                  for (int i = 0; i < 50; ++i)
                      socket.SendAll(data.data(), static_cast<int64_t>(data.size()), 5);
              }),
              "Send Failed");
}

// A worker blocked on a silent server must fail at once when another thread aborts.
TEST(BlockingSocket, AbortFromAnotherThreadEndsABlockedReceivePromptly) {
    CScriptedServer silent([](CServerConnection& c) { c.StaySilent(10000); });
    CBlockingSocket socket;
    // Many rounds vary the timing, so the abort may land just before the receive starts waiting as
    // well as during the wait.
    for (int round = 0; round < 100; ++round) {
        socket.Create();
        socket.Connect(Loopback(silent.Port()));
        std::promise<void> waiting;
        auto result = std::async(std::launch::async, [&] {
            waiting.set_value();
            return FailureText([&] {
                char buffer[16];
                socket.Receive(buffer, sizeof buffer, 30);
            });
        });
        waiting.get_future().wait();
        std::this_thread::sleep_for(1ms);
        socket.Abort();
        // One second is far below the receive limit of 30, so a result by then was brought about
        // by the abort.
        ASSERT_EQ(result.wait_for(1s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(result.get(), "Receive Failed");
        socket.Close();
    }
}

TEST(BlockingSocket, AbortBeforeConnectFailsItAndNextCreateStartsAfresh) {
    CScriptedServer server(ReplyWith("hi"));
    CBlockingSocket socket;
    socket.Create();
    // An abort sticks to the socket until the next Create: this Connect fails although the server
    // is listening.
    socket.Abort();
    EXPECT_EQ(FailureText([&] { socket.Connect(Loopback(server.Port())); }), "Connect Failed");
    socket.Close();
    socket.Create();
    socket.Connect(Loopback(server.Port()));
    EXPECT_EQ(socket.Send("x\r\n\r\n", 5, 5), 5);
    std::string text;
    socket.ReceiveBlock(text, 5);
    EXPECT_EQ(text, "hi");
}

} // namespace
