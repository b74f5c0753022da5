// The stored settings reaching the site client: the account in the service's
// code page, the time-out, the member host and the proxy.
#include "ops/SiteSettings.h"
#include "platform/settings/StoredSettings.h"
#include "site/SiteManager.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteSettingsTest, ApplyConvertsTheAccountAndSetsTheConnection) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.m_socket.m_nTimeout = 5;
    StoredSettings settings;
    settings.strLoginName = "文件";
    settings.strLoginPassword = std::string("pw");
    settings.strMemberHost = "127.0.0.1:8080";
    EXPECT_EQ(ApplyStoredSettings(site, settings), "");
    EXPECT_EQ(site.m_socket.m_strAccountName, "\xCE\xC4\xBC\xFE");
    EXPECT_EQ(site.m_socket.m_strAccountPassword, "pw");
    EXPECT_EQ(site.m_socket.m_nTimeout, 30);
    EXPECT_EQ(site.GetMemberHost(), "127.0.0.1:8080");

    for (const char* bad : {"\xFF", "a\xC3"}) {
        StoredSettings wrong = settings;
        wrong.strLoginName = bad;
        EXPECT_NE(ApplyStoredSettings(site, wrong), "");
        wrong = settings;
        wrong.strLoginPassword = bad;
        EXPECT_NE(ApplyStoredSettings(site, wrong), "");
    }
}

TEST(SiteSettingsTest, ApplyRoutesThroughTheStoredProxy) {
    CScriptedServer proxy(ReplyWith("HTTP/1.0 500 No\r\n\r\n"));
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    StoredSettings settings;
    settings.strLoginName = "me";
    settings.nProxyType = 1;
    settings.strProxyAddress = "127.0.0.1";
    settings.nProxyPort = proxy.Port();
    settings.strProxyUser = "pu";
    settings.strProxyPassword = "pp";
    settings.strMemberHost = "members.example";
    ASSERT_EQ(ApplyStoredSettings(site, settings), "");
    // The proxy answers 500; only the request it received matters, so the result is ignored.
    site.Login();
    const auto requests = proxy.Requests();
    ASSERT_FALSE(requests.empty());
    // rfind from position 0 can match just at the very start. A proxy is given the full address,
    // not the path alone.
    EXPECT_EQ(requests[0].rfind("POST http://members.example/login.jsp HTTP/1.0\r\n", 0), 0u)
        << requests[0];
    // "pu:pp" in Base64.
    EXPECT_NE(requests[0].find("Proxy-authorization: Basic cHU6cHA=\r\n"), std::string::npos)
        << requests[0];
}

} // namespace
