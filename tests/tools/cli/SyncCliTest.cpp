// sitedock-cli sync and mirror end to end: the real binary, with a throwaway
// home, config and state, against the emulation running in this test process.
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test runs once for each page style, with its own folder and emulator. Within one test the
// runs of the client share m_dir, and with it the upload record under state; several tests depend
// on a later run finding what an earlier one recorded.
class SyncCliTest : public ::testing::TestWithParam<PageStyle> {
protected:
    void SetUp() override {
        // Process id and page style keep test processes that run side by side out of each other's
        // folders. A leftover folder of the same name is removed first, so no old upload record is
        // found.
        m_dir = fs::temp_directory_path() /
                ("sitedock-sync-cli-" + std::to_string(::getpid()) + "-" + PageStyleTestFolder());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "site");
        fs::create_directories(m_dir / "local");
        m_service = StartEmulatedService(m_dir / "site", GetParam());
    }
    void TearDown() override {
        m_service->Stop();
        fs::remove_all(m_dir);
    }

    // Runs the client under a time bound, its output caught in files.
    CliResult Run(std::vector<std::string> args) {
        return RunClient(m_dir, m_service->HostPort(), std::move(args));
    }
    // Counts upload requests the service received since the last ClearRequests, whether or not
    // they succeeded. Tests that expect none after an earlier run must therefore clear the list
    // first.
    int Uploads() const {
        int n = 0;
        for (const EmulatorRequest& r : m_service->Requests())
            n += r.Path() == "/Members/processUpload.jsp";
        return n;
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

} // namespace

TEST_P(SyncCliTest, PrintsThePlanCarriesItOutAndThenHasNothingToDo) {
    PutFile(m_dir / "site/old.htm", "old");
    // The two copies of a.gif differ in size, 3 bytes against 4, so the change shows without any
    // upload record.
    PutFile(m_dir / "site/img/a.gif", "GIF");
    PutFile(m_dir / "local/index.htm", "<html>home</html>");
    PutFile(m_dir / "local/img/a.gif", "GIF2");

    CliResult dry = Run({"sync", (m_dir / "local").string(), "--dry-run", "--delete"});
    EXPECT_EQ(dry.nStatus, 0) << Describe(dry);
    EXPECT_TRUE(HasLine(dry.strOut, "上传（新文件）\tindex.htm\t17 bytes → Root")) << dry.strOut;
    EXPECT_TRUE(HasLine(dry.strOut, "上传（已改）\timg/a.gif\t4 bytes → img/")) << dry.strOut;
    EXPECT_TRUE(HasLine(dry.strOut, "删除\told.htm\t3 bytes")) << dry.strOut;
    // 17 bytes for index.htm and 4 for a.gif give the 21 in the plan.
    EXPECT_NE(dry.strOut.find("计划：上传 2 个文件（21 bytes），删除 1 个"), std::string::npos);
    EXPECT_EQ(Uploads(), 0) << "a dry run sends nothing";
    EXPECT_TRUE(fs::exists(m_dir / "site/old.htm"));

    CliResult run = Run({"sync", (m_dir / "local").string(), "--delete"});
    EXPECT_EQ(run.nStatus, 0) << Describe(run);
    EXPECT_NE(run.strOut.find("完成：上传 2 个，删除 1 个，失败 0 个，结果未知 0 个"),
              std::string::npos)
        << run.strOut;
    EXPECT_EQ(ReadFile(m_dir / "site/img/a.gif"), "GIF2");
    EXPECT_FALSE(fs::exists(m_dir / "site/old.htm"));

    // Forgets the two uploads of the run above, which the count below would otherwise include.
    m_service->ClearRequests();
    CliResult again = Run({"sync", (m_dir / "local").string()});
    EXPECT_EQ(again.nStatus, 0) << Describe(again);
    EXPECT_NE(again.strOut.find("没有要做的事"), std::string::npos) << again.strOut;
    EXPECT_EQ(Uploads(), 0);
}

TEST_P(SyncCliTest, ExitStatusTellsUsageErrorsFromFailures) {
    // One file serves two purposes: its path is an operand that is not a folder, and its folder
    // sub/ is one the site lacks.
    PutFile(m_dir / "local/sub/x.htm", "x");
    // 2 means the command line itself was wrong: a missing or unsuitable operand, or an option the
    // command does not take. 1 means the command was well formed but the work could not be
    // completed.
    struct Case {
        std::vector<std::string> args;
        int nStatus;
    } cases[] = {
        {{"sync", (m_dir / "nowhere").string()}, 2},
        {{"sync", (m_dir / "local/sub/x.htm").string()}, 2},
        {{"sync"}, 2},
        {{"ls", "--delete"}, 2},
        {{"mirror", "a", "b"}, 2},
        // The service has no folder sub/ and its pages cannot make one.
        {{"sync", (m_dir / "local").string()}, 1},
        {{"sync", (m_dir / "local").string(), "--to", "missing/"}, 1},
    };
    for (const Case& c : cases) {
        CliResult r = Run(c.args);
        // The row with a bare sync has no second argument, so the message must check the size
        // before reading it.
        EXPECT_EQ(r.nStatus, c.nStatus)
            << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n"
            << Describe(r);
    }
    CliResult folder = Run({"sync", (m_dir / "local").string(), "--dry-run"});
    EXPECT_TRUE(HasLine(folder.strOut,
                        "需要文件夹\tsub/\t服务的页面不能新建文件夹：请先在网站上建立 "
                        "sub/，再运行一次"))
        << folder.strOut;
}

TEST_P(SyncCliTest, MirrorCopiesTheSiteAndLeavesIdenticalFilesAlone) {
    PutFile(m_dir / "site/index.htm", "<html>home</html>");
    // A folder and a file name outside ASCII have to survive both the listing and the saving to
    // disk.
    PutFile(m_dir / "site/文档/说明.txt", "说明");
    // The test does not create this folder, so the first run has to.
    const std::string dest = (m_dir / "backup").string();
    CliResult first = Run({"mirror", dest});
    EXPECT_EQ(first.nStatus, 0) << Describe(first);
    EXPECT_EQ(ReadFile(m_dir / "backup/index.htm"), "<html>home</html>");
    EXPECT_EQ(ReadFile(m_dir / "backup/文档/说明.txt"), "说明");
    CliResult second = Run({"mirror", dest});
    EXPECT_EQ(second.nStatus, 0) << Describe(second);
    EXPECT_TRUE(HasLine(second.strOut, "相同\tindex.htm")) << second.strOut;
    EXPECT_NE(second.strOut.find("保存 0 个文件，相同 2 个"), std::string::npos) << second.strOut;

    // Both files are already saved and unchanged, yet a run that loses one request may not report
    // success.
    m_service->DropNextRequests(1);
    CliResult failed = Run({"mirror", dest});
    EXPECT_EQ(failed.nStatus, 1) << Describe(failed);
}

TEST_P(SyncCliTest, ADamagedRecordIsReportedAndTheUploadsStillGo) {
    // An SQLite database begins with a fixed header text, so 2048 times Z is a file that cannot be
    // opened as one. The last check asks for the same bytes again: the client must neither repair
    // nor replace a damaged record.
    PutFile(m_dir / "state/Sitedock/upload-record.sqlite3", std::string(2048, 'Z'));
    PutFile(m_dir / "site/same.htm", "same");
    PutFile(m_dir / "local/same.htm", "same");
    // new.htm is missing on the site, so it can be uploaded without asking the record. same.htm
    // has the same size on both sides, and only the record could settle it.
    PutFile(m_dir / "local/new.htm", "new");
    CliResult r = Run({"sync", (m_dir / "local").string()});
    // Without the record same.htm cannot be told from the site's copy: no success.
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("上传记录"), std::string::npos) << r.strErr;
    EXPECT_TRUE(HasLine(r.strOut, "已上传\tnew.htm")) << r.strOut;
    EXPECT_NE(r.strOut.find("未知（不上传）\tsame.htm"), std::string::npos) << r.strOut;
    EXPECT_EQ(ReadFile(m_dir / "state/Sitedock/upload-record.sqlite3"), std::string(2048, 'Z'));
}

// Publishing cases end to end: what the client claims, and its exit status,
// when the service does not do what it answers.
namespace {

// Holds the upload record's write lock, as another run of the client would.
class CRecordLock {
public:
    explicit CRecordLock(const fs::path& path) {
        // sqlite3_open creates a missing database file but not the folders above it.
        fs::create_directories(path.parent_path());
        sqlite3_open(path.string().c_str(), &m_pDb);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would lock nothing until the first read
        // or write, and the client could get in first.
        sqlite3_exec(m_pDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    // Closing the connection with its transaction still open rolls it back and releases the lock.
    ~CRecordLock() { sqlite3_close(m_pDb); }

private:
    sqlite3* m_pDb = nullptr;
};

// Counts deletion requests that were sent, not files that disappeared, so it also sees a deletion
// the service answered without carrying out.
int Deletions(const CServiceEmulator& service) {
    int n = 0;
    for (const EmulatorRequest& r : service.Requests())
        n += r.strTarget.find("action=delete") != std::string::npos;
    return n;
}

} // namespace

TEST_P(SyncCliTest, PutIsRecordedSoTheNextSyncFindsItTheSame) {
    PutFile(m_dir / "local/p.htm", "put by hand");
    CliResult put = Run({"put", (m_dir / "local/p.htm").string()});
    ASSERT_EQ(put.nStatus, 0) << Describe(put);
    m_service->ClearRequests();
    CliResult sync = Run({"sync", (m_dir / "local").string()});
    EXPECT_EQ(sync.nStatus, 0) << Describe(sync);
    // The copies have the same size, which proves nothing by itself; it is the record written by
    // put that lets sync call the file the same and send nothing.
    EXPECT_NE(sync.strOut.find("相同 1 个"), std::string::npos) << sync.strOut;
    EXPECT_EQ(Uploads(), 0);
}

TEST_P(SyncCliTest, AnUploadTheServiceDidNotKeepIsNeverSame) {
    PutFile(m_dir / "local/p.htm", "AAAA");
    // Leaves a true record for AAAA, so that the test can tell whether the failed put below
    // replaces it with one for BBBB.
    ASSERT_EQ(Run({"sync", (m_dir / "local").string()}).nStatus, 0);
    // Other bytes of the same size; the service answers and keeps nothing.
    PutFile(m_dir / "local/p.htm", "BBBB");
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
    CliResult put = Run({"put", (m_dir / "local/p.htm").string()});
    // The upload is answered but the site still holds the old bytes, so put has to fail.
    EXPECT_EQ(put.nStatus, 1) << Describe(put);
    m_service->ResetFaults();
    EXPECT_EQ(ReadFile(m_dir / "site/p.htm"), "AAAA");
    for (const char* byContent : {"", "--by-content"}) {
        std::vector<std::string> args = {"sync", (m_dir / "local").string(), "--dry-run"};
        if (*byContent)
            args.push_back(byContent);
        CliResult sync = Run(args);
        // AAAA and BBBB are both four bytes long, so a comparison by size would call them the
        // same. Had the failed put been recorded, the file would be counted as the same here.
        EXPECT_NE(sync.strOut.find("相同 0 个"), std::string::npos) << byContent << sync.strOut;
    }
    // And a sync whose upload meets the same service fails, and records nothing.
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
    // Comparing by content makes sync notice the difference and try the upload, which is again
    // answered and not kept.
    CliResult sync = Run({"sync", (m_dir / "local").string(), "--by-content"});
    EXPECT_EQ(sync.nStatus, 1) << Describe(sync);
    m_service->ResetFaults();
    CliResult again = Run({"sync", (m_dir / "local").string(), "--dry-run"});
    EXPECT_NE(again.strOut.find("相同 0 个"), std::string::npos) << again.strOut;
}

TEST_P(SyncCliTest, AnUploadNothingCanProveMakesSyncFail) {
    PutFile(m_dir / "local/p.htm", "AAAA");
    ASSERT_EQ(Run({"sync", (m_dir / "local").string()}).nStatus, 0);
    PutFile(m_dir / "local/p.htm", "BBBB");
    // The listing cannot tell (same size as before) and the public read fails.
    CliResult sync =
        Run({"--public-address", "http://127.0.0.1:1", "sync", (m_dir / "local").string()});
    EXPECT_EQ(sync.nStatus, 1) << Describe(sync);
    EXPECT_NE(sync.strErr.find("结果未知"), std::string::npos) << sync.strErr;
    // The new bytes did arrive, and the run still ended with 1: an upload counts as done only when
    // something proves it, here neither the listing nor a read back.
    EXPECT_EQ(ReadFile(m_dir / "site/p.htm"), "BBBB");
}

TEST_P(SyncCliTest, ALockedRecordMakesSameSizeFilesUnknownAndSyncFail) {
    PutFile(m_dir / "site/same.htm", "same");
    PutFile(m_dir / "local/same.htm", "same");
    // The lock lasts until the end of the test, so it is held during the whole run below.
    CRecordLock lock(m_dir / "state/Sitedock/upload-record.sqlite3");
    CliResult r = Run({"sync", (m_dir / "local").string()});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("上传记录"), std::string::npos) << r.strErr;
    // The two files are in fact identical, but without the record the client cannot know it, so it
    // must say unknown and not the same.
    EXPECT_NE(r.strOut.find("相同 0 个，未知 1 个"), std::string::npos) << r.strOut;
}

// Three runs work on the same site one after another, and old.htm has to survive each of them, as
// the next one needs it as the file to delete.
TEST_P(SyncCliTest, DeletionsAreProvenAndNeverSentAfterAnError) {
    PutFile(m_dir / "site/old.htm", "old");
    PutFile(m_dir / "local/new.htm", "new");
    // Without --delete nothing is deleted.
    CliResult plain = Run({"sync", (m_dir / "local").string()});
    EXPECT_EQ(plain.nStatus, 0) << Describe(plain);
    EXPECT_TRUE(fs::exists(m_dir / "site/old.htm"));

    // A deletion the service answers but does not carry out is not done.
    m_service->SetFault(EmulatorExchange::Delete, EmulatorFault::NoStore);
    CliResult kept = Run({"sync", (m_dir / "local").string(), "--delete"});
    EXPECT_EQ(kept.nStatus, 1) << Describe(kept);
    // The output may not claim a deletion merely because the service answered the request; old.htm
    // is still listed, so it is reported as failed.
    EXPECT_EQ(kept.strOut.find("已删除"), std::string::npos) << kept.strOut;
    EXPECT_NE(kept.strErr.find("删除 old.htm 失败"), std::string::npos) << kept.strErr;
    m_service->ResetFaults();

    // An upload that failed first: no deletion at all is sent.
    PutFile(m_dir / "local/new.htm", "newer bytes");
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::ErrorStatus);
    // The run before did send a deletion, which would otherwise be counted below.
    m_service->ClearRequests();
    CliResult failed = Run({"sync", (m_dir / "local").string(), "--delete"});
    EXPECT_EQ(failed.nStatus, 1) << Describe(failed);
    // Uploads go before deletions, and one failed upload cancels all the deletions, so the site
    // does not lose old files while the new ones are missing.
    EXPECT_EQ(Deletions(*m_service), 0);
    EXPECT_TRUE(fs::exists(m_dir / "site/old.htm"));
    EXPECT_NE(failed.strErr.find("没有发送任何删除"), std::string::npos) << failed.strErr;
}

// The TEST_P bodies run only through this line, once for each value in kBothPageStyles.
INSTANTIATE_TEST_SUITE_P(PageStyles, SyncCliTest, kBothPageStyles, PageStyleTestName);
