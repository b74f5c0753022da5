// The stored sites: the account an older version kept stays the first site,
// untouched; every other site has its own section, passwords and state files.
// Runs in the settings tests' program, through run-with-secret-service.sh.

#include "platform/settings/Sites.h"
#include "platform/SiteFiles.h"
#include "platform/settings/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Runs the site functions against config files written by hand and checks which site gets which
// id, name and password. The first site has the empty id and lives in [Setup]; the others get
// numbered sections under [Sites], with NextId holding the next number. A test first writes the
// file, then opens the config it works on, because a config opened earlier would not have read
// that text. The last test needs no config: it checks how an id turns into the names of a site's
// state files.
class SitesTest : public testing::Test {
protected:
    // Tests reuse ids such as 1 and 3, so each one needs a config folder of its own.
    void SetUp() override {
        std::string folder = std::string(std::getenv("HOME")) + "/sitesXXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    // Mode() of the settings tests is in another file's unnamed namespace and cannot be called
    // from here. An unset variable counts as no keyring.
    static bool HasKeyring() {
        const char* mode = std::getenv("SITEDOCK_TEST_SECRET_SERVICE");
        return mode && std::string(mode) == "keyring";
    }

    static void WriteConfig(const std::string& text) {
        OpenSitedockConfig(); // makes the folder
        // Replaces whatever opening the config has written, so the file holds exactly the given
        // text.
        std::ofstream(SitedockConfigPath(), std::ios::binary | std::ios::trunc) << text;
    }

    static std::string ConfigText() {
        std::ifstream in(SitedockConfigPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static StoredSite Site(const std::string& name, const std::string& user,
                           const std::string& password) {
        StoredSite site;
        site.strName = name;
        site.account.strLoginName = user;
        site.account.strLoginPassword = password;
        // Marks the password as known. With an unreadable state, a save keeps the old marker, as
        // the settings tests show.
        site.account.loginPasswordRead = {PasswordState::Read, {}};
        site.account.strMemberHost = "127.0.0.1:8082";
        site.account.strPublicSiteAddress = "http://127.0.0.1:8083";
        // Differs from the default of 30, so reading 45 back proves that the site's own timeout
        // was stored.
        site.account.nTimeoutSeconds = 45;
        site.strLocalFolder = "/home/王 小明/网站 一";
        site.strRemoteFolder = "img/";
        return site;
    }
};

// The config file of a version with one account, as it wrote it.
constexpr const char* kOlderConfig = "[Setup]\n"
                                     "ProxyType=1\n"
                                     "ProxyPassword=\n"
                                     "ProxyUsername=\n"
                                     "ProxyPort=3128\n"
                                     "ProxyAddress=10.0.0.7\n"
                                     "LogUser=ann\n"
                                     "LogPass=pw-older\n"
                                     "MemberHost=127.0.0.1:8080\n"
                                     "PublicSiteAddress=http://127.0.0.1:8081\n"
                                     "LastVisitFolder=/home/ann/网站\n"
                                     "LastUploadFolderName=img/\n";

TEST_F(SitesTest, TheOlderAccountIsTheFirstSiteAndStaysAsItWasWhenOthersAreAdded) {
    WriteConfig(kOlderConfig);
    {
        auto config = OpenSitedockConfig();
        const std::vector<SiteSummary> sites = ListSites(*config);
        ASSERT_EQ(sites.size(), 1u);
        EXPECT_EQ(sites[0].strId, "");
        // The older file has no SiteName, so the login name serves as the site's name.
        EXPECT_EQ(sites[0].strName, "ann");
        EXPECT_EQ(sites[0].strMemberHost, "127.0.0.1:8080");
        const StoredSite first = LoadSite(*config, "");
        EXPECT_EQ(first.account.strLoginPassword, "pw-older");
        EXPECT_EQ(first.account.nProxyPort, 3128u);
        // The older file has no timeout either, so the default applies.
        EXPECT_EQ(first.account.nTimeoutSeconds, 30u);

        StoredSite second = Site("我的 网站 二", "bob", "pw 二 second");
        const SiteSaving saving = AddSite(*config, second);
        EXPECT_EQ(saving.strError, "");
        EXPECT_EQ(saving.bSessionOnly, !HasKeyring());
        // AddSite writes the new id into the site it is given. Without a NextId in the file,
        // numbering starts at 1.
        EXPECT_EQ(second.strId, "1");
    }
    const std::string text = ConfigText();
    // Every line of the older file is still there, as it was.
    std::istringstream older(kOlderConfig);
    // Includes "LogPass=pw-older", so adding a site must not turn the first site's clear password
    // into a marker; saving the settings themselves would do that.
    for (std::string line; std::getline(older, line);)
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " gone from\n" << text;
    EXPECT_EQ(text.find("pw 二"), std::string::npos) << text;

    auto config = OpenSitedockConfig();
    // LoadStoredSettings takes no site id and must go on finding the first account.
    const StoredSettings today = LoadStoredSettings(*config);
    EXPECT_EQ(today.strLoginName, "ann");
    EXPECT_EQ(today.strLoginPassword, "pw-older");
    const std::vector<SiteSummary> sites = ListSites(*config);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].strName, "ann");
    EXPECT_EQ(sites[1].strName, "我的 网站 二");
    ASSERT_TRUE(FindSite(*config, "我的 网站 二"));
    const StoredSite second = LoadSite(*config, sites[1].strId);
    EXPECT_EQ(second.account.strLoginName, "bob");
    // Kept in the secret service, or for this process without one.
    EXPECT_EQ(second.account.strLoginPassword, "pw 二 second");
    EXPECT_EQ(second.account.strMemberHost, "127.0.0.1:8082");
    EXPECT_EQ(second.account.nTimeoutSeconds, 45u);
    EXPECT_EQ(second.strLocalFolder, "/home/王 小明/网站 一");
    EXPECT_EQ(second.strRemoteFolder, "img/");
    // Asked again after the second site's password was read, to show that the two are kept apart.
    EXPECT_EQ(LoadSite(*config, "").account.strLoginPassword, "pw-older");
}

TEST_F(SitesTest, AnAddCutShortIsNoSiteAndItsIdIsNeverTakenAgain) {
    // Killed after the id and the account were written, before the name.
    WriteConfig("[Setup]\nLogUser=ann\nSiteName=主站\n[Sites]\nNextId=2\n"
                "[Sites/1]\nLogUser=half\n");
    auto config = OpenSitedockConfig();
    // Section 1 has an account but no name, and a site without a name is not listed. The one site
    // found is the first, from [Setup].
    ASSERT_EQ(ListSites(*config).size(), 1u);
    StoredSite site = Site("新 站点", "carol", "");
    ASSERT_EQ(AddSite(*config, site).strError, "");
    // NextId decides, so the half-written section 1 is neither filled in nor overwritten.
    EXPECT_EQ(site.strId, "2");
    ASSERT_EQ(RemoveSite(*config, "2"), "");
    EXPECT_FALSE(FindSite(*config, "新 站点"));
    // A removed site's id, hence its state files, are not handed to the next one.
    StoredSite again = Site("新 站点", "dave", "");
    ASSERT_EQ(AddSite(*config, again).strError, "");
    // Id 2 is free again by now, yet the count goes on from where it was.
    EXPECT_EQ(again.strId, "3");
    EXPECT_EQ(LoadSite(*config, "3").account.strLoginName, "dave");
}

TEST_F(SitesTest, NamesAreCheckedAndTheFirstSiteIsNotRemoved) {
    WriteConfig("[Setup]\nLogUser=ann\n");
    auto config = OpenSitedockConfig();
    StoredSite taken = Site("我的 网站", "bob", "");
    ASSERT_EQ(AddSite(*config, taken).strError, "");
    // Refused are an empty name, spaces alone, a space at either end, control characters and names
    // in use. "ann" is in use although it is just the first site's login name. A space inside is
    // allowed, as the site added above shows.
    for (const char* bad :
         {"", "   ", " 前有空格", "后有空格 ", "a\tb", "a\nb", "ann", "我的 网站"}) {
        StoredSite site = Site(bad, "x", "");
        EXPECT_NE(AddSite(*config, site).strError, "") << "[" << bad << "]";
    }
    // The first site and the one good addition: the refused names left no entry behind.
    EXPECT_EQ(ListSites(*config).size(), 2u);
    // Saving a site under its own name is no clash.
    EXPECT_EQ(SaveSite(*config, LoadSite(*config, taken.strId)).strError, "");
    // The first site and an unknown id are both refused, each with a message.
    EXPECT_NE(RemoveSite(*config, ""), "");
    EXPECT_NE(RemoveSite(*config, "99"), "");
    EXPECT_EQ(LoadStoredSettings(*config).strLoginName, "ann");
}

TEST(SiteStateFiles, TheFirstSiteKeepsTheOlderNamesAndEveryOtherHasItsOwn) {
    // The id goes between the name and its extension: "queue.txt" for site 3 becomes
    // "queue-site3.txt". The empty id changes nothing, so the first site goes on using the files
    // it already has.
    const struct {
        const char *id, *name, *expected;
    } cases[] = {
        {"", "queue.txt", "queue.txt"},
        {"", "upload-record.sqlite3", "upload-record.sqlite3"},
        {"3", "queue.txt", "queue-site3.txt"},
        {"3", "message-log.txt", "message-log-site3.txt"},
        {"12", "mirror-record.sqlite3", "mirror-record-site12.sqlite3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteStateFileName(c.id, c.name), c.expected);
}

} // namespace
