// The session's runs against the local emulation of the service, with no
// window: the test's own thread serves the calls the worker posts to it.
#include "ServedUiThread.h"

#include "ops/SiteSession.h"
#include "ops/sync/SyncNames.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/ServiceText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the window: posted calls wait in a queue until the test serves them.
class CTestUiThread : public CServedUiThread {
public:
    void OnRunEnded() override { ++m_nRunsEnded; }
    void OnLogAdded(size_t) override {
        if (m_fnOnLog)
            m_fnOnLog();
    }
    std::function<void()> m_fnOnLog;
    void OnUploadChanged(size_t row) override {
        if (m_fnOnUploadChanged)
            m_fnOnUploadChanged(row);
    }
    void OnComparisonEnded(const FolderComparison& comparison,
                           const SiteCheckReport* pCheck) override {
        m_comparison = comparison;
        m_check.reset();
        if (pCheck)
            m_check = *pCheck;
    }

    std::optional<DifferingFileAnswer>
    AskAboutDifferingFile(const DifferingFileQuestion& question) override {
        if (!m_fnAsk)
            return std::nullopt;
        return m_fnAsk(question);
    }
    std::function<DifferingFileAnswer(const DifferingFileQuestion&)> m_fnAsk;

    int m_nRunsEnded = 0;
    std::optional<FolderComparison> m_comparison;
    std::optional<SiteCheckReport> m_check;
    std::function<void(size_t)> m_fnOnUploadChanged;
};

// Records every failure, and lets a test act the moment one is shown.
class CHookedReporter : public CRecordingReporter {
public:
    // The message is recorded before the hook runs, so the hook finds it in m_arrMessages. An
    // unset hook is skipped, because calling an empty std::function throws.
    void ReportError(const std::string& message) override {
        CRecordingReporter::ReportError(message);
        if (m_fnOnReport)
            m_fnOnReport();
    }
    // Runs inside ReportError, on the thread that reports, and holds that thread up until it
    // returns.
    std::function<void()> m_fnOnReport;
};

// The log's failures, each as "file|what|cause".
std::vector<std::string> Failures(const CSiteSession& session) {
    std::vector<std::string> lines;
    for (const LogEntry& entry : session.Log().Entries())
        if (entry.bFailure)
            lines.push_back(entry.strFile + "|" + LogWhat(entry) + "|" + entry.strCause);
    return lines;
}

struct SessionFixture : ::testing::TestWithParam<PageStyle> {
    CTempFolder temp{"sitedock-session"};
    fs::path root = fs::path(temp.Path()) / "site", local = fs::path(temp.Path()) / "local";
    std::unique_ptr<CServiceEmulator> service;
    CHookedReporter reporter;
    CTestUiThread ui;
    CRecordingPauseClock clock;
    CSiteSession session{reporter, ui};

    void SetUp() override {
        fs::create_directories(root / "images");
        fs::create_directories(root / "文档");
        fs::create_directories(local);
        std::ofstream(root / "index.htm") << "<html>home</html>";
        std::ofstream(root / "old.htm") << "old";
        std::ofstream(root / "gone.htm") << "gone";
        std::ofstream(root / "pic.gif") << "GIF89a";
        std::ofstream(root / "说明.txt") << "root notes";
        std::ofstream(root / "文档" / "说明.txt") << "docs notes";
        std::ofstream(root / "文档" / "计划.txt") << "plan";
        service = StartEmulatedService(root, GetParam());
        session.SetPauseClock(clock);
        ASSERT_EQ(session.ApplySettings(Settings(kEmulatedPassword)), "");
    }
    void TearDown() override {
        // The session's calls are served until its run has ended.
        ui.ServeUntil([this] { return !session.IsBusy(); }, 60s);
        service->Stop();
    }

    // Reads the emulator's address, so the service must be running by the time this is called.
    StoredSettings Settings(const std::string& password) const {
        StoredSettings settings;
        settings.strLoginName = kEmulatedUser;
        settings.strLoginPassword = password;
        settings.strMemberHost = service->HostPort();
        return settings;
    }
    // Waits for a run the session took to end.
    void RunToEnd(bool bStarted) {
        // bStarted is what a Start call returned. A test that started the run itself, to act in
        // the middle of it, passes true and just waits here.
        ASSERT_TRUE(bStarted);
        // Waiting has to go through ServeUntil: a plain sleep would leave the worker's posted
        // calls unserved.
        ASSERT_TRUE(ui.ServeUntil([this] { return !session.IsBusy(); }));
    }
    // Listed names are in the service's bytes and are turned back into UTF-8, so tests can compare
    // them with plain literals.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const RemoteRow& row : session.Listing().rows)
            names.push_back(ServiceToUtf8(row.entry.strName));
        return names;
    }
    // Compares in the service's bytes. A name that is not listed fails the test and gives
    // rows.size(), one past the last valid index. The result holds for the present listing, so ask
    // again after each run.
    size_t RowOf(const std::string& utf8) const {
        const auto& rows = session.Listing().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].entry.strName == Service(utf8))
                return i;
        ADD_FAILURE() << utf8 << " is not listed";
        return rows.size();
    }
    // Rows are numbered in the order of these calls: the first file queued is row 0 for State and
    // Uploads.
    std::string Queue(const std::string& name, const std::string& bytes,
                      const CRemoteFolder& folder = CRemoteFolder()) {
        fs::path path = local / name;
        std::ofstream(path, std::ios::binary) << bytes;
        session.QueueFiles({path.string()}, folder);
        return path.string();
    }
    UploadState State(size_t row) const { return session.Uploads().at(row).state; }
    // The member-page requests since the last ClearRequests, by kind, with the
    // folder they were for where they name one.
    std::vector<std::string> Actions() const {
        std::vector<std::string> actions;
        for (const EmulatorRequest& r : service->Requests()) {
            std::string q = r.Query();
            auto field = [&q](const std::string& name) {
                // The leading & keeps a name from matching the tail of a longer one; a parameter
                // at the very start of the query is therefore not found.
                size_t at = q.find("&" + name + "=");
                if (at == std::string::npos)
                    return std::string();
                // For "path" this moves 4 + 2 = 6 characters on, past "&path=", to the value. If
                // no & follows, npos - at exceeds what is left and substr takes the rest.
                at += name.size() + 2;
                return q.substr(at, q.find('&', at) - at);
            };
            // The first branch that fits wins. Paths stay percent-encoded as they were sent, and
            // the root's path is empty, which is why the tests expect "delete " and "list " with a
            // trailing space. A login is kept here, so tests can tell that none took place.
            if (r.Path() == "/Members/processUpload.jsp")
                actions.push_back("upload");
            else if (std::string action = field("action"); !action.empty())
                actions.push_back(action + (action == "delete" ? " " + field("path") : ""));
            else if (r.Path() == "/MembersA/siteManager.jsp")
                actions.push_back("list " + field("path"));
            else if (r.Path() == "/login.jsp")
                actions.push_back("login");
        }
        return actions;
    }
};

TEST_P(SessionFixture, RefreshListsTheRootThenAFolderListsThatFolder) {
    EXPECT_TRUE(session.Listing().folder.IsRoot());
    RunToEnd(session.StartRefresh());
    EXPECT_EQ(Names(), (std::vector<std::string>{"images", "文档", "gone.htm", "index.htm",
                                                 "old.htm", "pic.gif", "说明.txt"}));
    EXPECT_EQ(session.Listing().arrFolders,
              (std::vector<std::string>{"images/", Service("文档/")}));
    EXPECT_TRUE(session.Listing().folder.IsRoot());
    RunToEnd(session.StartListFolder(CRemoteFolder::FromText(Service("文档/"))));
    EXPECT_EQ(Names(), (std::vector<std::string>{"计划.txt", "说明.txt"}));
    EXPECT_EQ(session.Listing().folder.Text(), Service("文档/"));
    EXPECT_TRUE(reporter.m_arrMessages.empty());
    EXPECT_EQ(ui.m_nRunsEnded, 2);
    // The fixed pauses were asked for, and none was waited.
    EXPECT_FALSE(clock.Pauses().empty());
}

TEST_P(SessionFixture, ExecuteUploadsEveryWaitingRowThenMarksThenListsAgain) {
    RunToEnd(session.StartRefresh());
    const std::string a = RandomBytes(0, 1), b = RandomBytes(1, 2), c = RandomBytes(3 << 20, 3);
    Queue("a.bin", a);
    std::string missing = Queue("b.bin", b);
    Queue("c.bin", c, CRemoteFolder::FromText("images/"));
    fs::remove(missing); // gone by the time its turn comes
    session.MarkDelete({RowOf("gone.htm"), RowOf("pic.gif")});
    session.MarkMove({RowOf("old.htm")}, CRemoteFolder::FromText("images/"), "new.htm");
    service->ClearRequests();
    RunToEnd(session.StartExecute());

    EXPECT_EQ(State(0), UploadState::Done);
    EXPECT_EQ(State(1), UploadState::Failed);
    EXPECT_NE(session.Uploads()[1].strFailure.find(missing), std::string::npos)
        << "a failed row keeps why it failed";
    EXPECT_EQ(State(2), UploadState::Done);
    EXPECT_EQ(session.Uploads()[2].nPercent, 100);
    EXPECT_EQ(ReadFile(root / "a.bin"), a);
    EXPECT_EQ(ReadFile(root / "images" / "c.bin"), c);
    // No box during the run: its one failure is a line of the log, beside
    // the two uploads that went, and the run's summary counts it.
    EXPECT_TRUE(reporter.m_arrMessages.empty());
    const std::vector<std::string> failures = Failures(session);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("b.bin|", 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find(missing), std::string::npos) << failures[0];
    size_t nDoneLines = 0;
    for (const LogEntry& entry : session.Log().Entries())
        nDoneLines += LogWhat(entry) == Translate("已上传");
    EXPECT_EQ(nDoneLines, 2u);
    EXPECT_TRUE(session.LastRunSummary().bUploads);
    EXPECT_EQ(session.LastRunSummary().nUploads, 3u);
    EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 1u);
    EXPECT_EQ(session.LastRunSummary().nFailures, 1u);
    // Each folder sent to is listed before and after its uploads (what proves
    // them), then the move (its target listed for the name, the root's listing
    // still standing; both listed after it, which proves it), then the deletions
    // (gone, pic) and the one listing that proves them and is shown.
    EXPECT_EQ(Actions(),
              (std::vector<std::string>{"list ", "list images%2F", "upload", "upload",
                                        "list images%2F", "list ", "list images%2F", "rename",
                                        "list ", "list images%2F", "delete ", "delete ", "list "}));
    EXPECT_FALSE(fs::exists(root / "gone.htm"));
    EXPECT_FALSE(fs::exists(root / "pic.gif"));
    EXPECT_EQ(ReadFile(root / "images" / "new.htm"), "old");
    std::vector<std::string> deleted;
    for (const LogEntry& entry : session.Log().Entries())
        if (LogWhat(entry) == Translate("已删除"))
            deleted.push_back(entry.strFolder + entry.strFile);
    EXPECT_EQ(deleted, (std::vector<std::string>{"Rootgone.htm", "Rootpic.gif"}))
        << "each deletion is logged once the listing proves it";
    for (const RemoteRow& row : session.Listing().rows)
        EXPECT_EQ(row.operation.kind, PendingOperation::Kind::None) << "a listing clears the marks";

    // The failed row can be retried alone, once its file is back.
    EXPECT_TRUE(session.HasFailedUploads());
    std::ofstream(missing, std::ios::binary) << b;
    service->ClearRequests();
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(1), UploadState::Done);
    EXPECT_TRUE(session.Uploads()[1].strFailure.empty());
    EXPECT_FALSE(session.HasFailedUploads());
    EXPECT_EQ(Actions(), (std::vector<std::string>{"list ", "upload", "list "}));
    EXPECT_EQ(ReadFile(root / "b.bin"), b);
    EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 0u);
    EXPECT_EQ(session.LastRunSummary().nFailures, 0u);
    // And the next Execute has nothing left to upload.
    service->ClearRequests();
    RunToEnd(session.StartExecute());
    EXPECT_EQ(Actions(), std::vector<std::string>{"list "});
}

// The marks belong to the rows they were made on, so they are sent for the
// folder those rows were listed from, whatever a failed run did meanwhile.
TEST_P(SessionFixture, AFailedRefreshLeavesListingFolderAndMarksAgreeing) {
    const std::string docs = Service("文档/");
    const std::string docsOnWire = "%CE%C4%B5%B5%2F";
    struct Case {
        const char* pszName;
        bool bAbortTheLogin; // else a wrong password
    } cases[] = {{"wrong password", false}, {"login aborted", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(root / "文档" / "说明.txt") << "docs notes";
        ASSERT_EQ(session.ApplySettings(Settings(kEmulatedPassword)), "");
        RunToEnd(session.StartRefresh());
        RunToEnd(session.StartListFolder(CRemoteFolder::FromText(docs)));
        ASSERT_EQ(session.Listing().folder.Text(), docs);
        const auto before = Names();
        reporter.m_arrMessages.clear();

        if (c.bAbortTheLogin) {
            service->ClearRequests();
            service->SetSilent(true);
            ASSERT_TRUE(session.StartRefresh());
            ASSERT_TRUE(ui.ServeUntil([&] { return !service->Requests().empty(); }, 10s));
            session.Abort();
            RunToEnd(true);
            service->SetSilent(false);
        } else {
            ASSERT_EQ(session.ApplySettings(Settings("wrong")), "");
            RunToEnd(session.StartRefresh());
        }
        EXPECT_EQ(reporter.m_arrMessages.size(), 1u) << "the failed login was shown";
        // ... and logged, what apart from why, and counted for the status bar.
        ASSERT_FALSE(session.Log().Entries().empty());
        const LogEntry& logged = session.Log().Entries().back();
        EXPECT_TRUE(logged.bFailure);
        EXPECT_EQ(LogWhat(logged) + "：" + logged.strCause, reporter.m_arrMessages[0]);
        EXPECT_FALSE(session.LastRunSummary().bUploads);
        EXPECT_EQ(session.LastRunSummary().nFailures, 1u);
        EXPECT_EQ(session.Listing().folder.Text(), docs);
        EXPECT_EQ(Names(), before);

        // The marks go at once, on the login the failed refresh did not replace.
        session.MarkDelete({RowOf("说明.txt")});
        service->ClearRequests();
        RunToEnd(session.StartExecute());
        EXPECT_EQ(Actions(),
                  (std::vector<std::string>{"delete " + docsOnWire, "list " + docsOnWire}));
        EXPECT_FALSE(fs::exists(root / "文档" / "说明.txt"));
        EXPECT_EQ(ReadFile(root / "说明.txt"), "root notes") << "the root's file is untouched";
    }
}

TEST_P(SessionFixture, MarksInASubFolderAreSentForThatFolder) {
    RunToEnd(session.StartRefresh());
    RunToEnd(session.StartListFolder(CRemoteFolder::FromText(Service("文档/"))));
    session.MarkDelete({RowOf("说明.txt")});
    session.MarkMove({RowOf("计划.txt")}, CRemoteFolder(), "");
    RunToEnd(session.StartExecute());
    EXPECT_TRUE(reporter.m_arrMessages.empty());
    EXPECT_FALSE(fs::exists(root / "文档" / "说明.txt"));
    EXPECT_EQ(ReadFile(root / "计划.txt"), "plan") << "moved from the sub-folder to the root";
    EXPECT_EQ(ReadFile(root / "说明.txt"), "root notes");
    EXPECT_EQ(Names(), std::vector<std::string>{});
    std::vector<std::string> moved;
    for (const LogEntry& entry : session.Log().Entries())
        if (!entry.bFailure && entry.strFile == "计划.txt")
            moved.push_back(entry.strFolder + "|" + LogWhat(entry));
    EXPECT_EQ(moved,
              std::vector<std::string>{"文档/|" + TranslateWith("已移动到 %1", {"/计划.txt"})});
}

// A move is logged as its folder's listing shows it: onto a name the folder
// holds the file stays where it was, and the run says it failed.
TEST_P(SessionFixture, AMoveTheServiceDidNotCarryOutIsLoggedAsFailed) {
    RunToEnd(session.StartRefresh());
    session.MarkMove({RowOf("old.htm")}, CRemoteFolder(), Service("gone.htm"));
    RunToEnd(session.StartExecute());
    EXPECT_EQ(ReadFile(root / "old.htm"), "old");
    EXPECT_EQ(ReadFile(root / "gone.htm"), "gone");
    const std::vector<std::string> failures = Failures(session);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.back().find("gone.htm"), std::string::npos) << failures.back();
    EXPECT_GE(session.LastRunSummary().nFailures, 1u);
}

// A move onto a name its target lists is never sent, listed or not; a proven
// move takes its record row along, so the next comparison knows the file there.
TEST_P(SessionFixture, MovesAreRefusedOntoTakenNamesAndCarryTheirRecordRow) {
    const std::string recordPath = (fs::path(temp.Path()) / "record.sqlite3").string();
    session.SetUploadRecordPath(recordPath);
    std::ofstream(root / "images" / "dup.htm") << "dup";
    RunToEnd(session.StartRefresh());
    Queue("moved.htm", "recorded bytes");
    RunToEnd(session.StartExecute());
    ASSERT_EQ(State(0), UploadState::Done) << session.Uploads()[0].strFailure;

    session.MarkMove({RowOf("old.htm")}, CRemoteFolder::FromText("images/"), "dup.htm");
    session.MarkMove({RowOf("moved.htm")}, CRemoteFolder::FromText("images/"), "");
    service->ClearRequests();
    RunToEnd(session.StartExecute());
    const std::vector<std::string> actions = Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "rename"), 1);
    EXPECT_EQ(ReadFile(root / "old.htm"), "old");
    EXPECT_EQ(ReadFile(root / "images" / "dup.htm"), "dup");
    EXPECT_EQ(ReadFile(root / "images" / "moved.htm"), "recorded bytes");
    const std::vector<std::string> failures = Failures(session);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("dup.htm"), std::string::npos) << failures[0];

    CUploadRecord record;
    ASSERT_TRUE(record.Open(recordPath)) << record.Message();
    EXPECT_FALSE(record.Find(MakeRecordKey(session.Site(), "Root", "moved.htm")));
    const std::optional<RecordedUpload> row =
        record.Find(MakeRecordKey(session.Site(), "images/", "moved.htm"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nSize, std::string("recorded bytes").size());
}

TEST_P(SessionFixture, StopEndsTheMarksLoop) {
    RunToEnd(session.StartRefresh());
    session.MarkDelete({RowOf("gone.htm"), RowOf("old.htm"), RowOf("pic.gif")});
    // The first mark's request goes unanswered; the window closes while its
    // failure is shown.
    service->DropNextRequests(1);
    ui.m_fnOnLog = [this] { session.Stop(); };
    service->ClearRequests();
    RunToEnd(session.StartExecute());
    EXPECT_EQ(Actions(), std::vector<std::string>{"delete "});
    EXPECT_TRUE(fs::exists(root / "old.htm"));
    EXPECT_TRUE(fs::exists(root / "pic.gif"));
}

TEST_P(SessionFixture, AnAbortedUploadIsNotFailedAndOnlyRetrySendsItAgain) {
    RunToEnd(session.StartRefresh());
    const std::string first = RandomBytes(32 << 20, 4);
    Queue("first.bin", first);
    Queue("second.bin", RandomBytes(1000, 5));
    Queue("third.bin", RandomBytes(1000, 6));
    service->SetUploadBytesPerSecond(256 * 1024);
    ASSERT_TRUE(session.StartExecute());
    // Abort once the first upload is under way; its row shows the progress.
    ASSERT_TRUE(ui.ServeUntil(
        [this] {
            session.PollProgress();
            return session.Uploads()[0].nBytesSent >= 65536;
        },
        30s));
    EXPECT_EQ(State(0), UploadState::Sending);
    service->SetUploadBytesPerSecond(0);
    session.Abort();
    RunToEnd(true);
    EXPECT_EQ(State(0), UploadState::Aborted) << session.Uploads()[0].strFailure;
    EXPECT_EQ(State(1), UploadState::Done);
    EXPECT_EQ(State(2), UploadState::Done);
    EXPECT_FALSE(fs::exists(root / "first.bin")) << "never a part of it";
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << "the user's own abort is no failure to report";
    // The log says so, as no failure.
    EXPECT_TRUE(Failures(session).empty());
    bool bLogged = false;
    for (const LogEntry& entry : session.Log().Entries())
        bLogged =
            bLogged || (entry.strFile == "first.bin" && LogWhat(entry) == Translate("已中止"));
    EXPECT_TRUE(bLogged);
    EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 0u);
    EXPECT_TRUE(session.HasFailedUploads());

    // Execute sends what waits, and nothing waits.
    service->ClearRequests();
    RunToEnd(session.StartExecute());
    EXPECT_EQ(Actions(), std::vector<std::string>{"list "});
    EXPECT_EQ(State(0), UploadState::Aborted);
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(0), UploadState::Done) << session.Uploads()[0].strFailure;
    EXPECT_EQ(ReadFile(root / "first.bin"), first);
}

// A row left unknown in a folder the window does not show is settled by Retry,
// which lists that folder: the file is there, so nothing is sent again.
TEST_P(SessionFixture, RetrySettlesAnUnknownRowOfAnotherFolderByItsListing) {
    RunToEnd(session.StartRefresh());
    const std::string bytes = RandomBytes(4000, 11);
    Queue("late.bin", bytes, CRemoteFolder::FromText("images/"));
    // The listing that would prove it fails; the root's after it goes through.
    ui.m_fnOnUploadChanged = [this](size_t) {
        if (State(0) == UploadState::Unknown)
            service->SetFault(EmulatorExchange::List, EmulatorFault::ErrorStatus);
    };
    // An upload run's failures go to the log.
    ui.m_fnOnLog = [this] {
        if (session.Log().Entries().back().bFailure)
            service->ResetFaults();
    };
    RunToEnd(session.StartExecute());
    ui.m_fnOnUploadChanged = nullptr;
    ui.m_fnOnLog = nullptr;
    ASSERT_EQ(State(0), UploadState::Unknown) << session.Uploads()[0].strFailure;
    EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 1u) << "unknown is not done";
    ASSERT_TRUE(session.Listing().folder.IsRoot());
    EXPECT_TRUE(session.HasFailedUploads()) << "Retry is offered for it";

    // The root's listing, with a file of that name and those bytes, is not its own.
    std::ofstream(root / "late.bin", std::ios::binary) << bytes;
    RunToEnd(session.StartRefresh());
    EXPECT_EQ(State(0), UploadState::Unknown);

    service->ClearRequests();
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(0), UploadState::Done) << session.Uploads()[0].strFailure;
    EXPECT_EQ(Actions(), (std::vector<std::string>{"list images%2F", "list "}));
    EXPECT_EQ(ReadFile(root / "images" / "late.bin"), bytes);
}

// An abort after the whole file went out is the user's abort, never a failure;
// the listing that follows settles it as done when the service kept the file.
TEST_P(SessionFixture, AnAbortAfterTheWholeFileWentIsAbortedUnlessTheListingFindsItKept) {
    RunToEnd(session.StartRefresh());
    for (const bool bKept : {true, false}) {
        SCOPED_TRACE(bKept ? "kept" : "not kept");
        session.ClearUploads();
        const std::string bytes = RandomBytes(70000, bKept ? 21 : 22);
        Queue(bKept ? "kept.bin" : "lost.bin", bytes);
        if (!bKept)
            service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
        // The upload's answer waits after the whole body was read: the abort comes then.
        ui.m_fnOnUploadChanged = [&](size_t) {
            if (State(0) == UploadState::Sending)
                service->SetDelayMs(30000);
        };
        ASSERT_TRUE(session.StartExecute());
        ASSERT_TRUE(ui.ServeUntil(
            [&] {
                session.PollProgress();
                return session.Uploads()[0].nBytesSent >= int64_t(bytes.size());
            },
            30s));
        ui.m_fnOnUploadChanged = nullptr;
        session.Abort();
        service->SetDelayMs(0);
        service->ResetFaults();
        RunToEnd(true);
        EXPECT_EQ(State(0), bKept ? UploadState::Done : UploadState::Aborted)
            << session.Uploads()[0].strFailure;
        EXPECT_TRUE(Failures(session).empty()) << Failures(session).front();
        EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 0u);
    }
}

TEST_P(SessionFixture, AnUploadThatMayHaveArrivedIsSettledByTheClosingListing) {
    RunToEnd(session.StartRefresh());
    Queue("late.bin", RandomBytes(5000, 9));
    // The service keeps the file, then its answer is cut after the whole body went.
    service->SetFault(EmulatorExchange::Upload, EmulatorFault::CutBody);
    RunToEnd(session.StartExecute());
    EXPECT_TRUE(fs::exists(root / "late.bin"));
    EXPECT_EQ(State(0), UploadState::Done)
        << "the listing after shows it where the listing before did not: "
        << session.Uploads()[0].strFailure;
}

TEST_P(SessionFixture, QueueRowsAreRemovedByIndexAndNotDuringARun) {
    for (const char* name : {"0", "1", "2", "3", "4", "5"})
        Queue(name, name);
    session.RemoveUploads({4, 1, 3, 3, 99});
    std::vector<std::string> names;
    for (const UploadItem& item : session.Uploads())
        names.push_back(item.strFileName);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "2", "5"}));
    ASSERT_TRUE(session.StartRefresh());
    session.ClearUploads();
    session.RemoveUploads({0});
    EXPECT_EQ(session.Uploads().size(), 3u);
    RunToEnd(true);
    session.ClearUploads();
    EXPECT_TRUE(session.Uploads().empty());
}

// A plan queued and carried out: uploads into their folders, a deletion in a
// folder other than the listing's, each confirmed by a listing and recorded,
// so that the next comparison finds the sent files the same.
TEST_P(SessionFixture, AQueuedPlanIsConfirmedRecordedAndThenFoundTheSame) {
    session.SetUploadRecordPath((fs::path(temp.Path()) / "record.sqlite3").string());
    fs::create_directories(local / "images");
    fs::create_directories(local / "文档");
    std::ofstream(local / "index.htm") << "<html>home, longer</html>";
    std::ofstream(local / "images" / "new.gif") << "GIF89a new";
    std::ofstream(local / "文档" / "说明.txt") << "docs notes";
    RunToEnd(session.StartRefresh());
    session.MarkDelete({RowOf("old.htm")}); // the user's own mark: a comparison keeps it

    CompareOptions options;
    options.strLocalRoot = local.string();
    RunToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison && ui.m_comparison->bComplete);
    EXPECT_EQ(session.Listing().rows.at(RowOf("old.htm")).operation.kind,
              PendingOperation::Kind::Delete);
    SyncPlan plan = MakeSyncPlan(*ui.m_comparison, false);
    size_t nSelected = 0;
    for (SyncAction& action : plan.arrActions) {
        if (action.item.strRelative == "文档/计划.txt")
            action.bSelected = true;
        nSelected += action.bSelected;
    }
    EXPECT_EQ(nSelected, 3u); // index.htm, images/new.gif, 文档/计划.txt
    EXPECT_EQ(session.QueuePlan(plan), (std::pair<size_t, size_t>{2, 1}));
    ASSERT_EQ(session.PlannedDeletions().size(), 1u);

    RunToEnd(session.StartExecute());
    for (size_t i = 0; i < session.Uploads().size(); ++i)
        EXPECT_EQ(State(i), UploadState::Done) << session.Uploads()[i].strFailure;
    EXPECT_TRUE(fs::exists(root / "images" / "new.gif"));
    EXPECT_FALSE(fs::exists(root / "文档" / "计划.txt"));
    EXPECT_FALSE(fs::exists(root / "old.htm"));
    EXPECT_TRUE(fs::exists(root / "gone.htm"));
    EXPECT_TRUE(session.PlannedDeletions().empty());
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages.front();

    ui.m_comparison.reset();
    RunToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison && ui.m_comparison->bComplete);
    std::map<std::string, CompareKind> kinds;
    for (const CompareItem& item : ui.m_comparison->arrItems)
        if (!item.strLocalPath.empty() && item.kind != CompareKind::NeedsFolder)
            kinds[item.strRelative] = item.kind;
    EXPECT_EQ(kinds, (std::map<std::string, CompareKind>{{"index.htm", CompareKind::Same},
                                                         {"images/new.gif", CompareKind::Same},
                                                         {"文档/说明.txt", CompareKind::Unknown}}));
}

// The comparison's job checks the compared folder, the site's files counting
// as link targets; a comparison that could not log in brings no check.
TEST_P(SessionFixture, AComparisonBringsTheCheckOfItsFolderUnlessItFailed) {
    std::ofstream(local / "index.htm") << "<html><body>\n<a href=\"old.htm\">on the site</a>\n"
                                          "<a href=\"nowhere.htm\">gone</a>\n</body></html>\n";
    CompareOptions options;
    options.strLocalRoot = local.string();
    RunToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison && ui.m_comparison->bComplete);
    ASSERT_TRUE(ui.m_check);
    ASSERT_EQ(ui.m_check->arrProblems.size(), 1u);
    EXPECT_EQ(ui.m_check->arrProblems[0].kind, CheckProblemKind::BrokenLink);
    EXPECT_EQ(ui.m_check->arrProblems[0].strLink, "nowhere.htm");
    EXPECT_EQ(ui.m_check->arrProblems[0].nLine, 3);

    // The window can tell the check from the comparison while it goes on:
    // the check's own read of the folder waits until the session says so.
    std::atomic<int> nReads{0};
    std::promise<void> goOn;
    std::shared_future<void> wentOn = goOn.get_future().share();
    options.fnReadLocalTree = [&](const std::string& root, LocalTree& tree, std::string& error,
                                  const LocalTreeFilter& filter) {
        if (++nReads == 2)
            wentOn.wait_for(30s);
        return ReadLocalTree(root, tree, error, filter);
    };
    ASSERT_TRUE(session.StartCompare(options));
    EXPECT_FALSE(session.IsCheckingPages());
    const bool bChecking = ui.ServeUntil([&] { return session.IsCheckingPages(); }, 30s);
    goOn.set_value();
    EXPECT_TRUE(bChecking);
    RunToEnd(true);
    EXPECT_EQ(nReads, 2);
    EXPECT_FALSE(session.IsCheckingPages());
    ASSERT_TRUE(ui.m_check);
    EXPECT_EQ(ui.m_check->arrProblems.size(), 1u);

    ASSERT_EQ(session.ApplySettings(Settings("wrong")), "");
    RunToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison);
    EXPECT_FALSE(ui.m_comparison->bComplete);
    EXPECT_FALSE(ui.m_check);
}

// The window's rows through the engine: what the service answers is never
// taken for what it did.
TEST_P(SessionFixture, AQueuedRowIsDoneOnlyWithProof) {
    RunToEnd(session.StartRefresh());
    // The service answers 200 and keeps nothing; an older file of that name
    // and size is there, and no public address is set to read it back.
    Queue("pic.gif", "GIF89b");
    service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
    RunToEnd(session.StartExecute());
    EXPECT_EQ(State(0), UploadState::Unknown) << session.Uploads()[0].strFailure;
    EXPECT_FALSE(session.Uploads()[0].strFailure.empty());
    EXPECT_TRUE(session.HasFailedUploads()) << "Retry sends it again";
    // Listing its folder again proves nothing either; another folder's never does.
    RunToEnd(session.StartListFolder(CRemoteFolder()));
    EXPECT_EQ(State(0), UploadState::Unknown);
    RunToEnd(session.StartListFolder(CRemoteFolder::FromText("images/")));
    EXPECT_EQ(State(0), UploadState::Unknown);

    // A new name the service does not keep: failed, said so.
    Queue("never.htm", "never");
    RunToEnd(session.StartUploadRows({1}));
    EXPECT_EQ(State(1), UploadState::Failed);
    service->ResetFaults();
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(1), UploadState::Done) << session.Uploads()[1].strFailure;
    EXPECT_EQ(ReadFile(root / "never.htm"), "never");
}

TEST_P(SessionFixture, APlannedDeletionTouchesNoRowOfAnotherFolder) {
    std::ofstream(root / "images" / "pic.gif") << "GIF89a in images";
    RunToEnd(session.StartRefresh()); // the root, which has its own pic.gif
    SyncPlan plan;
    SyncAction action;
    action.kind = SyncActionKind::Delete;
    action.bSelected = true;
    action.item.strFolder = "images/";
    action.item.strName = "pic.gif";
    plan.arrActions.push_back(action);
    EXPECT_EQ(session.QueuePlan(plan), (std::pair<size_t, size_t>{0, 1}));
    for (const RemoteRow& row : session.Listing().rows)
        EXPECT_EQ(row.operation.kind, PendingOperation::Kind::None) << row.entry.strName;
    RunToEnd(session.StartExecute());
    EXPECT_FALSE(fs::exists(root / "images" / "pic.gif"));
    EXPECT_TRUE(fs::exists(root / "pic.gif"));

    // A failed upload holds the run's planned deletions back, those marked on
    // the listing's rows too; the user's own marks go.
    std::ofstream(root / "images" / "pic.gif") << "GIF89a in images";
    session.MarkDelete({RowOf("gone.htm")});
    action.item.strFolder = "Root";
    action.item.strName = "old.htm";
    plan.arrActions.push_back(action);
    EXPECT_EQ(session.QueuePlan(plan).second, 2u);
    EXPECT_TRUE(session.Listing().rows[RowOf("old.htm")].operation.bPlanned);
    Queue("broken.bin", "x");
    service->SetFault(EmulatorExchange::Upload, EmulatorFault::ErrorStatus);
    reporter.m_arrMessages.clear();
    RunToEnd(session.StartExecute());
    service->ResetFaults();
    EXPECT_TRUE(fs::exists(root / "images" / "pic.gif"));
    EXPECT_TRUE(fs::exists(root / "old.htm"));
    EXPECT_FALSE(fs::exists(root / "gone.htm"));
    // Held back, not failed: each logged with its folder and file and why,
    // counted apart from the one failure, and still queued.
    std::vector<std::string> withheld;
    for (const LogEntry& entry : session.Log().Entries())
        if (entry.kind == LogKind::Withheld) {
            withheld.push_back(entry.strFolder + "|" + entry.strFile);
            EXPECT_FALSE(entry.bFailure);
            EXPECT_EQ(LogCause(entry), Translate("有上传失败了"));
            EXPECT_TRUE(entry.bCauseIsText) << "worded when shown, in the language then";
        }
    EXPECT_EQ(withheld, (std::vector<std::string>{"images/|pic.gif", "Root|old.htm"}));
    EXPECT_EQ(session.LastRunSummary().nFailures, 1u);
    EXPECT_EQ(session.LastRunSummary().nWithheld, 2u);
    EXPECT_EQ(session.LastRunSummary().nUploadsNotDone, 1u);
    const PendingOperation& held = session.Listing().rows[RowOf("old.htm")].operation;
    EXPECT_EQ(held.kind, PendingOperation::Kind::Delete);
    EXPECT_TRUE(held.bPlanned);
    EXPECT_EQ(held.strWithheld, Translate("有上传失败了"));
    ASSERT_EQ(session.PlannedDeletions().size(), 1u);
    EXPECT_EQ(session.PlannedDeletions()[0].strName, "pic.gif");
    // The next run without an error sends them.
    session.RemoveUploads({1});
    RunToEnd(session.StartExecute());
    EXPECT_FALSE(fs::exists(root / "images" / "pic.gif"));
    EXPECT_FALSE(fs::exists(root / "old.htm"));
    EXPECT_TRUE(session.PlannedDeletions().empty());
    EXPECT_EQ(session.LastRunSummary().nWithheld, 0u);
}

// The queue and the marks outlive the session: the next one, on a login of
// its own, sends them.
TEST_P(SessionFixture, TheKeptQueueAndMarksAreSentByTheNextSession) {
    const std::string kept = (fs::path(temp.Path()) / "state" / "队列 \"1\".txt").string();
    EXPECT_EQ(session.KeepQueueIn(kept), "");
    RunToEnd(session.StartRefresh());
    Queue("新 文件.htm", "new");
    Queue("pic.gif", "GIF89b", CRemoteFolder::FromText("images/"));
    session.MarkDelete({RowOf("gone.htm")});
    ASSERT_TRUE(fs::exists(kept));

    CSiteSession next{reporter, ui};
    next.SetPauseClock(clock);
    ASSERT_EQ(next.ApplySettings(Settings(kEmulatedPassword)), "");
    EXPECT_EQ(next.KeepQueueIn(kept), "");
    ASSERT_EQ(next.Uploads().size(), 2u);
    EXPECT_EQ(next.Uploads()[0].strFileName, "新 文件.htm");
    EXPECT_EQ(next.Uploads()[1].folder.Text(), "images/");
    EXPECT_TRUE(next.HasMarks());
    EXPECT_TRUE(next.HasUnfinishedWork());
    ASSERT_TRUE(next.StartExecute());
    ASSERT_TRUE(ui.ServeUntil([&] { return !next.IsBusy(); }));
    EXPECT_EQ(next.Uploads()[0].state, UploadState::Done) << next.Uploads()[0].strFailure;
    EXPECT_EQ(next.Uploads()[1].state, UploadState::Done) << next.Uploads()[1].strFailure;
    EXPECT_EQ(ReadFile(root / "新 文件.htm"), "new");
    EXPECT_FALSE(fs::exists(root / "gone.htm"));
    EXPECT_FALSE(next.HasUnfinishedWork());

    // Nothing left to do is nothing kept.
    CSiteSession third{reporter, ui};
    EXPECT_EQ(third.KeepQueueIn(kept), "");
    EXPECT_TRUE(third.Uploads().empty());
    EXPECT_FALSE(third.HasMarks());
}

// A mark taken off is kept off: the next session neither shows nor sends it.
TEST_P(SessionFixture, AMarkTakenOffIsNotBackInTheNextSession) {
    const std::string kept = (fs::path(temp.Path()) / "state" / "queue.txt").string();
    EXPECT_EQ(session.KeepQueueIn(kept), "");
    RunToEnd(session.StartRefresh());
    session.MarkDelete({RowOf("gone.htm"), RowOf("old.htm")});
    session.Unmark({RowOf("gone.htm")});

    CSiteSession next{reporter, ui};
    next.SetPauseClock(clock);
    ASSERT_EQ(next.ApplySettings(Settings(kEmulatedPassword)), "");
    EXPECT_EQ(next.KeepQueueIn(kept), "");
    ASSERT_TRUE(next.StartExecute());
    ASSERT_TRUE(ui.ServeUntil([&] { return !next.IsBusy(); }));
    EXPECT_TRUE(fs::exists(root / "gone.htm")) << "its mark was taken off";
    EXPECT_FALSE(fs::exists(root / "old.htm")) << "marks alone are sent on a login of this session";
    EXPECT_TRUE(Failures(next).empty()) << Failures(next).front();

    // With every mark off, nothing is left for the quit question or the next start.
    session.Unmark({RowOf("old.htm")});
    EXPECT_FALSE(session.HasUnfinishedWork());
    CSiteSession third{reporter, ui};
    EXPECT_EQ(third.KeepQueueIn(kept), "");
    EXPECT_FALSE(third.HasMarks());
}

TEST_P(SessionFixture, ADamagedKeptQueueIsPutAsideAndReported) {
    const fs::path kept = fs::path(temp.Path()) / "queue.txt";
    {
        CSiteSession first{reporter, ui};
        first.KeepQueueIn(kept.string());
        std::ofstream(local / "a.htm") << "a";
        first.QueueFiles({(local / "a.htm").string()}, CRemoteFolder());
    }
    std::string text = ReadFile(kept);
    ASSERT_NE(text.find("a.htm"), std::string::npos);
    text.resize(text.size() - 3); // cut short, as by a full disk
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << text;

    CSiteSession next{reporter, ui};
    const std::string why = next.KeepQueueIn(kept.string());
    EXPECT_NE(why.find(kept.string() + ".damaged"), std::string::npos) << why;
    EXPECT_EQ(ReadFile(kept.string() + ".damaged"), text) << "what it held is still there";
    EXPECT_TRUE(next.Uploads().empty());
    // The session goes on keeping its own queue.
    next.QueueFiles({(local / "a.htm").string()}, CRemoteFolder());
    CSiteSession third{reporter, ui};
    EXPECT_EQ(third.KeepQueueIn(kept.string()), "");
    EXPECT_EQ(third.Uploads().size(), 1u);

    // Damaged again: the first one put aside stays as it was.
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << "not a queue";
    CSiteSession fourth{reporter, ui};
    EXPECT_NE(fourth.KeepQueueIn(kept.string()).find(kept.string() + ".damaged-1"),
              std::string::npos);
    EXPECT_EQ(ReadFile(kept.string() + ".damaged"), text);
    EXPECT_EQ(ReadFile(kept.string() + ".damaged-1"), "not a queue");
}

} // namespace

// A posted call that throws ends its row as failed with its text; the run
// goes on with the next rows and ends, busy no more.
TEST_P(SessionFixture, AThrowInAPostedCallFailsThatRowAndTheRunEnds) {
    RunToEnd(session.StartRefresh());
    Queue("first.htm", "first");
    Queue("second.htm", "second");
    bool bThrown = false;
    ui.m_fnOnUploadChanged = [&](size_t row) {
        if (row == 0 && !bThrown) {
            bThrown = true;
            throw std::runtime_error("the window could not show it");
        }
    };
    RunToEnd(session.StartExecute());
    EXPECT_TRUE(bThrown);
    EXPECT_EQ(ui.m_nRunsEnded, 2);
    EXPECT_EQ(State(0), UploadState::Failed);
    EXPECT_NE(session.Uploads()[0].strFailure.find("the window could not show it"),
              std::string::npos)
        << session.Uploads()[0].strFailure;
    EXPECT_EQ(State(1), UploadState::Done) << session.Uploads()[1].strFailure;
    EXPECT_EQ(ReadFile(root / "second.htm"), "second");

    // A throw outside any row (the marks' look at the listing) ends the run, said so.
    ui.m_fnOnUploadChanged = nullptr;
    session.MarkDelete({RowOf("gone.htm")});
    ui.m_fnOnUploadChanged = [](size_t) { throw std::runtime_error("again"); };
    RunToEnd(session.StartRetryFailed());
    EXPECT_FALSE(session.IsBusy());
    EXPECT_EQ(ui.m_nRunsEnded, 3);
    ui.m_fnOnUploadChanged = nullptr;
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(0), UploadState::Done) << session.Uploads()[0].strFailure;
    EXPECT_EQ(ReadFile(root / "first.htm"), "first");
}

// The names Chinese users give, through every way a row goes out: the queue,
// Retry, keeping a folder up to date and the plan.
TEST_P(SessionFixture, ChineseNamedFilesGoOutThroughEveryRun) {
    session.SetUploadRecordPath((fs::path(temp.Path()) / "record.sqlite3").string());
    const fs::path site = local / "网站";
    fs::create_directories(site / "图片");
    fs::create_directories(root / "图片");
    const std::string page = "<html>首页</html>", big = RandomBytes(3 << 20, 7);
    std::ofstream(site / "首页.htm", std::ios::binary) << page;
    std::ofstream(site / "大文件.bin", std::ios::binary) << big;
    std::ofstream(site / "图片" / "图.gif", std::ios::binary) << "GIF89a 图";
    RunToEnd(session.StartRefresh());

    session.QueueFiles({(site / "首页.htm").string(), (site / "大文件.bin").string()},
                       CRemoteFolder());
    EXPECT_EQ(session.Uploads()[0].strFileName, "首页.htm");
    EXPECT_EQ(session.Uploads()[1].strFileName, "大文件.bin");
    RunToEnd(session.StartExecute());
    EXPECT_EQ(State(0), UploadState::Done) << session.Uploads()[0].strFailure;
    EXPECT_EQ(State(1), UploadState::Done) << session.Uploads()[1].strFailure;
    EXPECT_EQ(ReadFile(root / "首页.htm"), page);
    EXPECT_EQ(ReadFile(root / "大文件.bin"), big);

    // Retry: the service kept nothing the first time.
    service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
    session.QueueFiles({(site / "图片" / "图.gif").string()},
                       CRemoteFolder::FromText(Service("图片/")));
    RunToEnd(session.StartExecute());
    EXPECT_EQ(State(2), UploadState::Failed);
    service->ResetFaults();
    RunToEnd(session.StartRetryFailed());
    EXPECT_EQ(State(2), UploadState::Done) << session.Uploads()[2].strFailure;
    EXPECT_EQ(ReadFile(root / "图片" / "图.gif"), "GIF89a 图");

    // Keeping the folder up to date sends the changed files, each to its folder.
    session.KeptFolders().TurnOn(site.string(), CRemoteFolder());
    std::ofstream(site / "首页.htm", std::ios::binary) << "<html>新首页</html>";
    std::ofstream(site / "图片" / "图.gif", std::ios::binary) << "GIF89a 新图";
    session.KeptFileChanged((site / "首页.htm").string());
    session.KeptFileChanged((site / "图片" / "图.gif").string());
    // Each file goes once it has been quiet for its own second: on a slow
    // machine the two may go in two runs, so the ticks go on until both are there.
    ASSERT_TRUE(ui.ServeUntil([&] {
        if (!session.IsBusy())
            session.KeepUpToDateTick();
        return !session.IsBusy() && ReadFile(root / "首页.htm") == "<html>新首页</html>" &&
               ReadFile(root / "图片" / "图.gif") == "GIF89a 新图";
    }));
    EXPECT_EQ(session.TakeKeepFailure(), "");
    EXPECT_TRUE(session.KeptFolders().IsOn());
    EXPECT_EQ(ReadFile(root / "首页.htm"), "<html>新首页</html>");
    EXPECT_EQ(ReadFile(root / "图片" / "图.gif"), "GIF89a 新图");

    // The plan: what changed since is found and sent; the rest is the same.
    std::ofstream(site / "首页.htm", std::ios::binary) << "<html>第三版的首页</html>";
    CompareOptions options;
    options.strLocalRoot = site.string();
    RunToEnd(session.StartCompare(options));
    ASSERT_TRUE(ui.m_comparison && ui.m_comparison->bComplete);
    const SyncPlan plan = MakeSyncPlan(*ui.m_comparison, false);
    EXPECT_EQ(session.QueuePlan(plan).first, 1u);
    RunToEnd(session.StartExecute());
    for (size_t i = 0; i < session.Uploads().size(); ++i)
        EXPECT_EQ(State(i), UploadState::Done) << session.Uploads()[i].strFailure;
    EXPECT_EQ(ReadFile(root / "首页.htm"), "<html>第三版的首页</html>");
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages.front();
}

INSTANTIATE_TEST_SUITE_P(PageStyles, SessionFixture, kBothPageStyles, PageStyleTestName);

// Between its bytes going out and its folder's listing, a row awaits its
// proof: it never reads as unknown on the way to done, and a listing that
// cannot be taken leaves it unknown once the run is over.
TEST_P(SessionFixture, ASentUploadAwaitsItsProofUntilTheListingSettlesIt) {
    RunToEnd(session.StartRefresh());
    Queue("proof.htm", "proof");
    std::vector<std::string> seen;
    ui.m_fnOnUploadChanged = [&](size_t row) {
        const UploadItem& item = session.Uploads()[row];
        const std::string state = item.bAwaitingProof                  ? "awaiting"
                                  : item.state == UploadState::Unknown ? "unknown"
                                  : item.state == UploadState::Done    ? "done"
                                  : item.state == UploadState::Sending ? "sending"
                                                                       : "other";
        if (seen.empty() || seen.back() != state)
            seen.push_back(state);
    };
    RunToEnd(session.StartExecute());
    EXPECT_EQ(seen, (std::vector<std::string>{"sending", "awaiting", "done"}));

    seen.clear();
    Queue("unproven.htm", "unproven");
    service->SetFault(EmulatorExchange::List, EmulatorFault::ErrorStatus);
    RunToEnd(session.StartExecute());
    service->ResetFaults();
    EXPECT_EQ(State(1), UploadState::Unknown);
    EXPECT_FALSE(session.Uploads()[1].bAwaitingProof);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "unknown");
}

// A download reads the chosen files and folders into the local folder by the
// mirror's rules: the bytes whole, the user's differing file kept and said so,
// nothing written through a link out of the folder, every file logged.
TEST_P(SessionFixture, DownloadSavesTheChosenFilesAndKeepsWhatIsTheUsers) {
    StoredSettings settings = Settings(kEmulatedPassword);
    settings.strPublicSiteAddress = "http://" + service->HostPort();
    ASSERT_EQ(session.ApplySettings(settings), "");
    session.SetMirrorRecordPath((fs::path(temp.Path()) / "mirror.sqlite3").string());
    const std::string binary = RandomBytes(300000, 11);
    std::ofstream(root / "会议 纪要.bin", std::ios::binary) << binary;
    std::ofstream(root / "images" / "logo.gif") << "GIF89a logo";
    std::ofstream(local / "说明.txt") << "my own notes";
    const fs::path outside = fs::path(temp.Path()) / "outside";
    fs::create_directories(outside);
    std::error_code linkError;
    fs::create_directory_symlink(outside, local / "images", linkError);
    RunToEnd(session.StartRefresh());

    std::map<std::string, std::string> inHand; // file -> the file in hand as it was logged
    ui.m_fnOnLog = [&] {
        const LogEntry& entry = session.Log().Entries().back();
        if (entry.kind == LogKind::Download)
            inHand[entry.strFile] = session.DownloadInHand();
    };
    RunToEnd(session.StartDownload(
        {Service("/会议 纪要.bin"), Service("/文档/"), Service("/说明.txt"), "/images/"},
        local.string()));
    EXPECT_EQ(ReadFile(local / "会议 纪要.bin"), binary);
    EXPECT_EQ(ReadFile(local / "文档" / "说明.txt"), "docs notes");
    EXPECT_EQ(ReadFile(local / "文档" / "计划.txt"), "plan");
    EXPECT_EQ(ReadFile(local / "说明.txt"), "my own notes");
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
    EXPECT_TRUE(reporter.m_arrMessages.empty());
    EXPECT_TRUE(session.Listing().folder.IsRoot());
    EXPECT_EQ(Names().size(), 8u) << "the listing stays as it was";
    EXPECT_EQ(session.DownloadInHand(), "");
    EXPECT_EQ(session.LastRunSummary().nKept, linkError ? 1u : 2u);
    EXPECT_EQ(session.LastRunSummary().nFailures, 0u);

    std::map<std::string, LogEntry> logged;
    for (const LogEntry& entry : session.Log().Entries())
        if (entry.kind == LogKind::Download)
            logged[entry.strFile] = entry;
    const std::map<std::string, LogOutcome> expected = {
        {"会议 纪要.bin", LogOutcome::Done},
        {"文档/说明.txt", LogOutcome::Done},
        {"文档/计划.txt", LogOutcome::Done},
        {"说明.txt", LogOutcome::Kept},
        {"images/logo.gif", linkError ? LogOutcome::Done : LogOutcome::Kept},
    };
    ASSERT_EQ(logged.size(), expected.size());
    for (const auto& [file, outcome] : expected) {
        ASSERT_TRUE(logged.count(file)) << file;
        EXPECT_EQ(logged[file].outcome, outcome) << file;
        EXPECT_EQ(inHand[file], file) << "the status names the file in hand";
        EXPECT_FALSE(LogWhat(logged[file]).empty()) << file;
    }
    EXPECT_NE(LogCause(logged["说明.txt"]).find("不同"), std::string::npos);
    if (!linkError) {
        EXPECT_NE(LogCause(logged["images/logo.gif"]).find("images"), std::string::npos);
    }

    // Again: what it saved is the same now, and the user's file is still kept.
    logged.clear();
    const size_t before = session.Log().Entries().size();
    RunToEnd(session.StartDownload({Service("/文档/"), Service("/说明.txt")}, local.string()));
    const auto& entries = session.Log().Entries();
    std::vector<std::string> again;
    for (size_t i = before; i < entries.size(); ++i)
        again.push_back(entries[i].strFile + " " +
                        (entries[i].outcome == LogOutcome::Same   ? "same"
                         : entries[i].outcome == LogOutcome::Kept ? "kept"
                                                                  : LogWhat(entries[i])));
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, (std::vector<std::string>{"文档/计划.txt same", "文档/说明.txt same",
                                               "说明.txt kept"}));
    EXPECT_EQ(ReadFile(local / "说明.txt"), "my own notes");
}

// The user's differing files are asked about one by one and each answer is
// done: Replace writes the site's bytes over it, Keep both saves them beside it
// under a free name (past the user's own "(2)"), Skip keeps it, and an answer
// for the rest is not asked again. Each file is logged and shown as a download
// row, which no run sends and the queue's file never keeps.
TEST_P(SessionFixture, ADownloadDoesWhatEachAnswerAboutADifferingFileSays) {
    StoredSettings settings = Settings(kEmulatedPassword);
    settings.strPublicSiteAddress = "http://" + service->HostPort();
    ASSERT_EQ(session.ApplySettings(settings), "");
    session.SetMirrorRecordPath((fs::path(temp.Path()) / "mirror.sqlite3").string());
    const fs::path keptQueue = fs::path(temp.Path()) / "queue.txt";
    ASSERT_EQ(session.KeepQueueIn(keptQueue.string()), "");
    const std::string binary = RandomBytes(200000, 21);
    std::ofstream(root / "会议 纪要.bin", std::ios::binary) << binary;
    std::ofstream(local / "会议 纪要.bin") << "mine bin";
    std::ofstream(local / "说明.txt") << "my notes";
    std::ofstream(local / "说明 (2).txt") << "an older copy";
    std::ofstream(local / "old.htm") << "mine old";
    fs::create_directories(local / "文档");
    std::ofstream(local / "文档" / "说明.txt") << "mine docs";
    std::ofstream(local / "文档" / "计划.txt") << "mine plan";
    RunToEnd(session.StartRefresh());

    const std::map<std::string, DifferingFileChoice> answers = {
        {"会议 纪要.bin", DifferingFileChoice::Replace},
        {"说明.txt", DifferingFileChoice::KeepBoth},
        {"old.htm", DifferingFileChoice::Keep},
    };
    std::map<std::string, uint64_t> asked;
    ui.m_fnAsk = [&](const DifferingFileQuestion& question) {
        asked[question.strRelative] = question.nSiteBytes;
        EXPECT_EQ(fs::u8path(question.strLocalPath), local / fs::u8path(question.strRelative));
        DifferingFileAnswer answer;
        answer.choice = answers.count(question.strRelative) ? answers.at(question.strRelative)
                                                            : DifferingFileChoice::Keep;
        return answer;
    };
    RunToEnd(session.StartDownload({Service("/会议 纪要.bin"), Service("/说明.txt"), "/old.htm",
                                    "/pic.gif", Service("/没有.htm")},
                                   local.string()));
    EXPECT_EQ(asked, (std::map<std::string, uint64_t>{
                         {"old.htm", 3}, {"会议 纪要.bin", 200000}, {"说明.txt", 10}}));
    EXPECT_TRUE(ReadFile(local / "会议 纪要.bin") == binary) << "not byte-exact";
    EXPECT_EQ(ReadFile(local / "说明.txt"), "my notes");
    EXPECT_EQ(ReadFile(local / "说明 (2).txt"), "an older copy");
    EXPECT_EQ(ReadFile(local / "说明 (3).txt"), "root notes");
    EXPECT_EQ(ReadFile(local / "old.htm"), "mine old");
    EXPECT_EQ(ReadFile(local / "pic.gif"), "GIF89a");
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"local", "mirror.sqlite3", "site"}))
        << "nothing beside the folder, and no queue file kept";

    // The rows: one per file, with its outcome; the log says the same, with the answer.
    std::map<std::string, DownloadOutcome> rows;
    for (const UploadItem& item : session.Uploads()) {
        ASSERT_TRUE(item.download) << item.strFileName;
        rows[item.strFileName] = *item.download;
    }
    EXPECT_EQ(rows, (std::map<std::string, DownloadOutcome>{
                        {"old.htm", DownloadOutcome::Skipped},
                        {"pic.gif", DownloadOutcome::Downloaded},
                        {"会议 纪要.bin", DownloadOutcome::Replaced},
                        {"没有.htm", DownloadOutcome::Failed},
                        {"说明.txt", DownloadOutcome::KeptBoth},
                    }));
    for (const UploadItem& item : session.Uploads()) {
        if (item.strFileName == "会议 纪要.bin") {
            EXPECT_EQ(item.nBytesSent, 200000);
        } else if (item.strFileName == "没有.htm") {
            EXPECT_FALSE(item.strFailure.empty()) << "a failed row says why";
        }
    }
    std::map<std::string, std::string> logged;
    for (const LogEntry& entry : session.Log().Entries())
        if (entry.kind == LogKind::Download)
            logged[entry.strFile] = LogWhat(entry) + "|" + LogCause(entry);
    EXPECT_NE(logged["说明.txt"].find("说明 (3).txt"), std::string::npos) << logged["说明.txt"];
    EXPECT_NE(logged["会议 纪要.bin"].find("替换"), std::string::npos) << logged["会议 纪要.bin"];
    EXPECT_NE(logged["old.htm"].find("跳过"), std::string::npos) << logged["old.htm"];
    EXPECT_EQ(session.LastRunSummary().nKept, 1u);

    // Download rows are no work: Execute and Retry send none of them.
    EXPECT_FALSE(session.HasUnfinishedWork());
    EXPECT_FALSE(session.HasFailedUploads());
    service->ClearRequests();
    RunToEnd(session.StartExecute());
    const std::vector<std::string> actions = Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "upload"), 0);
    EXPECT_FALSE(fs::exists(keptQueue));

    // "For the rest": the first answer holds for the folder's other file.
    asked.clear();
    ui.m_fnAsk = [&](const DifferingFileQuestion& question) {
        asked[question.strRelative] = question.nSiteBytes;
        return DifferingFileAnswer{DifferingFileChoice::Replace, true};
    };
    RunToEnd(session.StartDownload({Service("/文档/")}, local.string()));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ReadFile(local / "文档" / "说明.txt"), "docs notes");
    EXPECT_EQ(ReadFile(local / "文档" / "计划.txt"), "plan");
}

// A public address that hangs up is told once for a download, its other files
// in one line; the next download tries the address again.
TEST_P(SessionFixture, ADownloadSaysAFailedPublicAddressOncePerRun) {
    CScriptedServer closing([](CServerConnection& c) {
        c.ReadRequest();
        c.Close();
    });
    StoredSettings settings = Settings(kEmulatedPassword);
    settings.strPublicSiteAddress = "http://127.0.0.1:" + std::to_string(closing.Port());
    ASSERT_EQ(session.ApplySettings(settings), "");
    session.SetMirrorRecordPath((fs::path(temp.Path()) / "mirror.sqlite3").string());
    const std::vector<std::string> files = {"/index.htm", "/old.htm", "/gone.htm", "/pic.gif",
                                            Service("/说明.txt")};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const size_t before = session.Log().Entries().size();
        RunToEnd(session.StartDownload(files, local.string()));
        EXPECT_EQ(closing.Accepted(), run) << "one try for each run";
        int nDownloadRows = 0, nAddress = 0, nNotRead = 0;
        const auto& entries = session.Log().Entries();
        for (size_t i = before; i < entries.size(); ++i) {
            const std::string text = LogWhat(entries[i]) + "：" + LogCause(entries[i]);
            nDownloadRows += entries[i].kind == LogKind::Download;
            nAddress += text.find(settings.strPublicSiteAddress) != std::string::npos;
            nNotRead += text.find(CPublicReadRun::NotReadLine(4)) != std::string::npos;
        }
        EXPECT_EQ(nDownloadRows, 1);
        EXPECT_EQ(nAddress, 1);
        EXPECT_EQ(nNotRead, 1);
        EXPECT_GE(session.LastRunSummary().nFailures, 1u);
        EXPECT_TRUE(fs::is_empty(local));
    }
}
