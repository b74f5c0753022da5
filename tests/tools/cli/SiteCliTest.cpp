// Two sites against two emulations: the first as an older version's settings
// left it, the second added with `site add`. What is done on one is never seen
// by the other. Runs through run-with-secret-service.sh keyring, so that the
// second site's password is kept where the client finds it again.
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecondName = "我的 网站 二";
constexpr const char* kSecondUser = "bob";
constexpr const char* kSecondPassword = "第二 pw";

class SiteCliTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the secret service of run-with-secret-service.sh keyring";
        m_dir = fs::temp_directory_path() /
                ("sitedock-sites-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        for (const char* sub : {"home", "config/Sitedock", "state", "siteA", "siteB", "local"})
            fs::create_directories(m_dir / sub);
        m_first = StartEmulatedService(m_dir / "siteA");
        EmulatorOptions second;
        second.strRoot = (m_dir / "siteB").string();
        second.strUser = kSecondUser;
        second.strPassword = kSecondPassword;
        m_second = std::make_unique<CServiceEmulator>(second);
        std::string error;
        ASSERT_TRUE(m_second->Start(&error)) << error;
        // As an older version wrote it: one account, its password in clear.
        const std::string a = m_first->HostPort();
        m_strOlderConfig = "[Setup]\nLogUser=ann\nLogPass=pw\nMemberHost=" + a +
                           "\nPublicSiteAddress=http://" + a +
                           "\nLastVisitFolder=" + (m_dir / "local").string() + "\n";
        std::ofstream(Config(), std::ios::binary) << m_strOlderConfig;
    }
    void TearDown() override {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    fs::path Config() const { return m_dir / "config/Sitedock/Sitedock.conf"; }
    fs::path State(const char* name) const { return m_dir / "state/Sitedock" / name; }

    CliResult Run(std::vector<std::string> args, std::string input = {}) {
        ClientRunOptions options;
        options.bStoredAccount = true;
        options.strStdin = std::move(input);
        return RunClient(m_dir, m_first->HostPort(), std::move(args), options);
    }

    CliResult AddSecond() {
        const std::string b = m_second->HostPort();
        return Run({"site", "add", kSecondName, "--member-host", b, "--public-address",
                    "http://" + b, "--user", kSecondUser, "--password-stdin"},
                   std::string(kSecondPassword) + "\n");
    }

    void WriteLocal(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / "local" / fs::u8path(name), std::ios::binary) << bytes;
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_first, m_second;
    std::string m_strOlderConfig;
};

TEST_F(SiteCliTest, EachSiteGetsOnlyItsOwnUploadsAndRecords) {
    const CliResult added = AddSecond();
    ASSERT_EQ(added.nStatus, 0) << Describe(added);
    const std::string config = ReadFile(Config());
    EXPECT_EQ(config.find(kSecondPassword), std::string::npos) << config;
    // The older settings are there line for line: older tools keep reading them.
    EXPECT_EQ(config.find("[Setup]\nLogUser=ann\nLogPass=pw\nMemberHost="), 0u) << config;

    const CliResult listed = Run({"site", "list"});
    ASSERT_EQ(listed.nStatus, 0) << Describe(listed);
    const std::string a = m_first->HostPort(), b = m_second->HostPort();
    EXPECT_EQ(listed.strOut, "ann\t" + a + "\thttp://" + a + "\tann\n" + kSecondName + "\t" + b +
                                 "\thttp://" + b + "\t" + kSecondUser + "\n");

    // Without --site a script goes on using the first site, as before.
    WriteLocal("首页 a.htm", "<p>a</p>");
    const CliResult firstSync = Run({"sync", (m_dir / "local").string()});
    ASSERT_EQ(firstSync.nStatus, 0) << Describe(firstSync);
    EXPECT_TRUE(fs::exists(m_dir / "siteA" / fs::u8path("首页 a.htm")));
    EXPECT_FALSE(fs::exists(m_dir / "siteB" / fs::u8path("首页 a.htm")));
    const std::string firstRecord = ReadFile(State("upload-record.sqlite3"));
    ASSERT_FALSE(firstRecord.empty());

    // The second site: its own host, account and password from the secret service.
    const CliResult put =
        Run({"--site", kSecondName, "put", (m_dir / "local" / "首页 a.htm").string()});
    ASSERT_EQ(put.nStatus, 0) << Describe(put);
    WriteLocal("b.htm", "<p>b</p>");
    const CliResult secondSync = Run({"--site", kSecondName, "sync", (m_dir / "local").string()});
    ASSERT_EQ(secondSync.nStatus, 0) << Describe(secondSync);
    EXPECT_TRUE(fs::exists(m_dir / "siteB" / "b.htm"));
    EXPECT_FALSE(fs::exists(m_dir / "siteA" / "b.htm"));
    // Its record is its own file; the first site's is as the first sync left it.
    EXPECT_TRUE(fs::exists(State("upload-record-site1.sqlite3")));
    EXPECT_EQ(ReadFile(State("upload-record.sqlite3")), firstRecord);

    const CliResult lsFirst = Run({"ls"});
    EXPECT_EQ(lsFirst.nStatus, 0) << Describe(lsFirst);
    EXPECT_EQ(lsFirst.strOut.find("b.htm"), std::string::npos) << lsFirst.strOut;
}

TEST_F(SiteCliTest, SitesAreNamedExactlyAndRemovedWithTheirPasswords) {
    const struct {
        std::vector<std::string> args;
        int nStatus;
        const char* inErr;
    } refused[] = {
        {{"--site", "没有的站点", "ls"}, 2, "没有的站点"},
        {{"--site", "我的 网站", "ls"}, 2, kSecondName}, // names are not guessed
        {{"site", "remove", "ann"}, 2, "第一个站点"},
        {{"site", "add", "ann", "--member-host", "127.0.0.1:1", "--public-address",
          "http://127.0.0.1:1", "--user", "x", "--password-stdin"},
         2,
         "ann"},
        {{"site", "add", "x y"}, 2, "--member-host"},
        {{"--site", kSecondName, "site", "list"}, 2, "--site"},
    };
    ASSERT_EQ(AddSecond().nStatus, 0);
    for (const auto& c : refused) {
        const CliResult r = Run(c.args, "pw\n");
        EXPECT_EQ(r.nStatus, c.nStatus) << c.args[1] << "\n" << Describe(r);
        EXPECT_NE(r.strErr.find(c.inErr), std::string::npos) << Describe(r);
    }
    const CliResult removed = Run({"site", "remove", kSecondName});
    ASSERT_EQ(removed.nStatus, 0) << Describe(removed);
    const CliResult listed = Run({"site", "list"});
    EXPECT_EQ(listed.strOut.find(kSecondName), std::string::npos) << Describe(listed);
    EXPECT_EQ(Run({"--site", kSecondName, "ls"}).nStatus, 2);
    // Added again under the same name, it gets a fresh section and no old password.
    const CliResult again = AddSecond();
    ASSERT_EQ(again.nStatus, 0) << Describe(again);
    EXPECT_NE(ReadFile(Config()).find("[Sites/2]"), std::string::npos);
    EXPECT_EQ(ReadFile(Config()).find("[Sites/1]"), std::string::npos);
    EXPECT_EQ(Run({"--site", kSecondName, "ls"}).nStatus, 0);
}

} // namespace
