// Reading the site back into a folder, and the run's progress as a whole.
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncPlan.h"
#include "ops/sync/UploadRecord.h"
#include "tests/ops/sync/MirrorFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace {

// Names first, then each file's bytes, without printing whole files.
void ExpectSameTree(const fs::path& copy, const fs::path& original) {
    const auto a = Tree(copy), b = Tree(original);
    std::vector<std::string> namesA, namesB;
    for (const auto& [name, bytes] : a)
        namesA.push_back(name);
    for (const auto& [name, bytes] : b)
        namesB.push_back(name);
    // This has to be an ASSERT: the loop below looks up each name of the original in the copy with
    // `at`, which throws when the name is absent.
    ASSERT_EQ(namesA, namesB);
    for (const auto& [name, bytes] : b)
        EXPECT_TRUE(a.at(name) == bytes) << name << " differs";
}

} // namespace

TEST_P(MirrorTest, ASecondMirrorFindsEveryFileIdentical) {
    PutFile(Site() / "index.htm", "<html>home</html>");
    PutFile(Site() / "img/logo.gif", "GIF89a-logo");
    PutFile(Site() / "a/b/deep.txt", "deep");
    PutFile(Site() / "文档/说明.txt", "说明");
    fs::create_directories(Site() / "empty");
    LogIn();

    MirrorOutcome first = Mirror();
    EXPECT_TRUE(first.bComplete) << Reported();
    EXPECT_EQ(first.nWritten, 4);
    EXPECT_EQ(first.nFailed, 0);
    ExpectSameTree(Dest(), Site());

    const auto written = fs::last_write_time(Dest() / "index.htm");
    MirrorOutcome second = Mirror();
    EXPECT_EQ(second.nWritten, 0);
    EXPECT_EQ(second.nIdentical, 4);
    EXPECT_EQ(fs::last_write_time(Dest() / "index.htm"), written);

    // A changed file is replaced.
    PutFile(Site() / "img/logo.gif", "GIF89a-logo-2");
    MirrorOutcome third = Mirror();
    EXPECT_EQ(third.nWritten, 1);
    EXPECT_EQ(third.nIdentical, 3);
    EXPECT_EQ(ReadFile(Dest() / "img/logo.gif"), "GIF89a-logo-2");
}

TEST_P(MirrorTest, AFailedReadLeavesTheOldCopyWhole) {
    PutFile(Site() / "a.htm", "first");
    PutFile(Site() / "b.htm", "version two");
    PutFile(Dest() / "b.htm", "version one");
    LogIn();
    // Files are read in listing order: once a.htm is in, the read of b.htm is dropped.
    struct CDropper : IMirrorObserver {
        CServiceEmulator* service = nullptr;
        void FileMirrored(const std::string& relative, MirrorStep) override {
            if (relative == "a.htm")
                service->DropNextRequests(1);
        }
    } dropper;
    dropper.service = m_service.get();
    MirrorOutcome outcome = Mirror({}, &dropper);
    EXPECT_TRUE(outcome.bComplete);
    EXPECT_EQ(outcome.nWritten, 1);
    EXPECT_EQ(outcome.nFailed, 1);
    EXPECT_EQ(ReadFile(Dest() / "b.htm"), "version one");
    EXPECT_EQ(Tree(Dest()).size(), 2u) << "no partial file left behind";
}

// Binary bytes come back whole: the transport keeps zero bytes in a body.
TEST_P(MirrorTest, BinaryFilesComeBackByteForByte) {
    PutFile(Site() / "bin/random.dat", RandomBytes(100000, 7));
    PutFile(Site() / "zeros.bin", std::string(5000, '\0'));
    LogIn();
    MirrorOutcome outcome = Mirror();
    EXPECT_EQ(outcome.nFailed, 0) << (outcome.arrMessages.empty() ? "" : outcome.arrMessages[0]);
    ExpectSameTree(Dest(), Site());
}

TEST(RunProgressTest, BytesOfTheWholeRunWithSpeedAndTimeLeft) {
    using namespace std::chrono_literals;
    CRunProgress progress;
    UploadProgressTarget upload;
    const auto t0 = CRunProgress::Clock::time_point{} + 100s;
    progress.Begin(1000);
    RunProgressSnapshot start = progress.Read(t0);
    EXPECT_EQ(start.nBytesDone, 0);
    EXPECT_FALSE(start.nSecondsLeft.has_value()) << "unknown before anything moved";

    progress.FileStarted(upload, 600, t0);
    upload.nBytesSent = 300;
    RunProgressSnapshot half = progress.Read(t0 + 1s);
    EXPECT_EQ(half.nBytesDone, 300);
    EXPECT_EQ(half.nPercent, 30);
    EXPECT_DOUBLE_EQ(half.dBytesPerSecond, 300);
    EXPECT_EQ(half.nSecondsLeft, 3); // 700 bytes at 300 a second, rounded up

    upload.nBytesSent = 750; // the form around the file passes the file's size
    EXPECT_EQ(progress.Read(t0 + 2s).nBytesDone, 600);
    progress.FileEnded(true, t0 + 2s);
    upload.nBytesSent = 0;
    progress.FileStarted(upload, 400, t0 + 2s);
    upload.nBytesSent = 400;
    RunProgressSnapshot end = progress.Read(t0 + 4s);
    EXPECT_EQ(end.nBytesDone, 1000);
    EXPECT_EQ(end.nPercent, 100);
    EXPECT_EQ(end.nSecondsLeft, 0);

    progress.Begin(0);
    EXPECT_EQ(progress.Read(t0).nPercent, 100) << "an empty run is complete";
}

// Files that did not go out (each waited a time-out, say) leave the run's work
// but not its speed: the next file's speed is its own, not near nothing.
TEST(RunProgressTest, FailedFilesLeaveTheSpeedAlone) {
    using namespace std::chrono_literals;
    CRunProgress progress;
    UploadProgressTarget upload;
    const auto t0 = CRunProgress::Clock::time_point{} + 100s;
    progress.Begin(5 * 10 + 100000);
    auto at = t0;
    for (int i = 0; i < 5; ++i) {
        progress.FileStarted(upload, 10, at);
        upload.nBytesSent = 1; // a little of the form before the refusal
        at += 30s;
        progress.FileEnded(false, at);
        upload.nBytesSent = 0;
    }
    EXPECT_FALSE(progress.Read(at).nSecondsLeft.has_value());
    progress.FileStarted(upload, 100000, at);
    upload.nBytesSent = 1000;
    const RunProgressSnapshot snapshot = progress.Read(at + 1s);
    EXPECT_DOUBLE_EQ(snapshot.dBytesPerSecond, 1000);
    EXPECT_EQ(snapshot.nBytesDone, 50 + 1000);
    EXPECT_EQ(snapshot.nSecondsLeft, 99);
}

// A page that names a file outside the folder must not make the mirror write there.
TEST(MirrorNamesTest, ANameThatWouldLeaveTheFolderIsRefusedUnread) {
    // A listing page as the site client knows one: the delete script and the upload form.
    const std::string page =
        "<script>function delfunc(filename) { document.location = "
        "'/MembersA/siteManager.jsp?token=t&section=file&action=delete&path=' + "
        "folder + '&filename=' + filename + '&next=refresh'; }</script>"
        "<form method=\"post\" action=\"/Members/processUpload.jsp?token=t\"></form>"
        "<table><tr><td><input type=\"checkbox\" name=\"f\" value = \"../evil.txt\"></td>"
        "<td align=\"right\">5</td></tr></table>";
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page;
    CScriptedServer server([&](CServerConnection& c) {
        c.ReadRequest();
        c.Write(reply);
        c.Close();
    });
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.m_strSiteManagerUrl = server.Url("/MembersA/siteManager.jsp?token=t");
    const fs::path base =
        fs::temp_directory_path() / ("sitedock-mirror-names-" + std::to_string(::getpid()));
    fs::remove_all(base);
    CMirrorRecord record;
    MirrorOutcome outcome =
        MirrorSite(site, {server.Url(""), "ann"}, (base / "dest").string(), record);
    EXPECT_TRUE(outcome.bComplete);
    EXPECT_EQ(outcome.nFailed, 1);
    EXPECT_EQ(server.Accepted(), 1) << "only the listing; the name is never read";
    EXPECT_FALSE(fs::exists(base / "evil.txt"));
    fs::remove_all(base);
}

// A page that names a file twice, or a name holding NUL: the file counts once,
// and the odd name is shown whole, escaped, with the reason after it.
TEST(MirrorNamesTest, ARepeatedRowIsOneFileAndANulInANameIsShownEscaped) {
    const std::string page =
        "<script>function delfunc(filename) { document.location = "
        "'/MembersA/siteManager.jsp?token=t&section=file&action=delete&path=' + "
        "folder + '&filename=' + filename + '&next=refresh'; }</script>"
        "<form method=\"post\" action=\"/Members/processUpload.jsp?token=t\"></form>"
        "<table><tr><td><input type=\"checkbox\" name=\"f\" value = \"gone.htm\"></td>"
        "<td align=\"right\">5</td></tr>"
        "<tr><td><input type=\"checkbox\" name=\"f\" value = \"gone.htm\"></td>"
        "<td align=\"right\">5</td></tr>"
        "<tr><td><input type=\"checkbox\" name=\"f\" value = \"a" +
        std::string(1, '\0') +
        "b.htm\"></td>"
        "<td align=\"right\">5</td></tr></table>";
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page;
    CScriptedServer server([&](CServerConnection& c) {
        c.ReadRequest();
        c.Write(reply);
        c.Close();
    });
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.m_strSiteManagerUrl = server.Url("/MembersA/siteManager.jsp?token=t");
    CTempFolder local("sitedock 本地 names");
    PutFile(fs::u8path(local.Path()) / "keep.htm", "k");
    CUploadRecord uploads;
    CompareOptions options;
    options.strLocalRoot = local.Path();
    const FolderComparison comparison = CompareFolder(site, uploads, options);
    ASSERT_TRUE(comparison.bComplete);
    std::map<std::string, bool> remoteOnly; // shown name -> deletable
    for (const CompareItem& item : comparison.arrItems)
        if (item.kind == CompareKind::RemoteOnly)
            remoteOnly[item.strRelative] = item.bDeletable;
    EXPECT_EQ(remoteOnly,
              (std::map<std::string, bool>{{"gone.htm", true}, {"a\\x00b.htm", false}}));
    EXPECT_EQ(comparison.mapListedFiles.at("Root"), 2);
    EXPECT_EQ(MakeSyncPlan(comparison, true).Selected().nDeletes, 1);

    CMirrorRecord record;
    CTempFolder dest("sitedock 镜像 names");
    const MirrorOutcome outcome =
        MirrorSite(site, {server.Url(""), "ann"}, dest.Path() + "/site", record);
    ASSERT_EQ(outcome.arrMessages.size(), 2u);
    EXPECT_EQ(outcome.arrMessages[1].find("a\\x00b.htm："), 0u) << outcome.arrMessages[1];
    EXPECT_EQ(std::string(outcome.arrMessages[1].c_str()), outcome.arrMessages[1]);
}

INSTANTIATE_TEST_SUITE_P(PageStyles, MirrorTest, kBothPageStyles, PageStyleTestName);
