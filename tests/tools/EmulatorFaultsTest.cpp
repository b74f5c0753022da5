/*
 * Checks the faults and delays the service emulator can be told to produce, judged by the raw
 * bytes a client gets and whether the connection was closed. A test sets a knob on the emulator,
 * sends a request through the fixture and compares the reply with the normal one. Where a
 * connection has to be held while a knob changes, the request runs in a std::async task, and the
 * test waits for the emulator's request log to grow before it goes on. The control path is tested
 * as a second way to the same knobs.
 */
#include "tests/tools/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits (bounded) until the emulator has seen `count` requests.
bool WaitForRequests(const CServiceEmulator& emulator, size_t count) {
    // 400 rounds of 25 ms give about 10 s. The count is a total over the whole log, so earlier
    // requests of the same test, a login included, must be added in.
    for (int i = 0; i < 400; ++i) {
        if (emulator.Requests().size() >= count)
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(EmulatorTest, DelayHoldsEveryAnswer) {
    m_pEmulator->SetDelayMs(5000);
    // The limit of 300 is far below the delay of 5000 ms, so nothing can have come yet. A
    // connection that is still open tells a held answer from a dropped one.
    RawReply early = Send(GetRequest("/login.jsp"), 300);
    EXPECT_TRUE(early.strRaw.empty());
    EXPECT_FALSE(early.bClosed);

    m_pEmulator->SetDelayMs(300);
    // The clock starts before the request is sent, so the measured time contains the whole delay
    // and load can only lengthen it.
    auto start = Clock::now();
    RawReply late = Send(GetRequest("/login.jsp"));
    EXPECT_GE(SecondsSince(start), 0.3);
    EXPECT_EQ(late.Status(), 200);
}

TEST_F(EmulatorTest, SilentAcceptsAndNeverAnswers) {
    m_pEmulator->SetSilent(true);
    RawReply reply = Send(GetRequest("/login.jsp"), 300);
    EXPECT_TRUE(reply.strRaw.empty());
    EXPECT_FALSE(reply.bClosed);
    // The request is logged on the emulator's side, independently of the client giving up, so the
    // test waits for the entry before it reads index 0.
    ASSERT_TRUE(WaitForRequests(*m_pEmulator, 1));
    EXPECT_EQ(m_pEmulator->Requests()[0].strTarget, "/login.jsp");

    // Turning silence off lets go of a held connection, still without an answer.
    auto held = std::async(std::launch::async, [&] { return Send(GetRequest("/x"), 30000); });
    // Silence may be turned off only once /x has been taken in; a request arriving later would get
    // a normal answer.
    ASSERT_TRUE(WaitForRequests(*m_pEmulator, 2));
    m_pEmulator->SetSilent(false);
    RawReply released = held.get();
    EXPECT_TRUE(released.bClosed);
    EXPECT_TRUE(released.strRaw.empty());
    EXPECT_EQ(Send(GetRequest("/login.jsp")).Status(), 200);
}

TEST_F(EmulatorTest, DroppedRequestsAreClosedWithoutAnswer) {
    m_pEmulator->DropNextRequests(2);
    for (int i = 0; i < 2; ++i) {
        RawReply reply = Send(GetRequest("/login.jsp"));
        EXPECT_TRUE(reply.bClosed) << i;
        EXPECT_TRUE(reply.strRaw.empty()) << i;
    }
    EXPECT_EQ(Send(GetRequest("/login.jsp")).Status(), 200);
    // Two dropped and one answered: a dropped request is still logged.
    EXPECT_EQ(m_pEmulator->Requests().size(), 3u);
}

TEST_F(EmulatorTest, SlowUploadIsReadAtTheCap) {
    LogIn();
    // 160 KiB at 64 KiB per second takes 2.5 s. The comparison at the end shows that reading
    // slowly loses or changes no bytes.
    const std::string data(160 * 1024, 'u');
    m_pEmulator->SetUploadBytesPerSecond(64 * 1024);
    auto start = Clock::now();
    RawReply reply = Upload("/img", "slow.bin", data);
    // 2.5 s at the cap; a lower bound only, which no load can break.
    EXPECT_GE(SecondsSince(start), 1.5);
    EXPECT_NE(reply.Body().find("was uploaded"), std::string::npos);
    EXPECT_EQ(ReadFile(Site("img/slow.bin")), data);
}

// Brings three connections into different held states, then stops the emulator under them. The
// knobs are changed one after another, each only after the request before it is in the log, so
// that a request meets the state meant for it.
TEST_F(EmulatorTest, StopEndsHeldConnectionsAtOnce) {
    LogIn();
    m_pEmulator->SetDelayMs(120000);
    auto delayed = std::async(std::launch::async, [&] { return Send(GetRequest("/a"), 60000); });
    // The login is the first entry in the log, so /a is the second, the upload the third and /b
    // the fourth.
    ASSERT_TRUE(WaitForRequests(*m_pEmulator, 2));
    m_pEmulator->SetUploadBytesPerSecond(1024);
    // 256 KiB at 1024 bytes per second would take 256 s, so the stop comes in the middle of the
    // body. The wait below also needs the upload to be logged before its body is complete.
    auto uploading = std::async(std::launch::async, [&] {
        return Send(UploadRequest(m_strToken, m_strCookie, "/img", "held.bin",
                                  std::string(256 * 1024, 'h')),
                    60000);
    });
    ASSERT_TRUE(WaitForRequests(*m_pEmulator, 3));
    m_pEmulator->SetSilent(true);
    auto silent = std::async(std::launch::async, [&] { return Send(GetRequest("/b"), 60000); });
    ASSERT_TRUE(WaitForRequests(*m_pEmulator, 4));

    auto start = Clock::now();
    m_pEmulator->Stop();
    // Well below the delay and the silent mode's own bound of a minute.
    EXPECT_LT(SecondsSince(start), 20.0);
    // get() waits for each client to finish; all three must see a close without a single byte of
    // answer.
    for (auto* pending : {&delayed, &uploading, &silent}) {
        RawReply reply = pending->get();
        EXPECT_TRUE(reply.bClosed);
        EXPECT_TRUE(reply.strRaw.empty());
    }
    // The upload that was cut off must leave no partial file beside the one already there.
    EXPECT_EQ(ListFolder(Site("img")), std::vector<std::string>{"pic.gif"});
}

TEST_F(EmulatorTest, ControlPathTurnsTheKnobsAndIsLeftAlone) {
    auto control = [&](const std::string& knob) {
        return Send(GetRequest("/__emulator__/" + knob));
    };
    // The control request that sets the drop is itself answered, and the drop is left for the next
    // ordinary request.
    EXPECT_NE(control("drop?count=1").Body().find("drop=1"), std::string::npos);
    EXPECT_TRUE(Send(GetRequest("/login.jsp")).strRaw.empty());
    EXPECT_EQ(Send(GetRequest("/login.jsp")).Status(), 200);

    control("delay?ms=5");
    control("slow-upload?bps=1000");
    control("silent?on=1");
    control("page-style?name=spare");
    // Answered although silence is on, so control requests pass by the faults. The drop count
    // reads 0 because the login request above used it up.
    RawReply status = control("status");
    EXPECT_EQ(status.Status(), 200);
    EXPECT_EQ(status.Body(),
              "delay-ms=5\nsilent=1\ndrop=0\nslow-upload-bps=1000\npage-style=spare\n");
    EXPECT_EQ(m_pEmulator->GetPageStyle(), PageStyle::Spare);
    EXPECT_EQ(control("reset").Body(),
              "delay-ms=0\nsilent=0\ndrop=0\nslow-upload-bps=0\npage-style=classic\n");

    // The reset has left the log alone. It holds the dropped and the answered login request, and
    // none of the control requests.
    EXPECT_EQ(control("log").Body(), "GET /login.jsp\nGET /login.jsp\n");
    // Covers an unknown knob, values out of range or not a number, an unknown style name and
    // missing parameters.
    for (const char* bad : {"nonsense", "drop?count=-1", "silent?on=2", "delay?ms=x", "delay",
                            "page-style?name=fancy", "page-style"}) {
        EXPECT_EQ(control(bad).Status(), 400) << bad;
    }
    control("clear-log");
    EXPECT_TRUE(m_pEmulator->Requests().empty());
}

} // namespace

namespace {

// A fault aimed at one exchange leaves the others alone, and each kind does
// what it says to the answer.
TEST_F(EmulatorTest, AimedFaultsHitOnlyTheirExchange) {
    LogIn();
    // The undisturbed listing is the measure for the rest: the cut reply is compared with its
    // length, and the last check with its exact bytes.
    const RawReply whole = Member("&path=");
    ASSERT_EQ(whole.Status(), 200);

    m_pEmulator->SetFault(EmulatorExchange::List, EmulatorFault::CutBody);
    RawReply cut = Member("&path=");
    EXPECT_EQ(cut.Status(), 200);
    // The head still promises the full length while only half the body follows, rounded down, so a
    // client can notice the cut only by counting.
    EXPECT_EQ(cut.Header("Content-Length"), std::to_string(whole.Body().size()));
    EXPECT_EQ(cut.Body().size(), whole.Body().size() / 2);
    EXPECT_EQ(Member("&path=&section=file&action=delete&filename=nothing").Status(), 200)
        << "a delete is another exchange";

    // CloseEarly has to stay last, because the check after the loop relies on that fault still
    // being set.
    const struct {
        EmulatorFault fault;
        int status;
        const char* inBody;
    } cases[] = {
        {EmulatorFault::ErrorStatus, 500, "Error"},
        {EmulatorFault::LoginPage, 200, "name=\"password\""},
        {EmulatorFault::Garbage, 0, ""},
        {EmulatorFault::CloseEarly, 200, ""},
    };
    for (const auto& c : cases) {
        m_pEmulator->SetFault(EmulatorExchange::List, c.fault);
        RawReply reply = Member("&path=");
        EXPECT_TRUE(reply.bClosed);
        EXPECT_EQ(reply.Status(), c.status) << reply.strRaw.substr(0, 80);
        EXPECT_NE(reply.Body().find(c.inBody), std::string::npos);
        // No listing may slip through beside the fault: the checkbox markup must be missing from
        // each of these replies.
        EXPECT_EQ(reply.Body().find("input type=\"checkbox\""), std::string::npos);
    }
    // A fault stays in force until it is replaced, so this request meets CloseEarly again. The
    // loop read status 200 from such a reply, so the status line does arrive, but the blank line
    // that ends the head does not.
    RawReply early = Member("&path=");
    EXPECT_EQ(early.strRaw.find("\r\n\r\n"), std::string::npos) << "closed inside the head";

    m_pEmulator->SetFault(EmulatorExchange::List, EmulatorFault::None);
    // Equal to the last byte, head included: the faults leave no trace once they are turned off.
    EXPECT_EQ(Member("&path=").strRaw, whole.strRaw);
}

TEST_F(EmulatorTest, TheLoginRedirectNamesTheHostItIsGiven) {
    m_pEmulator->SetLoginRedirectHost("127.0.0.2:9");
    // The password is converted by Gbk before it is escaped, so the percent escapes stand for the
    // converted bytes.
    RawReply reply =
        Send(PostRequest("/login.jsp", "Content-Type: application/x-www-form-urlencoded\r\n",
                         "username=" + UrlEncode(kUser) + "&password=" + UrlEncode(Gbk(kPassword)) +
                             "&Submit=Login"));
    // rfind with position 0 matches only at the very start, so this compares the prefix and leaves
    // the token's value open.
    EXPECT_EQ(
        ClientRedirect(reply.Head()).rfind("http://127.0.0.2:9/Members/welcome.jsp?token=", 0), 0u)
        << reply.Head();
}

} // namespace
