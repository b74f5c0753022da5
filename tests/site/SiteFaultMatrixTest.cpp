// Every exchange of the site client, directly and through each proxy, meets a
// fault at each phase: the call fails, one message says what failed, and no
// local file changes.
#include "site/SiteManager.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/Peers.h"
#include "tests/support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// Shared by all the cases, which ask it for a peer by kind. An entry's strSkip and strFailure are
// looked at before its pPeer is used.
CPeerPool g_peers;

enum class Route { Direct, Tinyproxy, Socks4, Socks5, Microsocks };
// The order matters: the test uses the value as an index into kFaults, and Name uses it as an
// index into its texts.
enum class Phase { Refused, Reset, Silent, ClosedEarly, Garbage, ErrorStatus };

struct Case {
    EmulatorExchange exchange;
    Route route;
    Phase phase;
    PageStyle style = PageStyle::Classic;
};

const char* Name(EmulatorExchange e) {
    static const char* const kNames[] = {"Login",  "Redirect", "Listing",
                                         "Delete", "Rename",   "Upload"};
    return kNames[static_cast<int>(e)];
}
const char* Name(Route r) {
    static const char* const kNames[] = {"Direct", "Tinyproxy", "DanteSocks4", "DanteSocks5",
                                         "Microsocks"};
    return kNames[static_cast<int>(r)];
}
const char* Name(Phase p) {
    static const char* const kNames[] = {"Refused",     "Reset",   "Silent",
                                         "ClosedEarly", "Garbage", "ErrorStatus"};
    return kNames[static_cast<int>(p)];
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << Name(c.exchange) << " " << Name(c.route) << " " << Name(c.phase) << " "
         << PageStyleName(c.style);
}

// Calls a function at the first pause of the login, between its two requests;
// the pauses cost nothing.
class CHookPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, int) override {
        // The login's pauses are recognised by their length of 300 ms; a pause of another length
        // returns at once without using up the hook.
        if (duration == std::chrono::milliseconds(300) && m_onLoginPause) {
            // The hook is moved out and the member cleared before the call, so the login's second
            // pause finds it empty and the hook runs once. The explicit nullptr is needed because
            // a moved-from std::function has an unspecified state.
            auto hook = std::move(m_onLoginPause);
            m_onLoginPause = nullptr;
            hook();
        }
        return true;
    }
    std::function<void()> m_onLoginPause;
};

// Maps each path below the folder to its content, and a folder to an empty string. Comparing two
// snapshots thus shows files that were added, removed or changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
    return files;
}

class SiteFaultMatrix : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        m_root =
            fs::temp_directory_path() / ("sitedock-faults-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(m_root / "site");
        fs::create_directories(m_root / "local");
        std::ofstream(m_root / "site" / "old.htm") << "<p>old</p>";
        std::ofstream(m_root / "local" / "up.htm", std::ios::binary) << RandomBytes(20000, 7);
        m_pService = StartEmulatedService(m_root / "site", GetParam().style);

        m_site.SetMemberHost(m_pService->HostPort());
        m_site.m_socket.SetAccount(kEmulatedUser, kEmulatedPassword);
        m_site.m_socket.m_nTimeout = 1; // a silent peer costs a second
        m_site.SetPauseClock(m_clock);

        const Route route = GetParam().route;
        if (route == Route::Direct)
            return;
        PeerKind kind = route == Route::Tinyproxy    ? PeerKind::Tinyproxy
                        : route == Route::Microsocks ? PeerKind::Microsocks
                                                     : PeerKind::Dante;
        const CPeerPool::Entry& entry = g_peers.Get(kind);
        if (!entry.strSkip.empty())
            GTEST_SKIP() << CPeer::Name(kind) << ": " << entry.strSkip;
        ASSERT_TRUE(entry.strFailure.empty()) << entry.strFailure;
        ProxyType type = route == Route::Tinyproxy ? ProxyHttp
                         : route == Route::Socks4  ? ProxySocks4
                                                   : ProxySocks5;
        m_site.m_socket.SetProxy(type, "127.0.0.1", entry.pPeer->Port(), "", "");
    }

    void TearDown() override {
        // gtest calls TearDown even after SetUp has failed or skipped, so the service may not have
        // been created. After a Refused case this is a second Stop.
        if (m_pService)
            m_pService->Stop();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root;
    std::unique_ptr<CServiceEmulator> m_pService;
    CRecordingReporter m_reporter;
    CSiteManager m_site{m_reporter};
    CHookPauseClock m_clock;
};

TEST_P(SiteFaultMatrix, FailsWithOneMessageAndChangesNothingLocal) {
    const Case c = GetParam();
    const bool loginItself =
        c.exchange == EmulatorExchange::Login || c.exchange == EmulatorExchange::Welcome;
    if (!loginItself) {
        ASSERT_TRUE(m_site.Login() && m_site.ListFolder("Root"))
            << (m_reporter.m_arrMessages.empty() ? "" : m_reporter.m_arrMessages[0]);
        ASSERT_EQ(m_site.m_arrEntries.size(), 1u);
    }
    const auto localBefore = Snapshot(m_root / "local");

    if (c.phase == Phase::Refused) {
        if (c.exchange == EmulatorExchange::Welcome)
            m_clock.m_onLoginPause = [this] { ASSERT_TRUE(m_pService->StopAndRefuse()); };
        else
            ASSERT_TRUE(m_pService->StopAndRefuse());
    } else {
        static const EmulatorFault kFaults[] = {EmulatorFault::None,    EmulatorFault::Reset,
                                                EmulatorFault::Silent,  EmulatorFault::CloseEarly,
                                                EmulatorFault::Garbage, EmulatorFault::ErrorStatus};
        m_pService->SetFault(c.exchange, kFaults[static_cast<int>(c.phase)]);
    }

    const std::string local = (m_root / "local" / "up.htm").string();
    bool result = true;
    std::string what;
    switch (c.exchange) {
    case EmulatorExchange::Login:
    case EmulatorExchange::Welcome:
        result = m_site.Login();
        what = "登录 " + m_site.GetMemberHost() + " 失败：";
        break;
    case EmulatorExchange::List:
        result = m_site.ListFolder("Root");
        what = "列出文件夹 Root 失败：";
        break;
    case EmulatorExchange::Delete:
        result = m_site.DeleteEntry("old.htm", "");
        what = "删除 old.htm 失败：";
        break;
    case EmulatorExchange::Rename:
        result = m_site.RenameEntry("/old.htm", "/new.htm");
        what = "把 /old.htm 改为 /new.htm 失败：";
        break;
    case EmulatorExchange::Upload:
        result = m_site.UploadFile(local, "Root");
        what = "上传 " + local + " 失败：";
        break;
    case EmulatorExchange::Public: // not the site client's own
        break;
    }
    m_pService->ResetFaults();

    EXPECT_FALSE(result);
    std::vector<std::string> messages = m_reporter.m_arrMessages;
    // An upload whose whole body went out is for a listing to judge: its
    // fault is held for the caller, not reported as a failure.
    if (c.exchange == EmulatorExchange::Upload && m_site.LastUploadOutcomeUnknown()) {
        EXPECT_TRUE(messages.empty()) << messages[0];
        messages.push_back(m_site.LastUploadFault());
    }
    ASSERT_EQ(messages.size(), 1u);
    const std::string& message = messages[0];
    EXPECT_EQ(message.rfind(what, 0), 0u) << message;
    EXPECT_GT(message.size(), what.size() + 6) << "no reason given: " << message;
    EXPECT_EQ(Snapshot(m_root / "local"), localBefore);
    if (c.exchange == EmulatorExchange::List) {
        EXPECT_TRUE(m_site.m_arrEntries.empty()) << "entries from a failed listing";
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int e = 0; e < kEmulatorMemberExchangeCount; ++e)
        for (Route r :
             {Route::Direct, Route::Tinyproxy, Route::Socks4, Route::Socks5, Route::Microsocks})
            for (Phase p : {Phase::Refused, Phase::Reset, Phase::Silent, Phase::ClosedEarly,
                            Phase::Garbage, Phase::ErrorStatus})
                cases.push_back({static_cast<EmulatorExchange>(e), r, p});
    // The proxies carry either style's pages alike, so the spare one goes direct only.
    for (int e = 0; e < kEmulatorMemberExchangeCount; ++e)
        for (Phase p : {Phase::Refused, Phase::Reset, Phase::Silent, Phase::ClosedEarly,
                        Phase::Garbage, Phase::ErrorStatus})
            cases.push_back({static_cast<EmulatorExchange>(e), Route::Direct, p, PageStyle::Spare});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exchanges, SiteFaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(Name(info.param.exchange)) + "_" +
                                    Name(info.param.route) + "_" + Name(info.param.phase) +
                                    (info.param.style == PageStyle::Spare ? "_Spare" : "");
                         });

} // namespace
