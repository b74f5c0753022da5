// The site client under an abort during its login's waits, and after an upload
// whose answer never came.
#include "site/SiteManager.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

// The real clock, with an abort arriving during the login's pause number
// `abortAt` (from 1; the pause before a repeated URL is not counted).
class CAbortingPauseClock final : public IPauseClock {
public:
    CAbortingPauseClock(CSiteManager& site, int abortAt) : m_site(site), m_nAbortAt(abortAt) {}
    bool Pause(std::chrono::milliseconds duration, sockapi::Handle wakeFd) override {
        if (duration == std::chrono::milliseconds(300) && ++m_nPauses == m_nAbortAt)
            m_site.AbortTransfer();
        return SystemPauseClock().Pause(duration, wakeFd);
    }
    int m_nPauses = 0;

private:
    CSiteManager& m_site;
    int m_nAbortAt;
};

enum class UploadAnswer { Answer, ReadAllThenSilence, CloseUnread };

// The service's pages, just enough for a login, a listing and uploads.
class CSmallService {
public:
    CSmallService()
        : m_server([this](CServerConnection& c) {
              std::string request = c.ReadRequest();
              if (request.rfind("POST /Members/processUpload.jsp", 0) == 0) {
                  if (m_upload == UploadAnswer::ReadAllThenSilence) {
                      c.StaySilent(3000);
                      return;
                  }
              }
              c.Write(Answer(request));
              c.Close();
          }) {}

    std::string Answer(const std::string& request) const {
        if (request.rfind("POST /login.jsp ", 0) == 0)
            return "HTTP/1.1 302 Found\r\nSet-Cookie2: S=1;Path=/\r\nLocation: http://" + Host() +
                   "/Members/welcome.jsp?token=T1\r\n\r\n";
        if (request.rfind("GET /Members/welcome.jsp", 0) == 0)
            return "HTTP/1.0 200 OK\r\n\r\n<a href=\"/MembersA/siteManager.jsp?token=T1\">x</a>";
        if (request.rfind("GET /MembersA/siteManager.jsp?token=T1&path=cut", 0) == 0)
            return "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n<table><tr><td>";
        if (request.rfind("GET /MembersA/siteManager.jsp?token=T1&path=", 0) == 0)
            return "HTTP/1.0 200 OK\r\n\r\n"
                   "<script>function delfunc(filename) { document.location = "
                   "'/MembersA/siteManager.jsp?token=T1&section=file&action=delete&path=' + "
                   "folder + '&filename=' + filename + '&next=refresh'; }</script>"
                   "<form method=\"post\" action=\"/Members/processUpload.jsp?token=T1\"></form>";
        return "HTTP/1.0 200 OK\r\n\r\nok";
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
    size_t Count() const { return m_server.Requests().size(); }

    std::atomic<UploadAnswer> m_upload{UploadAnswer::Answer};

private:
    CScriptedServer m_server;
};

struct SiteFaults : ::testing::Test {
    CSmallService service;
    CRecordingReporter reporter;
    CSiteManager site{reporter};
    void SetUp() override {
        site.SetMemberHost(service.Host());
        site.m_socket.SetAccount("ann", "pw");
    }
};

TEST_F(SiteFaults, AbortDuringEitherLoginPauseFailsTheLogin) {
    for (int pause : {1, 2}) {
        CAbortingPauseClock clock(site, pause);
        site.SetPauseClock(clock);
        size_t before = service.Count();
        reporter.m_arrMessages.clear();
        EXPECT_FALSE(site.Login()) << "pause " << pause;
        EXPECT_EQ(clock.m_nPauses, pause);
        // The first abort keeps the redirect from being followed at all.
        EXPECT_EQ(service.Count() - before, static_cast<size_t>(pause));
        ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
        EXPECT_EQ(reporter.m_arrMessages[0], "登录 " + service.Host() + " 失败：已按要求中止。")
            << "the user's abort, not the system's error number";
    }
}

TEST_F(SiteFaults, UploadOutcomeIsUnknownOnlyWhenTheWholeBodyHadGone) {
    CAbortingPauseClock noAbort(site, 0);
    site.SetPauseClock(noAbort);
    ASSERT_TRUE(site.Login());
    ASSERT_TRUE(site.ListFolder("Root"));
    CTempFolder temp; // of its own: other runs of these tests may go on beside this one
    std::string path = temp.Path() + "/sitedock-outcome.htm";
    std::ofstream(path, std::ios::binary) << std::string(5000, 'p');
    site.m_socket.m_nTimeout = 1;

    service.m_upload = UploadAnswer::ReadAllThenSilence;
    EXPECT_FALSE(site.UploadFile(path, "Root"));
    EXPECT_TRUE(site.LastUploadOutcomeUnknown());

    // Each upload starts with the outcome known again.
    service.m_upload = UploadAnswer::Answer;
    EXPECT_TRUE(site.UploadFile(path, "/img/"));
    EXPECT_FALSE(site.LastUploadOutcomeUnknown());

    // Nothing reached the service: a refused connection.
    site.m_strHost = "127.0.0.1:1";
    EXPECT_FALSE(site.UploadFile(path, "Root"));
    EXPECT_FALSE(site.LastUploadOutcomeUnknown());
    std::filesystem::remove(path);
}

// Transport failures that carry no system error reach the user in Chinese.
TEST_F(SiteFaults, TransportTextsAreExplainedInChinese) {
    CAbortingPauseClock noAbort(site, 0);
    site.SetPauseClock(noAbort);
    ASSERT_TRUE(site.Login());
    // A listing cut short of its own length is a failure, not a short folder.
    EXPECT_FALSE(site.ListFolder("cut"));
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find("服务器的回应比它声明的长度短"), std::string::npos);

    site.m_socket.SetProxy(ProxySocks5, "127.0.0.1", 9, std::string(300, 'u'), "");
    EXPECT_FALSE(site.Login());
    ASSERT_EQ(reporter.m_arrMessages.size(), 2u);
    EXPECT_NE(reporter.m_arrMessages[1].find("不能超过 255 个字节"), std::string::npos);
    EXPECT_EQ(reporter.m_arrMessages[1].find("SOCKS5 user name"), std::string::npos);
}

} // namespace
