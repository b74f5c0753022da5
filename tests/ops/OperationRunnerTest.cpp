// The three runs against the local emulation of the service, with a host that
// stands in for the window's lists.
#include "ops/OperationRunner.h"
#include "site/SiteManager.h"
#include "tests/support/EmulatedService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives COperationRunner through its Refresh, ListFolder and Execute runs against an emulated
// service that serves a temporary folder, then checks the files on disk, the requests and the
// reported errors. The runner's worker reads rows and folder from the list host and writes row
// states back into it, so the host's row calls and the reporter take a lock. At the end of a run
// PostListReady fulfils a promise; the test waits for it, joins, and may then look at host and
// site directly. Marks are read from the host, so a test must copy the site's listing there before
// it sets them.
class CRecordingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrMessages.push_back(message);
    }
    // Returns a copy made under the lock, so the caller can walk the messages while the worker may
    // still add one.
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrMessages;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_arrMessages;
};

// The lists of the window, as plain rows; the worker calls in from its thread.
class CListHost : public IRunHost {
public:
    // The status is empty while the row waits, "progress" once started and kDoneStatus at the end.
    // GetQueueRow tells the worker just whether it is done, so a row left at "progress" by a
    // failure is taken up again by the next Execute.
    struct Queued {
        std::string path, folder, status;
    };

    QueueRow GetQueueRow(int row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An index outside the list gives an empty row instead of an error; the host has no call
        // that tells the number of rows.
        if (row < 0 || row >= static_cast<int>(queue.size()))
            return {};
        return {true, queue[row].path, queue[row].folder, queue[row].status == kDoneStatus};
    }
    void StartRowProgress(int row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // at() throws for a row that does not exist, unlike GetQueueRow, so progress may be
        // reported just for rows that are there.
        queue.at(row).status = "progress";
    }
    void SetRowDone(int row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        queue.at(row).status = kDoneStatus;
    }
    std::string GetSelectedFolder() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return folder;
    }
    RemoteRow GetRemoteRow(int row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (row < 0 || row >= static_cast<int>(remote.size()))
            return {};
        // The pair is a name and its mark: empty for none, kDeleteMark for a deletion, or a target
        // such as "/images/new.htm" for a rename.
        return {true, remote[row].first, remote[row].second};
    }
    // May come once per run: a second set_value on the same promise throws, so WaitForListReady
    // has to put a new one in place before the next run starts.
    void PostListReady() override { m_ready.set_value(); }

    // Waits for the run's end message and makes the host ready for the next run.
    bool WaitForListReady(std::chrono::seconds limit = 60s) {
        // A promise gives out its future once, hence the replacement below. A value set before
        // this call is kept, so a run that has already ended is seen at once.
        bool ready = m_ready.get_future().wait_for(limit) == std::future_status::ready;
        m_ready = std::promise<void>();
        return ready;
    }

    std::mutex m_mutex;
    std::vector<Queued> queue;
    std::vector<std::pair<std::string, std::string>> remote;
    // The root is written "Root"; other folders carry a trailing slash, as in "images/".
    std::string folder = "Root";

private:
    std::promise<void> m_ready;
};

// Members are destroyed in reverse order, so the runner goes before the host and the site it was
// built on, and the site before its reporter.
struct RunnerFixture : ::testing::Test {
    fs::path root, local;
    std::unique_ptr<CServiceEmulator> service;
    CRecordingReporter reporter;
    CSiteManager site{reporter};
    CListHost host;
    COperationRunner runner{site, host};

    void SetUp() override {
        // Process id and test name together keep tests that run side by side in separate folders.
        fs::path base = fs::temp_directory_path() /
                        ("sitedock-runner-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        root = base / "site";
        local = base / "local";
        fs::create_directories(root / "images");
        fs::create_directories(local);
        // Each temporary stream is closed at the end of its statement, so the contents are written
        // out before the service starts.
        std::ofstream(root / "index.htm") << "<html>home</html>";
        std::ofstream(root / "old.htm") << "old";
        std::ofstream(root / "gone.htm") << "gone";
        std::ofstream(root / "pic.gif") << "GIF89a";
        // The address comes from the running emulator, so it has to be started before the site is
        // pointed at it.
        service = StartEmulatedService(root);
        site.SetMemberHost(service->HostPort());
        site.m_socket.SetAccount(kEmulatedUser, kEmulatedPassword);
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while its run is still going; joining first lets that
        // run finish before the service and the files go away.
        runner.Join();
        service->Stop();
        // root is base/site, so its parent takes the local files away as well.
        fs::remove_all(root.parent_path());
    }

    // Joins after the end message, so the test can read site and host without the lock. An ASSERT
    // that fails here leaves this helper, not the test that called it.
    void Run(COperationRunner::Run run) {
        ASSERT_TRUE(runner.Start(run));
        ASSERT_TRUE(host.WaitForListReady());
        runner.Join();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const RemoteEntry& e : site.m_arrEntries)
            names.push_back(e.strName);
        return names;
    }
    void ShowListing() { // what the window does with the end message
        // Building the rows anew also drops earlier marks, so a test sets its marks after this
        // call.
        host.remote.clear();
        for (const RemoteEntry& e : site.m_arrEntries)
            host.remote.emplace_back(e.strName, "");
    }
    // Appends to the host's list without the lock, so call it while no run is going. The path is
    // returned for tests that remove the file or look for it in a message.
    std::string Queue(const std::string& name, const std::string& bytes,
                      const std::string& folder = "Root") {
        fs::path path = local / name;
        std::ofstream(path, std::ios::binary) << bytes;
        host.queue.push_back({path.string(), folder, ""});
        return path.string();
    }
    // Reduces the request log to one word per request, in order of arrival. A site manager page
    // without an action counts as a listing; requests that fit no branch, such as the login, are
    // left out.
    std::vector<std::string> Actions() const {
        std::vector<std::string> actions;
        for (const EmulatorRequest& r : service->Requests()) {
            std::string q = r.Query();
            size_t at = q.find("action=");
            if (r.Path() == "/Members/processUpload.jsp")
                actions.push_back("upload");
            else if (at != std::string::npos)
                actions.push_back(q.substr(at + 7, q.find('&', at) - at - 7));
            else if (r.Path() == "/MembersA/siteManager.jsp")
                actions.push_back("list");
        }
        return actions;
    }
};

TEST_F(RunnerFixture, RefreshLogsInAndListsTheRootThenAFolderListsThatFolder) {
    Run(COperationRunner::Run::Refresh);
    // Folders come first, then files, each group in name order.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"images", "gone.htm", "index.htm", "old.htm", "pic.gif"}));
    EXPECT_EQ(site.GetFolders(), std::vector<std::string>{"images/"});
    std::ofstream(root / "images" / "a.gif") << "GIF";
    host.folder = "images/";
    Run(COperationRunner::Run::ListFolder);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.gif"});
    EXPECT_TRUE(reporter.Messages().empty());
}

TEST_F(RunnerFixture, ExecuteUploadsEveryWaitingRowThenMarksThenListsAgain) {
    Run(COperationRunner::Run::Refresh);
    ShowListing();
    // An empty file, a single byte, and 3 << 20 = 3,145,728 bytes.
    const std::string a = RandomBytes(0, 1), b = RandomBytes(1, 2), c = RandomBytes(3 << 20, 3);
    Queue("a.bin", a);
    std::string missing = Queue("b.bin", b);
    Queue("c.bin", c, "images/");
    fs::remove(missing); // gone by the time its turn comes
    for (auto& [name, mark] : host.remote) {
        if (name == "gone.htm" || name == "pic.gif")
            mark = kDeleteMark;
        if (name == "old.htm")
            mark = "/images/new.htm";
    }
    service->ClearRequests();
    Run(COperationRunner::Run::Execute);

    EXPECT_EQ(host.queue[0].status, kDoneStatus);
    // The row whose file vanished stays undone while the row after it is uploaded, so one failure
    // does not end the run.
    EXPECT_NE(host.queue[1].status, kDoneStatus);
    EXPECT_EQ(host.queue[2].status, kDoneStatus);
    EXPECT_EQ(ReadFile(root / "a.bin"), a);
    EXPECT_EQ(ReadFile(root / "images" / "c.bin"), c);
    EXPECT_FALSE(fs::exists(root / "b.bin"));
    ASSERT_EQ(reporter.Messages().size(), 1u);
    EXPECT_NE(reporter.Messages()[0].find(missing), std::string::npos);
    // Marks in row order (gone, old, pic), after every upload, then one listing.
    EXPECT_EQ(Actions(),
              (std::vector<std::string>{"upload", "upload", "delete", "rename", "delete", "list"}));
    EXPECT_FALSE(fs::exists(root / "gone.htm"));
    EXPECT_FALSE(fs::exists(root / "pic.gif"));
    EXPECT_EQ(ReadFile(root / "images" / "new.htm"), "old");

    // The next run uploads the undone row only (now that its file is back).
    std::ofstream(missing, std::ios::binary) << b;
    // Without this the host would still hold the marks of the first Execute, and the deletes and
    // the rename would be sent again.
    ShowListing();
    service->ClearRequests();
    Run(COperationRunner::Run::Execute);
    EXPECT_EQ(host.queue[1].status, kDoneStatus);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"upload", "list"}));
    EXPECT_EQ(ReadFile(root / "b.bin"), b);
}

TEST_F(RunnerFixture, AbortDuringASlowUploadFailsThatRowOnly) {
    Run(COperationRunner::Run::Refresh);
    ShowListing();
    const std::string first = RandomBytes(32 << 20, 4);
    Queue("first.bin", first);
    Queue("second.bin", RandomBytes(1000, 5));
    Queue("third.bin", RandomBytes(1000, 6));
    // At 256 KiB a second, 32 MiB would take about 128 seconds, so the upload is still far from
    // its end when Abort is called.
    service->SetUploadBytesPerSecond(256 * 1024);
    ASSERT_TRUE(runner.Start(COperationRunner::Run::Execute));
    // Abort once the first upload is under way.
    for (int i = 0; i < 500 && site.m_progress.nBytesSent.load() < 65536; ++i)
        std::this_thread::sleep_for(10ms);
    // Lifting the limit before the abort lets the two short rows go through at full speed.
    service->SetUploadBytesPerSecond(0);
    runner.Abort();
    ASSERT_TRUE(host.WaitForListReady());
    runner.Join();
    EXPECT_NE(host.queue[0].status, kDoneStatus);
    EXPECT_EQ(host.queue[1].status, kDoneStatus);
    EXPECT_EQ(host.queue[2].status, kDoneStatus);
    // What the kernel had already taken may still arrive whole; never a part of it.
    if (fs::exists(root / "first.bin")) {
        EXPECT_EQ(ReadFile(root / "first.bin"), first);
    }
    ASSERT_EQ(reporter.Messages().size(), 1u);
    EXPECT_NE(reporter.Messages()[0].find("first.bin"), std::string::npos);
}

TEST_F(RunnerFixture, FailedLoginSkipsTheListingAndStillEnds) {
    Run(COperationRunner::Run::Refresh);
    auto before = Names();
    site.m_socket.SetAccount("ann", "wrong");
    service->ClearRequests();
    Run(COperationRunner::Run::Refresh);
    // Actions leaves out logins, so an empty list means that nothing was requested after the login
    // failed.
    EXPECT_EQ(Actions(), std::vector<std::string>{});
    EXPECT_EQ(Names(), before); // the window rebuilds from the previous listing
    EXPECT_EQ(reporter.Messages().size(), 1u);
}

} // namespace

namespace {

TEST_F(RunnerFixture, StopEndsTheRunAfterTheOperationInHand) {
    Run(COperationRunner::Run::Refresh);
    ShowListing();
    Queue("first.bin", RandomBytes(4 << 20, 7));
    Queue("second.bin", RandomBytes(10, 8));
    service->SetUploadBytesPerSecond(256 * 1024);
    service->ClearRequests();
    ASSERT_TRUE(runner.Start(COperationRunner::Run::Execute));
    // Polls for up to 5 seconds (500 steps of 10 ms) until 65,536 bytes are out, so that Stop
    // lands in the middle of the first upload.
    for (int i = 0; i < 500 && site.m_progress.nBytesSent.load() < 65536; ++i)
        std::this_thread::sleep_for(10ms);
    runner.Stop();
    // Sending all 4 MiB at 256 KiB a second takes about 16 seconds, well inside the 60 allowed
    // here.
    ASSERT_TRUE(host.WaitForListReady());
    runner.Join();
    service->SetUploadBytesPerSecond(0);
    // Stop drops the second row and the closing listing too, whereas Abort cuts one request and
    // lets the run go on.
    EXPECT_EQ(Actions(), std::vector<std::string>{"upload"});
    EXPECT_NE(host.queue[1].status, kDoneStatus);
}

} // namespace
