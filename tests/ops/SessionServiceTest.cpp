// The session's runs against the service's emulation run as a program
// elsewhere (the Linux side, for the Windows build under Wine), with the names
// Chinese users give: the queue, Retry, keeping a folder up to date, the plan.
#include "ServedUiThread.h"

#include "ops/SiteSession.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/ExternalService.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Stands in for the window: posted calls wait until the test serves them.
class CServedCalls : public CServedUiThread {
public:
    void OnComparisonEnded(const FolderComparison& comparison, const SiteCheckReport*) override {
        m_comparison = comparison;
    }
    std::optional<FolderComparison> m_comparison;
};

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
}

TEST(SessionService, ChineseNamedFilesGoOutThroughEveryRun) {
    const std::string host = ExternalServiceSetting("SITEDOCK_SERVICE_HOST");
    if (host.empty())
        GTEST_SKIP() << kNoExternalService;
    CRecordingReporter reporter;
    CServedCalls ui;
    CSiteSession session(reporter, ui);
    StoredSettings settings;
    settings.strLoginName = ExternalServiceSetting("SITEDOCK_SERVICE_USER");
    settings.strLoginPassword = ExternalServiceSetting("SITEDOCK_SERVICE_PASSWORD");
    settings.strMemberHost = host;
    // A same-sized file already there is proven by reading it back.
    settings.strPublicSiteAddress = "http://" + host;
    ASSERT_EQ(session.ApplySettings(settings), "");
    CTempFolder temp, state;
    session.SetUploadRecordPath(JoinLocalPath(state.Path(), "record.sqlite3"));
    auto runToEnd = [&](bool bStarted) {
        ASSERT_TRUE(bStarted);
        ASSERT_TRUE(ui.ServeUntil([&] { return !session.IsBusy(); }, 120s));
    };
    auto doneRows = [&] {
        std::string failed;
        for (const UploadItem& item : session.Uploads())
            if (item.state != UploadState::Done)
                failed += item.strLocalPath + ": " + item.strFailure + "\n";
        return failed;
    };

    // Written the way a user types them: "\" on Windows.
    const std::string site = JoinLocalPath(temp.Path(), "网站");
    const std::string page = JoinLocalPath(site, "首页.htm"),
                      big = JoinLocalPath(site, "大文件.bin"),
                      later = JoinLocalPath(site, "以后.htm"),
                      picture = JoinLocalPath(site, "图片/session-图.gif");
    std::filesystem::create_directories(Utf8Path(JoinLocalPath(site, "图片")));
    Write(page, "<html>首页</html>\r\n");
    Write(big, std::string("\r\n\x1A\n\0\xFF", 6) + std::string(300000, 'b'));
    Write(picture, "GIF89a 图");
    runToEnd(session.StartRefresh());

    session.QueueFiles({page, big, later}, CRemoteFolder());
    EXPECT_EQ(session.Uploads()[0].strFileName, "首页.htm");
    EXPECT_EQ(session.Uploads()[1].strFileName, "大文件.bin");
    runToEnd(session.StartExecute());
    EXPECT_EQ(session.Uploads()[0].state, UploadState::Done) << session.Uploads()[0].strFailure;
    EXPECT_EQ(session.Uploads()[1].state, UploadState::Done) << session.Uploads()[1].strFailure;
    EXPECT_EQ(session.Uploads()[2].state, UploadState::Failed) << "not there yet";

    // Retry, once the file is there.
    Write(later, "以后");
    runToEnd(session.StartRetryFailed());
    EXPECT_EQ(doneRows(), "");

    // Keeping the folder up to date: a changed file goes to its own folder.
    std::string folder;
    ASSERT_TRUE(Utf8ToService("图片/", folder));
    session.KeptFolders().TurnOn(site, CRemoteFolder());
    Write(page, "<html>新的首页</html>\r\n");
    Write(picture, "GIF89a 新图");
    session.KeptFileChanged(page);
    session.KeptFileChanged(picture);
    // Each file goes once it has been quiet for its own second, perhaps in a
    // run of its own: the ticks go on until neither waits.
    ASSERT_TRUE(ui.ServeUntil(
        [&] {
            if (!session.IsBusy())
                session.KeepUpToDateTick();
            return !session.IsBusy() && !session.KeptFolders().HasPending();
        },
        120s));
    EXPECT_EQ(session.TakeKeepFailure(), "");
    EXPECT_TRUE(session.KeptFolders().IsOn());
    EXPECT_EQ(doneRows(), "");
    session.KeptFolders().TurnAllOff();

    // The plan finds what changed since, by the paths as the system writes them.
    Write(page, "<html>第三版的首页</html>\r\n");
    CompareOptions options;
    options.strLocalRoot = site;
    runToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison && ui.m_comparison->bComplete);
    for (const CompareItem& item : ui.m_comparison->arrItems) {
        if (!item.strLocalPath.empty()) {
            EXPECT_EQ(item.strLocalPath, NativeLocalPath(item.strLocalPath));
        }
    }
    const SyncPlan plan = MakeSyncPlan(*ui.m_comparison, false);
    EXPECT_EQ(session.QueuePlan(plan).first, 1u);
    runToEnd(session.StartExecute());
    EXPECT_EQ(doneRows(), "");
    // Whatever was told is of the file that was not there yet.
    for (const std::string& message : reporter.m_arrMessages)
        EXPECT_NE(message.find(later), std::string::npos) << message;

    // What the test sent leaves the site as it was.
    CSiteManager cleaner(reporter);
    ASSERT_TRUE(UseExternalService(cleaner));
    ASSERT_TRUE(cleaner.Login());
    ASSERT_TRUE(cleaner.ListFolder("Root"));
    for (const char* name : {"首页.htm", "大文件.bin", "以后.htm"}) {
        std::string bytes;
        ASSERT_TRUE(Utf8ToService(name, bytes));
        EXPECT_TRUE(cleaner.DeleteEntry(bytes, ""));
    }
    std::string bytes;
    ASSERT_TRUE(Utf8ToService("session-图.gif", bytes));
    ASSERT_TRUE(cleaner.ListFolder(folder));
    EXPECT_TRUE(cleaner.DeleteEntry(bytes, folder));
}

} // namespace
