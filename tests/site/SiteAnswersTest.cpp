// What the service or a proxy answers decides whether an exchange counts as
// done: an error status, a proxy's own answer, the log-in page of an expired
// session, a page that is no listing, a page too large, a redirect away from
// the service.
#include "site/ServiceHost.h"
#include "site/SiteManager.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/Peers.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Makes an emulated service, a proxy or a scripted server give one bad answer at a time, then
// checks what the client returned, which message it reported and what state it kept. The fixture
// starts a new service and client for each test and page style, and LoginAndList brings them to a
// working session before a fault is set. The proxies are shared by all tests through this pool,
// which hands out one entry per kind with the reason why it cannot run or failed to start. Two
// tests without the fixture cover the comparison of hosts and the limit on a page's size.
CPeerPool g_peers;

// Joins the reports into one text for failure output; it works on an empty list too, where
// indexing the first message would not.
std::string Messages(const CRecordingReporter& reporter) {
    std::string all;
    for (const std::string& m : reporter.m_arrMessages)
        all += m + "\n";
    return all;
}

class SiteAnswers : public ::testing::TestWithParam<PageStyle> {
protected:
    void SetUp() override {
        // The process id and the page style keep test processes that run at the same time out of
        // each other's folders.
        m_root = fs::temp_directory_path() /
                 ("sitedock-answers-" + std::to_string(::getpid()) + "-" + PageStyleTestFolder());
        fs::create_directories(m_root / "site");
        std::ofstream(m_root / "site" / "a.htm") << "<p>a</p>";
        std::ofstream(m_root / "site" / "b.htm") << "<p>b</p>";
        // Lies beside the served folder, not in it, so the service lists just a.htm and b.htm
        // until an upload succeeds.
        std::ofstream(m_root / "up.htm") << "<p>new</p>";
        m_pService = StartEmulatedService(m_root / "site", GetParam());
        // The port is known only once the service has started, so the client is pointed at it
        // afterwards.
        m_site.SetMemberHost(m_pService->HostPort());
        m_site.m_socket.SetAccount(kEmulatedUser, kEmulatedPassword);
        m_site.m_socket.m_nTimeout = 5;
        m_site.SetPauseClock(m_clock);
    }
    void TearDown() override {
        // The service stops before its folder is removed. The error_code form of remove_all does
        // not throw, so a leftover file does not fail the test.
        m_pService->Stop();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Through a proxy peer, or skipped when it cannot run here; one that should
    // run and did not start is a failure.
    bool UseProxy(PeerKind kind, ProxyType type, const std::string& user,
                  const std::string& password) {
        const CPeerPool::Entry& entry = g_peers.Get(kind);
        EXPECT_EQ(entry.strFailure, "");
        // Either reason returns false and the caller skips, but a failed start was already
        // recorded by the EXPECT above, and a later skip does not take that back.
        if (!entry.strSkip.empty() || !entry.strFailure.empty())
            return false;
        m_site.m_socket.SetProxy(type, "127.0.0.1", entry.pPeer->Port(), user, password);
        return true;
    }
    // Returns nothing because ASSERT needs a void function. The two entries are the files that
    // SetUp put into the served folder.
    void LoginAndList() {
        ASSERT_TRUE(m_site.Login() && m_site.ListFolder("Root")) << Messages(m_reporter);
        ASSERT_EQ(m_site.m_arrEntries.size(), 2u);
    }

    fs::path m_root;
    std::unique_ptr<CServiceEmulator> m_pService;
    // Must stay above m_site, which is constructed with it: members are initialised in the order
    // of their declaration.
    CRecordingReporter m_reporter;
    CSiteManager m_site{m_reporter};
    CRecordingPauseClock m_clock;
};

TEST_P(SiteAnswers, AnUploadIsConfirmedByItsAnswer) {
    LoginAndList();
    const std::string local = (m_root / "up.htm").string();
    // Set after LoginAndList and for uploads alone, so the session is good and only this exchange
    // goes wrong.
    m_pService->SetFault(EmulatorExchange::Upload, EmulatorFault::ErrorStatus);
    EXPECT_FALSE(m_site.UploadFile(local, "Root"));
    // Exactly one: a failed exchange is reported once, not again by each layer it passes through.
    ASSERT_EQ(m_reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(m_reporter.m_arrMessages[0].find("服务回答了错误（HTTP 500）"), std::string::npos)
        << Messages(m_reporter);

    // An expired session stores nothing, and says so.
    m_pService->SetFault(EmulatorExchange::Upload, EmulatorFault::LoginPage);
    EXPECT_FALSE(m_site.UploadFile(local, "Root"));
    EXPECT_NE(m_reporter.m_arrMessages.back().find("会话已过期：请刷新目录以重新登录。"),
              std::string::npos);
    // Looks at the service's folder on disk instead of asking the client, whose view is what is
    // being tested.
    EXPECT_FALSE(fs::exists(m_root / "site" / "up.htm"));
}

TEST_P(SiteAnswers, AnUploadThatTheProxyCouldNotDeliverFailsAndBlamesTheProxy) {
    if (!UseProxy(PeerKind::Squid, ProxyHttp, "", ""))
        GTEST_SKIP() << "squid cannot run here";
    LoginAndList();
    // Must come after LoginAndList, whose own requests would otherwise use up the single drop;
    // this way the upload is the request that meets it.
    m_pService->DropNextRequests(1); // squid answers 502 for the dropped connection
    EXPECT_FALSE(m_site.UploadFile((m_root / "up.htm").string(), "Root"));
    // The whole body went to the proxy: whether the service kept it is for a
    // listing to say, so the fault is held for the caller, not reported.
    EXPECT_TRUE(m_site.LastUploadOutcomeUnknown());
    EXPECT_TRUE(m_reporter.m_arrMessages.empty()) << Messages(m_reporter);
    EXPECT_NE(m_site.LastUploadFault().find("代理服务器没能从服务得到回应（HTTP 502）"),
              std::string::npos)
        << m_site.LastUploadFault();
    EXPECT_FALSE(fs::exists(m_root / "site" / "up.htm"));
}

TEST_P(SiteAnswers, APageThatIsNoListingFailsAndGivesNoEntries) {
    LoginAndList();
    // Leaves one file, so the good listing at the end gives one entry and cannot be mistaken for
    // the two that LoginAndList read.
    fs::remove(m_root / "site" / "b.htm");
    const struct {
        EmulatorFault fault;
        const char* expected; // in the message
    } cases[] = {
        {EmulatorFault::LoginPage, "会话已过期：请刷新目录以重新登录。"},
        {EmulatorFault::CutBody, "失败："},
        {EmulatorFault::Garbage, "不是网页服务器的回应"},
    };
    for (const auto& c : cases) {
        // Cleared in each round, so that the count of one below speaks of this fault alone.
        m_reporter.m_arrMessages.clear();
        m_pService->SetFault(EmulatorExchange::List, c.fault);
        EXPECT_FALSE(m_site.ListFolder("Root"));
        ASSERT_EQ(m_reporter.m_arrMessages.size(), 1u);
        EXPECT_NE(m_reporter.m_arrMessages[0].find(c.expected), std::string::npos)
            << Messages(m_reporter);
        // The two results are treated differently when a listing fails: the entries are emptied,
        // since they would pass for the folder's content, while the delete link from the last good
        // page stays. ParseListing on its own would have cleared both, so the page has to be
        // refused before it gets that far.
        EXPECT_TRUE(m_site.m_arrEntries.empty()) << "entries from a page that is no listing";
        EXPECT_FALSE(m_site.m_strDeletePrefix.empty()) << "the last listing's links are kept";
    }
    // The same client lists again without a new log-in, which shows that the failed answers did
    // not spoil its session.
    m_pService->ResetFaults();
    EXPECT_TRUE(m_site.ListFolder("Root"));
    EXPECT_EQ(m_site.m_arrEntries.size(), 1u);

    // A delete against an expired session did nothing.
    m_reporter.m_arrMessages.clear();
    m_pService->SetFault(EmulatorExchange::Delete, EmulatorFault::LoginPage);
    EXPECT_FALSE(m_site.DeleteEntry("a.htm", ""));
    ASSERT_EQ(m_reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(m_reporter.m_arrMessages[0].find("会话已过期"), std::string::npos);
}

TEST_P(SiteAnswers, AProxyRefusalIsBlamedOnTheProxyNotOnTheService) {
    LoginAndList(); // directly, so that the listing can then go through each proxy
    // tinyproxy refuses a request before it reads the body, and a login's body
    // left unread makes its close a reset: its refusals are seen on a listing.
    const struct {
        PeerKind kind;
        bool wrongPassword;
        bool atLogin;
        const char* status;
    } cases[] = {
        {PeerKind::TinyproxyAuth, false, false, "HTTP 407"},
        {PeerKind::TinyproxyAuth, true, false, "HTTP 401"},
        {PeerKind::SquidAuth, false, true, "HTTP 407"},
        {PeerKind::SquidAuth, true, true, "HTTP 407"},
        {PeerKind::SquidAuth, true, false, "HTTP 407"},
    };
    // Counts the cases that had a proxy. A machine with only one of the two programs still tests
    // that one, and the test is skipped only if none could run.
    int ran = 0;
    for (const auto& c : cases) {
        const CPeerPool::Entry& entry = g_peers.Get(c.kind);
        EXPECT_EQ(entry.strFailure, "");
        if (!entry.strSkip.empty() || !entry.strFailure.empty())
            continue;
        ++ran;
        m_reporter.m_arrMessages.clear();
        m_site.m_socket.SetProxy(ProxyHttp, "127.0.0.1", entry.pPeer->Port(),
                                 c.wrongPassword ? entry.pPeer->User() : "",
                                 c.wrongPassword ? "wrong" : "");
        EXPECT_FALSE(c.atLogin ? m_site.Login() : m_site.ListFolder("Root"));
        ASSERT_EQ(m_reporter.m_arrMessages.size(), 1u);
        const std::string& message = m_reporter.m_arrMessages[0];
        EXPECT_NE(message.find("代理服务器拒绝了请求（" + std::string(c.status) + "）"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("代理用户名和密码"), std::string::npos) << message;
        // A 401 is also what a web server itself answers to a bad log-in, so the status alone
        // could lead the client to blame the member's account; the message must speak of the
        // proxy's.
        EXPECT_EQ(message.find("服务没有接受登录名或密码"), std::string::npos) << message;
    }
    if (ran == 0)
        GTEST_SKIP() << "no HTTP proxy with authentication can run here";
}

TEST_P(SiteAnswers, ALoginRedirectAwayFromTheServiceIsNotFollowed) {
    // Answers any request with a 200, so a client that followed the redirect would find a willing
    // server and show up in Accepted() below.
    CScriptedServer elsewhere(ReplyWith("HTTP/1.0 200 OK\r\n\r\n"));
    // One host differs from the service in its port only, the other in its address only: a match
    // in one half must not be enough.
    for (const std::string& host : {"127.0.0.1:" + std::to_string(elsewhere.Port()),
                                    "127.0.0.2:" + std::to_string(m_pService->Port())}) {
        m_reporter.m_arrMessages.clear();
        m_pService->SetLoginRedirectHost(host);
        EXPECT_FALSE(m_site.Login());
        ASSERT_EQ(m_reporter.m_arrMessages.size(), 1u);
        // Cuts the port off at the colon: the message has to name the host, and may leave out the
        // port.
        EXPECT_NE(m_reporter.m_arrMessages[0].find(host.substr(0, host.find(':'))),
                  std::string::npos)
            << Messages(m_reporter);
        EXPECT_TRUE(m_site.m_strCookie.empty()) << "the cookie was kept for another host";
    }
    // Covers the first host only. The second uses the emulator's own port, so a followed redirect
    // that reached the emulator would stand in its request log, under a path other than the
    // log-in's.
    EXPECT_EQ(elsewhere.Accepted(), 0);
    // Every request went to the service itself: the login posts only.
    for (const EmulatorRequest& request : m_pService->Requests())
        EXPECT_EQ(request.Path(), "/login.jsp");
}

TEST(ServiceHost, TheSessionStaysWithinTheMemberHostsRegistrableDomain) {
    const struct {
        const char* member;
        const char* url;
        bool within;
    } cases[] = {
        {"members.freewebs.com", "http://www.freewebs.com/Members/welcome.jsp?token=t", true},
        {"members.freewebs.com", "http://MEMBERS.FREEWEBS.COM:8080/x", true},
        {"members.freewebs.com", "http://freewebs.com/", true},
        {"members.freewebs.com", "http://freewebs.com.evil.example/", false},
        {"members.freewebs.com", "http://evilfreewebs.com/", false},
        {"members.freewebs.com", "http://members.freewebs.com@evil.example/",
         true},                                            // host is the part before '@'
        {"ann.github.io", "http://bob.github.io/", false}, // a public suffix is no shared domain
        {"members.example.co.uk", "http://www.example.co.uk/", true},
        {"members.example.co.uk", "http://other.co.uk/", false},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/Members/welcome.jsp", true},
        {"127.0.0.1:8080", "http://127.0.0.1:9090/", false},
        {"127.0.0.1:8080", "http://127.0.0.2:8080/", false},
        {"127.0.0.1", "http://127.0.0.1:80/", true},
        {"localhost:8080", "http://localhost:8080/", true},
        {"localhost:8080", "http://localhost:8081/", false},
        {"members.freewebs.com", "http://1.2.3.4/", false},
        {"members.freewebs.com", "http:///", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWithinService(c.member, c.url), c.within) << c.member << " -> " << c.url;
}

TEST(SitePageLimit, AListingLargerThanAnyPageFailsWithoutTakingItsMemory) {
    // Gives no Content-Length, so the client cannot refuse the page from its head and has to
    // notice the size while it reads. It is declared before the server because the script uses it
    // by reference.
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    CScriptedServer huge([&](CServerConnection& c) {
        c.ReadRequest();
        c.Write(head);
        const std::string block(1 << 20, 'x');
        // 80 blocks of 1 << 20 bytes go well past the 64 MB named in the message, so the reading
        // must stop before the end of the body.
        for (int i = 0; i < 80; ++i) // 80 MiB, more than a page may be
            c.Write(block);
        c.Close();
    });
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    // Set by hand in place of a log-in, which this server could not answer; a listing needs just
    // this address to start.
    site.m_strSiteManagerUrl = huge.Url("/MembersA/siteManager.jsp?token=t");
    site.m_socket.m_nTimeout = 5;
    EXPECT_FALSE(site.ListFolder("Root"));
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find("超过了 64 MB"), std::string::npos)
        << reporter.m_arrMessages[0];
    EXPECT_EQ(site.m_socket.m_nMaxBodyBytes, 0) << "the limit is the site's, not the socket's";
}

} // namespace

// Without this line none of the TEST_P cases above would run. It repeats each of them for every
// style in kBothPageStyles, while the two plain TESTs run once.
INSTANTIATE_TEST_SUITE_P(PageStyles, SiteAnswers, kBothPageStyles, PageStyleTestName);
