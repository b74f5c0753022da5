// The site client against the service's emulation run as a program elsewhere.
#include "net/ProxySettings.h"
#include "site/SiteManager.h"
#include "tests/support/ExternalService.h"
#include "tests/support/Peers.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

namespace {

// Takes the client through log-in, upload and delete, with a new listing after each change, once
// for each pair of route and page style. Listed looks only at the entries of the last ListFolder,
// and compares names as raw bytes in the service's code page, so a listing must come right before
// each use. Without an external service the test is skipped.
bool Listed(const CSiteManager& site, const std::string& name) {
    return std::any_of(site.m_arrEntries.begin(), site.m_arrEntries.end(),
                       [&](const RemoteEntry& e) { return e.strName == name; });
}

// The peer matters only where nType names a proxy; the direct route has one just to fill the
// field.
struct Route {
    const char* name;
    PeerKind peer;
    ProxyType nType;
};

// GoogleTest finds this through the type's namespace and prints the route's name in place of the
// bytes of the struct.
void PrintTo(const Route& route, std::ostream* out) {
    *out << route.name;
}

class ServiceEndToEnd : public ::testing::TestWithParam<std::tuple<Route, const char*>> {
protected:
    const Route& GetRoute() const { return std::get<0>(GetParam()); }
};

TEST_P(ServiceEndToEnd, LoginUploadListAndDelete) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    if (!UseExternalService(site))
        GTEST_SKIP() << kNoExternalService;
    ASSERT_EQ(UseExternalPageStyle(site, std::get<1>(GetParam())), "");
    if (GetRoute().nType != ProxyDirect) {
        if (std::string why = CPeer::Unavailable(GetRoute().peer); !why.empty())
            GTEST_SKIP() << why;
        CPeer proxy(GetRoute().peer);
        site.m_socket.SetProxy(GetRoute().nType, "127.0.0.1", proxy.Port(), proxy.User(),
                               proxy.Password());
    }

    ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages[0]);
    ASSERT_TRUE(site.ListFolder("Root"));

    // A name of the service's code page, and bytes that text mode would change.
    const std::string remoteName = std::string("e2e-") + GetRoute().name + "-\xCE\xC4.bin";
    // The same name as above, but in UTF-8: the bytes CE C4 are 文 in GBK. The client has to
    // convert it on upload for the listing to show remoteName.
    const std::string local = ::testing::TempDir() + "e2e-" + GetRoute().name + "-文.bin";
    std::string bytes(300000, '\0');
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (char& b : bytes)
        b = static_cast<char>(random());
    // A text-mode read on Windows would turn CR LF into LF and stop at 1A, so either would change
    // or shorten the upload.
    bytes.replace(0, 4, "\r\n\x1A\n");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // upload reads it.
    std::ofstream(Utf8Path(local), std::ios::binary) << bytes;

    EXPECT_TRUE(site.UploadFile(local, "Root"))
        << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages.back());
    EXPECT_EQ(site.m_progress.nPercent.load(), 100);
    ASSERT_TRUE(site.ListFolder("Root"));
    EXPECT_TRUE(Listed(site, remoteName));
    EXPECT_TRUE(site.DeleteEntry(remoteName, ""));
    ASSERT_TRUE(site.ListFolder("Root"));
    EXPECT_FALSE(Listed(site, remoteName));
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages[0];
    std::filesystem::remove(Utf8Path(local));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ServiceEndToEnd,
    ::testing::Combine(::testing::Values(Route{"direct", PeerKind::Dante, ProxyDirect},
                                         Route{"socks5", PeerKind::Dante, ProxySocks5},
                                         Route{"http", PeerKind::Tinyproxy, ProxyHttp}),
                       ::testing::ValuesIn(kExternalPageStyles)),
    [](const auto& info) {
        // Joined with an underscore because GoogleTest allows only letters, digits and underscores
        // in a test's name.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

} // namespace
