// Stored settings and passwords. Runs only through run-with-secret-service.sh,
// which gives it a throwaway home and says which secret service there is.

#include "platform/ServiceAddresses.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"
#include "platform/settings/StoredSettings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves and loads settings through the real config file and password store, then checks what
// reached the file, what this process reads back and what a fresh process reads back. The fixture
// points XDG_CONFIG_HOME at a new folder before each test, and both the config path and any child
// process follow that variable. The program is also its own helper: main, given
// --print-stored-settings, prints the stored values, and LoadInFreshProcess starts it that way and
// parses the lines. main therefore has to fill g_strSelf before the tests run. Expectations about
// passwords depend on the mode in the environment, because without a keyring a password lasts no
// longer than the process that saved it.
std::string g_strSelf; // this program, to load the settings again in a fresh process

// An unset variable reads as empty, which main refuses. The tests tell "keyring" and "silent"
// apart; another non-empty value runs as having no keyring and skips the silent-service test.
std::string Mode() {
    const char* mode = std::getenv("SITEDOCK_TEST_SECRET_SERVICE");
    return mode ? mode : "";
}

// The child's half of LoadInFreshProcess: one name=value pair per line. A value with a line break
// in it would not survive the trip, and a field that is not printed here cannot be checked across
// processes.
void PrintStoredSettings() {
    std::string error;
    auto config = OpenSitedockConfig(&error);
    const StoredSettings s = LoadStoredSettings(*config);
    std::printf("LogUser=%s\nLogPass=%s\nProxyType=%d\nProxyAddress=%s\nProxyPort=%u\n"
                "ProxyUsername=%s\nProxyPassword=%s\nMemberHost=%s\nPublicSiteAddress=%s\n",
                s.strLoginName.c_str(), s.strLoginPassword.c_str(), s.nProxyType,
                s.strProxyAddress.c_str(), s.nProxyPort, s.strProxyUser.c_str(),
                s.strProxyPassword.c_str(), s.strMemberHost.c_str(),
                s.strPublicSiteAddress.c_str());
}

// The two password read states are left out, so settings built by hand compare equal to loaded
// ones. A field added to StoredSettings has to be added here too, or the round-trip tests will not
// notice when it gets lost.
bool operator==(const StoredSettings& a, const StoredSettings& b) {
    return a.strLoginName == b.strLoginName && a.strLoginPassword == b.strLoginPassword &&
           a.nProxyType == b.nProxyType && a.strProxyAddress == b.strProxyAddress &&
           a.nProxyPort == b.nProxyPort && a.strProxyUser == b.strProxyUser &&
           a.strProxyPassword == b.strProxyPassword && a.strMemberHost == b.strMemberHost &&
           a.strPublicSiteAddress == b.strPublicSiteAddress &&
           a.nTimeoutSeconds == b.nTimeoutSeconds;
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets a config of its own, hence keyring entries of its own.
        std::string folder = std::string(std::getenv("HOME")) + "/configXXXXXX";
        // mkdtemp replaces the XXXXXX inside the string's own buffer, so afterwards folder holds
        // the name that was really made. When it fails, the assertion leaves SetUp before the
        // variable is changed, and the test body does not run.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    static bool HasKeyring() { return Mode() == "keyring"; }

    // Reads the bytes on disk, not what an open config holds in memory. A file that cannot be
    // opened gives an empty text, in which no search finds anything.
    static std::string ConfigText() {
        std::ifstream in(SitedockConfigPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. A failed
    // stat gives 0xFFFF, which no masked mode can equal, as those end at 07777.
    static unsigned ModeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }

    // The settings as a new start of the program sees them (no session passwords).
    static std::map<std::string, std::string> LoadInFreshProcess() {
        std::map<std::string, std::string> values;
        // The shell gets the path in single quotes, so spaces in it do not split the command. The
        // child inherits XDG_CONFIG_HOME and the test mode, so it opens the same config and passes
        // the check in main.
        FILE* out = popen(("'" + g_strSelf + "' --print-stored-settings").c_str(), "r");
        if (!out)
            return values;
        // Room for 1023 bytes of a line; the rest of a longer one would be parsed as a line of its
        // own.
        char line[1024];
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            // The first '=' ends the name, so a value may hold more of them:
            // "ProxyPassword=Pp-91c2=x&y" gives the value "Pp-91c2=x&y".
            const auto eq = text.find('=');
            if (eq != std::string::npos)
                values[text.substr(0, eq)] = text.substr(eq + 1);
        }
        pclose(out);
        return values;
    }

    // Values that a config file can easily spoil: spaces at both ends, quotes, a backslash,
    // comment signs, '=', Chinese text, and $HOME and $USER, which must come back unexpanded. The
    // passwords start with "Lp-" and "Pp-" so that tests can search the file for any trace of
    // them.
    static StoredSettings Unusual() {
        StoredSettings s;
        s.strLoginName = " 王小明 $HOME #1; ";
        s.strLoginPassword = "Lp-7f3a \"q\" \\ ; # $USER 密码";
        s.nProxyType = 3;
        s.strProxyAddress = "10.0.0.1";
        s.nProxyPort = 1080;
        s.strProxyUser = "proxy user";
        s.strProxyPassword = "Pp-91c2=x&y";
        s.strMemberHost = "127.0.0.1:8080";
        s.strPublicSiteAddress = "http://127.0.0.1:8081";
        // The largest timeout that is kept; 86401 falls back to 30 in StoredNumbersOutOfRange.
        s.nTimeoutSeconds = 86400;
        return s;
    }
};

TEST_F(SettingsTest, ConfigPathFollowsXdgConfigHome) {
    const std::string home = std::getenv("HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned. SetUp has set the variable, so it is not null here.
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    // An absolute path is used as it stands. Unset, empty and relative values all count as not
    // given, as the XDG base directory rules want, and the path falls back to .config under the
    // home folder.
    const struct {
        const char* value; // null: unset
        std::string expected;
    } cases[] = {
        {"/somewhere/else", "/somewhere/else/Sitedock/Sitedock.conf"},
        {nullptr, home + "/.config/Sitedock/Sitedock.conf"},
        {"", home + "/.config/Sitedock/Sitedock.conf"},
        {"relative/dir", home + "/.config/Sitedock/Sitedock.conf"},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("XDG_CONFIG_HOME", c.value, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(SitedockConfigPath(), c.expected) << (c.value ? c.value : "(unset)");
    }
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(SettingsTest, ConfigFileIsPrivateAndStaysSo) {
    const std::string path = SitedockConfigPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    std::string error;
    // The config itself is not needed here: opening it is enough to create the folder and the file
    // with their private modes.
    OpenSitedockConfig(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);

    // A file made readable by others is tightened when the program opens it.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    auto config = OpenSitedockConfig(&error);
    EXPECT_EQ(ModeOf(path), 0600u);

    // Saving rewrites the file through a temporary one, which must not widen it.
    SaveStoredSettings(*config, Unusual());
    EXPECT_EQ(ModeOf(path), 0600u);
    // Shows that the save reached the disk, so the mode checked just above is that of the
    // rewritten file and not of the old one.
    EXPECT_NE(ConfigText().find("ProxyAddress=10.0.0.1"), std::string::npos);
}

TEST_F(SettingsTest, ConfigThatCannotBeMadeIsReported) {
    // A plain file in the folder's place makes creating the folder fail for every user, even root,
    // whom permission bits would not stop.
    const std::string blocker = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Sitedock";
    std::ofstream(blocker) << "a file where the folder should be";
    std::string error;
    auto config = OpenSitedockConfig(&error);
    // A config comes back even when nothing can be stored, so callers can go on with defaults; the
    // failure is told through error, which names the path in the way.
    ASSERT_NE(config, nullptr);
    EXPECT_NE(error.find(blocker), std::string::npos) << error;
    EXPECT_EQ(LoadStoredSettings(*config).strMemberHost, kDefaultMemberHost);
}

TEST_F(SettingsTest, NothingStoredGivesDefaults) {
    auto config = OpenSitedockConfig();
    // Apart from the two addresses set by hand, an empty config has to load as a
    // default-constructed StoredSettings, timeout included.
    StoredSettings expected;
    expected.strMemberHost = kDefaultMemberHost;
    expected.strPublicSiteAddress = kDefaultPublicSiteAddress;
    EXPECT_TRUE(LoadStoredSettings(*config) == expected);
}

TEST_F(SettingsTest, StoredNumbersOutOfRange) {
    // Types 7 and -1 both load as 3. Port -5 becomes 0, while 70000 comes back as stored. Timeouts
    // 0, -3 and 86401 become 30, and 1 is kept. Every case writes all three keys, so nothing
    // carries over from the case before.
    const struct {
        long nType, nPort, nTimeout;
        int nExpectedType;
        unsigned nExpectedPort, nExpectedTimeout;
    } cases[] = {{7, 70000, 0, 3, 70000, 30},
                 {-1, -5, -3, 3, 0, 30},
                 {2, 0, 86401, 2, 0, 30},
                 {2, 0, 1, 2, 0, 1}};
    for (const auto& c : cases) {
        auto config = OpenSitedockConfig();
        config->Write("Setup/ProxyType", c.nType);
        config->Write("Setup/ProxyPort", c.nPort);
        config->Write("Setup/Timeout", c.nTimeout);
        const StoredSettings s = LoadStoredSettings(*config);
        EXPECT_EQ(s.nProxyType, c.nExpectedType) << c.nType;
        EXPECT_EQ(s.nProxyPort, c.nExpectedPort) << c.nPort;
        EXPECT_EQ(s.nTimeoutSeconds, c.nExpectedTimeout) << c.nTimeout;
    }
}

TEST_F(SettingsTest, RoundTripKeepsPasswordsOutOfTheFile) {
    const StoredSettings first = Unusual();
    {
        auto config = OpenSitedockConfig();
        // The result says whether the passwords will outlast this process. It is false without a
        // keyring, although everything else has been saved, as the fresh process shows further
        // down.
        EXPECT_EQ(SaveStoredSettings(*config, first), HasKeyring());
    }
    // A second save replaces the passwords of the first.
    StoredSettings settings = first;
    settings.strLoginPassword = "Lp-second-5d1e";
    settings.strProxyPassword = "Pp-second-0b7c";
    {
        auto config = OpenSitedockConfig();
        EXPECT_EQ(SaveStoredSettings(*config, settings), HasKeyring());
        EXPECT_TRUE(LoadStoredSettings(*config) == settings);
    }

    const std::string text = ConfigText();
    // The short prefixes matter beside the whole passwords: the first login password holds quotes
    // and a backslash, and if the file escaped them, a search for the whole text would miss it.
    for (const std::string& secret :
         {first.strLoginPassword, first.strProxyPassword, settings.strLoginPassword,
          settings.strProxyPassword, std::string("Lp-"), std::string("Pp-")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    // The marker's prefix tells where the password went: "secret:" for the secret service,
    // "session:" for the memory of this process.
    EXPECT_NE(text.find(HasKeyring() ? "LogPass=secret:" : "LogPass=session:"), std::string::npos)
        << text;

    {
        // What the settings file says when read afresh in this process.
        auto config = OpenSitedockConfig();
        // Holds without a keyring too, so a session password outlives the config object it was
        // saved through.
        EXPECT_TRUE(LoadStoredSettings(*config) == settings);
    }

    auto fresh = LoadInFreshProcess();
    // A name the child did not print reads as an empty string, which is also what the password
    // checks below expect without a keyring. This non-empty value proves that the child ran and
    // was parsed.
    EXPECT_EQ(fresh["LogUser"], settings.strLoginName);
    EXPECT_EQ(fresh["ProxyType"], "3");
    EXPECT_EQ(fresh["ProxyPort"], "1080");
    EXPECT_EQ(fresh["ProxyUsername"], settings.strProxyUser);
    EXPECT_EQ(fresh["MemberHost"], settings.strMemberHost);
    EXPECT_EQ(fresh["PublicSiteAddress"], settings.strPublicSiteAddress);
    // Without a secret service the passwords were for that session only.
    EXPECT_EQ(fresh["LogPass"], HasKeyring() ? settings.strLoginPassword : "");
    EXPECT_EQ(fresh["ProxyPassword"], HasKeyring() ? settings.strProxyPassword : "");
}

TEST_F(SettingsTest, LegacyClearPasswordIsReadThenProtected) {
    {
        auto config = OpenSitedockConfig();
        config->Write("Setup/LogUser", "old");
        // Without a marker prefix the stored text is taken as the password itself.
        config->Write("Setup/LogPass", "legacy-3e8f");
        config->Write("Setup/ProxyPassword", "legacy-proxy-77aa");
        config->Flush();
    }
    auto config = OpenSitedockConfig();
    StoredSettings settings = LoadStoredSettings(*config);
    EXPECT_EQ(settings.strLoginPassword, "legacy-3e8f");
    EXPECT_EQ(settings.strProxyPassword, "legacy-proxy-77aa");

    // Loading leaves the clear text in the file; it is this save that puts markers in its place.
    // The values read back must be the same with a keyring or without one.
    SaveStoredSettings(*config, settings);
    EXPECT_EQ(ConfigText().find("legacy"), std::string::npos) << ConfigText();
    EXPECT_TRUE(LoadStoredSettings(*config) == settings);
}

TEST_F(SettingsTest, EmptyPasswordsNeedNoSecretService) {
    StoredSettings settings = Unusual();
    settings.strLoginPassword.clear();
    settings.strProxyPassword.clear();
    auto config = OpenSitedockConfig();
    // True in every mode, since there is nothing to protect, and so no marker is written either.
    EXPECT_TRUE(SaveStoredSettings(*config, settings));
    const std::string text = ConfigText();
    EXPECT_EQ(text.find("secret:"), std::string::npos) << text;
    EXPECT_EQ(text.find("session:"), std::string::npos) << text;
    EXPECT_TRUE(LoadStoredSettings(*config) == settings);
}

TEST_F(SettingsTest, MarkerFromAnotherSessionRevealsNothing) {
    CPasswordStore store(SitedockConfigPath());
    // The prefix alone makes a marker; whether the id behind it leads to a password is for Reveal
    // to find out.
    EXPECT_TRUE(CPasswordStore::IsMarker("session:0123456789abcdef"));
    EXPECT_TRUE(CPasswordStore::IsMarker("secret:0123456789abcdef"));
    EXPECT_FALSE(CPasswordStore::IsMarker("plain"));
    // Neither id was handed out here, so the first is a session that has ended and the second is
    // unreadable with or without a keyring. Empty text means no password was stored, and unmarked
    // text is the password.
    const struct {
        const char* stored;
        PasswordState state;
    } cases[] = {
        {"session:0123456789abcdef", PasswordState::SessionEnded},
        {"secret:0123456789abcdef", PasswordState::Unreadable},
        {"", PasswordState::NotStored},
        {"clear-legacy", PasswordState::Read},
    };
    for (const auto& c : cases) {
        const RevealedPassword revealed = store.Reveal("LogPass", c.stored);
        EXPECT_EQ(revealed.state, c.state) << c.stored;
        EXPECT_EQ(revealed.strPassword, c.state == PasswordState::Read ? c.stored : "") << c.stored;
        // Of these four states, Unreadable is the one that comes with a reason.
        EXPECT_EQ(revealed.strWhy.empty(), c.state != PasswordState::Unreadable) << c.stored;
    }
}

// A stored password that cannot be read is named, with where to give it, and a
// save that leaves it untouched keeps its marker for a keyring that comes back.
TEST_F(SettingsTest, UnreadablePasswordIsToldNotTakenForEmpty) {
    {
        auto config = OpenSitedockConfig();
        config->Write("Setup/LogUser", "me");
        config->Write("Setup/LogPass", "secret:00000000deadbeef");
        // The long literal stores a number, and a type other than 0 makes the proxy password
        // matter to UnreadablePasswordText.
        config->Write("Setup/ProxyType", 1L);
        config->Write("Setup/ProxyUsername", "pu");
        config->Write("Setup/ProxyPassword", "session:00000000deadbeef");
        config->Flush();
    }
    auto config = OpenSitedockConfig();
    StoredSettings settings = LoadStoredSettings(*config);
    EXPECT_EQ(settings.loginPasswordRead.state, PasswordState::Unreadable);
    EXPECT_EQ(settings.proxyPasswordRead.state, PasswordState::SessionEnded);
    const std::string window = UnreadablePasswordText(settings, PasswordRemedy::SettingsDialog);
    const std::string cli = UnreadablePasswordText(settings, PasswordRemedy::CommandLine);
    for (const char* part : {"登录密码", "代理密码", settings.loginPasswordRead.strWhy.c_str()})
        EXPECT_NE(window.find(part), std::string::npos) << part << " in " << window;
    EXPECT_NE(window.find("参数设置"), std::string::npos) << window;
    EXPECT_NE(cli.find("--password-stdin"), std::string::npos) << cli;
    EXPECT_NE(cli.find("--proxy-password-stdin"), std::string::npos) << cli;

    // A direct connection needs no proxy password.
    StoredSettings direct = settings;
    direct.nProxyType = 0;
    // Searches for the first half of "代理密码", so no other mention of the proxy may be left either.
    EXPECT_EQ(UnreadablePasswordText(direct, PasswordRemedy::CommandLine).find("代理"),
              std::string::npos);
    StoredSettings given = direct;
    // The state changes here and the password does not, so the text goes by the state.
    given.loginPasswordRead.state = PasswordState::Read;
    EXPECT_EQ(UnreadablePasswordText(given, PasswordRemedy::CommandLine), "");

    // settings still carries the Unreadable state from loading, which tells the save to keep the
    // marker and not to store an empty password over it.
    SaveStoredSettings(*config, settings);
    EXPECT_NE(ConfigText().find("LogPass=secret:00000000deadbeef"), std::string::npos)
        << ConfigText();
}

// Owns the secret service's bus name and swallows every call made to it, as a
// keyring waiting on an unlock prompt would.
class CSilentSecretService {
public:
    CSilentSecretService() {
        m_pConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!m_pConnection)
            return;
        // Added before the name is requested, so no call can arrive unfiltered. The filter keeps a
        // pointer to m_nCalls, which must stay in place until the destructor removes it. GDBus
        // runs filters in its worker thread, hence the atomic counter.
        m_nFilter = g_dbus_connection_add_filter(m_pConnection, &Swallow, &m_nCalls, nullptr);
        // Flag 4 asks D-Bus not to queue for the name, so a running keyring makes the request fail
        // at once.
        GVariant* reply = g_dbus_connection_call_sync(
            m_pConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            // Reply 1 means this connection is now the primary owner of the name.
            m_bOwned = result == 1;
            g_variant_unref(reply);
        }
    }
    ~CSilentSecretService() {
        if (m_pConnection) {
            // The session connection is shared within the process and can outlive this object, so
            // dropping the reference alone would leave the filter with a dangling pointer.
            g_dbus_connection_remove_filter(m_pConnection, m_nFilter);
            g_object_unref(m_pConnection);
        }
    }
    bool Owned() const { return m_bOwned; }
    int Calls() const { return m_nCalls; }

private:
    static GDBusMessage* Swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                 gpointer calls) {
        // Replies, signals and outgoing messages must pass, or the connection's own requests,
        // RequestName among them, would get no answer.
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            ++*static_cast<std::atomic<int>*>(calls);
            // The filter owns the message it is given. Returning null drops it, so it has to be
            // released here; the caller gets no reply and waits until its time-out.
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* m_pConnection = nullptr;
    guint m_nFilter = 0;
    bool m_bOwned = false;
    std::atomic<int> m_nCalls{0};
};

TEST_F(SettingsTest, SilentSecretServiceCountsAsNone) {
    if (Mode() != "silent")
        GTEST_SKIP() << "needs a private bus without a keyring";
    CSilentSecretService service;
    ASSERT_TRUE(service.Owned());

    CPasswordStore store(SitedockConfigPath(), 300);
    bool bSessionOnly = false;
    const std::string marker = store.Protect("LogPass", "Lp-silent-42", bSessionOnly);
    // The silent service is no error to the caller: Protect falls back to a session marker and
    // says so through the flag.
    EXPECT_TRUE(bSessionOnly);
    EXPECT_EQ(marker.rfind("session:", 0), 0u) << marker;
    EXPECT_EQ(store.Reveal("LogPass", marker).strPassword, "Lp-silent-42");
    const RevealedPassword locked = store.Reveal("LogPass", "secret:00000000deadbeef");
    EXPECT_EQ(locked.state, PasswordState::Unreadable);
    EXPECT_NE(locked.strWhy.find("没有应答"), std::string::npos) << locked.strWhy;
    const int calls = service.Calls();
    // Proves that the store really asked the service; otherwise the equal counts below would show
    // nothing.
    EXPECT_GT(calls, 0);

    // After one time-out the rest of the process does not wait again.
    auto config = OpenSitedockConfig();
    // This config does not use the store made above, so the time-out is remembered for the whole
    // process and not per store.
    EXPECT_FALSE(SaveStoredSettings(*config, Unusual()));
    EXPECT_EQ(service.Calls(), calls);
    EXPECT_TRUE(LoadStoredSettings(*config) == Unusual());
    EXPECT_EQ(ConfigText().find("Lp-"), std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    // Checked before anything opens a config, so a direct start cannot touch the user's own
    // settings or keyring.
    if (Mode().empty()) {
        std::fprintf(stderr,
                     "%s: run through run-with-secret-service.sh, which gives the tests "
                     "a throwaway home and D-Bus session\n",
                     argv[0]);
        return 2;
    }
    wxInitializer wx;
    // Handled before googletest starts, so the child's output holds nothing but the settings.
    if (argc == 2 && std::strcmp(argv[1], "--print-stored-settings") == 0) {
        PrintStoredSettings();
        return 0;
    }
    char self[4096];
    // The link gives an absolute path whatever argv[0] or the working folder is. readlink adds no
    // closing NUL, so the length has to be passed on; a failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    g_strSelf.assign(self, length > 0 ? size_t(length) : 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
