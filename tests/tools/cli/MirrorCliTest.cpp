// sitedock-cli mirror end to end: the real binary against the emulation in this
// process, with a throwaway home, config and state.
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Also used for changing a file between runs: truncation makes the new bytes replace the old ones
// entirely.
void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets a fresh folder and service, but the runs within one test share m_dir, so a later
// mirror meets what an earlier one left there.
class MirrorCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("sitedock-mirror-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Starts from nothing even if a run that was cut short left a folder of this name.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "site");
        m_service = StartEmulatedService(m_dir / "site");
    }
    void TearDown() override {
        m_service->Stop();
        fs::remove_all(m_dir);
    }

    // Runs the client under a time bound, its output caught in files, or with
    // both on a terminal that script(1) gives it (then all of it is in strOut).
    CliResult Run(std::vector<std::string> args, bool bOnTerminal = false) {
        ClientRunOptions options;
        options.bOnTerminal = bOnTerminal;
        return RunClient(m_dir, m_service->HostPort(), std::move(args), options);
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

} // namespace

// Follows the same copies through four runs: first save, a conflict, a dry run and a forced
// overwrite. Each run depends on the files the one before it left.
TEST_F(MirrorCliTest, KeepsLocalWorkAndReplacesOnlyItsOwnCopies) {
    const std::string chinese = "文档/说 明.txt", quoted = "it's \"best\".htm";
    PutFile(m_dir / "site" / chinese, "notes v1");
    PutFile(m_dir / "site" / quoted, "quoted v1");
    PutFile(m_dir / "site/X.htm", "x v1");
    // A real site file may carry this ending. It must be saved as it is, and must survive both the
    // first save of X.htm and its later replacement.
    PutFile(m_dir / "site/X.htm.sitedock-part", "a file of that name");
    PutFile(m_dir / "victim.txt", "precious");
    const fs::path dest = m_dir / "backup";
    fs::create_directories(dest);
    // A link waits where a part file for index.htm would go. Writing through it would change
    // victim.txt, which is outside the destination and has to stay "precious".
    fs::create_symlink(m_dir / "victim.txt", dest / "index.htm.sitedock-part");
    PutFile(m_dir / "site/index.htm", "<html>home</html>");

    CliResult first = Run({"mirror", dest.string()});
    EXPECT_EQ(first.nStatus, 0) << Describe(first);
    EXPECT_TRUE(HasLine(first.strOut, "已保存（新文件）\t" + chinese)) << first.strOut;
    EXPECT_EQ(ReadFile(dest / quoted), "quoted v1");
    EXPECT_EQ(ReadFile(dest / "X.htm.sitedock-part"), "a file of that name");
    EXPECT_EQ(ReadFile(dest / "index.htm"), "<html>home</html>");
    EXPECT_EQ(ReadFile(m_dir / "victim.txt"), "precious");

    // The user edits one copy; the site changes two.
    PutFile(dest / chinese, "my own notes");
    // The Chinese-named file now differs on both sides and is a conflict; X.htm changed only on
    // the site, so its old copy may be replaced.
    PutFile(m_dir / "site" / chinese, "notes v2");
    PutFile(m_dir / "site/X.htm", "x v2");
    CliResult second = Run({"mirror", dest.string()});
    // Status 1 reports the conflict, but the run still went on to update X.htm.
    EXPECT_EQ(second.nStatus, 1) << Describe(second);
    EXPECT_TRUE(HasLine(second.strOut, "冲突（保留本地文件）\t" + chinese)) << second.strOut;
    EXPECT_TRUE(HasLine(second.strOut, "已保存（替换旧副本）\tX.htm")) << second.strOut;
    EXPECT_NE(second.strErr.find("--overwrite"), std::string::npos) << second.strErr;
    EXPECT_NE(second.strOut.find("冲突 1 个"), std::string::npos) << second.strOut;
    EXPECT_EQ(ReadFile(dest / chinese), "my own notes");
    EXPECT_EQ(ReadFile(dest / "X.htm"), "x v2");
    EXPECT_EQ(ReadFile(dest / "X.htm.sitedock-part"), "a file of that name");

    // With --dry-run the overwrite is only announced, and the conflict it would settle does not
    // count as a failure, so the status is 0.
    CliResult dry = Run({"mirror", dest.string(), "--dry-run", "--overwrite"});
    EXPECT_EQ(dry.nStatus, 0) << Describe(dry);
    EXPECT_TRUE(HasLine(dry.strOut, "将保存（覆盖本地改动）\t" + chinese)) << dry.strOut;
    EXPECT_NE(dry.strOut.find("没有改动任何文件"), std::string::npos) << dry.strOut;
    EXPECT_EQ(ReadFile(dest / chinese), "my own notes");

    // The real run still has the work to do, which shows that the dry run did not mark the file as
    // up to date.
    CliResult overwrite = Run({"mirror", dest.string(), "--overwrite"});
    EXPECT_EQ(overwrite.nStatus, 0) << Describe(overwrite);
    EXPECT_EQ(ReadFile(dest / chinese), "notes v2");
}

TEST_F(MirrorCliTest, ACutReadFailsAndKeepsTheGoodCopy) {
    PutFile(m_dir / "site/big.bin", RandomBytes(5000, 1));
    const fs::path dest = m_dir / "backup";
    // An assertion that ends the test, since without a good first copy there would be nothing to
    // keep.
    ASSERT_EQ(Run({"mirror", dest.string()}).nStatus, 0);
    // The site's file changes so that the second run has a reason to read it again and runs into
    // the fault.
    PutFile(m_dir / "site/big.bin", RandomBytes(5000, 2));
    m_service->SetFault(EmulatorExchange::Public, EmulatorFault::CutUnsized);
    CliResult cut = Run({"mirror", dest.string()});
    m_service->ResetFaults();
    EXPECT_EQ(cut.nStatus, 1) << Describe(cut);
    EXPECT_NE(cut.strErr.find("读回 big.bin 失败"), std::string::npos) << cut.strErr;
    // Compares with the first version made anew, which relies on RandomBytes giving the same bytes
    // for the same arguments.
    EXPECT_EQ(ReadFile(dest / "big.bin"), RandomBytes(5000, 1));
}

// On a terminal, names are escaped as ls -b writes them, by sync as by mirror.
TEST_F(MirrorCliTest, NamesAreEscapedOnATerminal) {
    // Sent raw, the part from ESC to BEL would set a terminal's window title instead of being
    // shown.
    const std::string name = "a\033]0;title\a.htm";
    PutFile(m_dir / "site" / name, "x");
    // The local file has the same name but other content, so sync has something to report under
    // that name.
    PutFile(m_dir / "local" / name, "local");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mirror", (m_dir / "backup").string()},
          std::vector<std::string>{"sync", (m_dir / "local").string(), "--dry-run"}}) {
        CliResult r = Run(args, true);
        EXPECT_EQ(r.strOut.find('\033'), std::string::npos) << args[0] << "\n" << Describe(r);
        // ESC must come out as the four characters \033 and BEL as the two characters \a.
        EXPECT_NE(r.strOut.find("a\\033]0;title\\a.htm"), std::string::npos) << args[0] << "\n"
                                                                             << Describe(r);
    }
    // A program reading the output gets the bytes.
    CliResult piped = Run({"sync", (m_dir / "local").string(), "--dry-run"});
    EXPECT_NE(piped.strOut.find(name), std::string::npos) << Describe(piped);
}

TEST_F(MirrorCliTest, ItsOptionsBelongToItAlone) {
    // The first element names its type because the range-for cannot deduce one from nested braces;
    // the others convert to it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ls", "--overwrite"},
                                                 {"sync", ".", "--overwrite"},
                                                 {"ls", "--dry-run"},
                                                 {"mirror", "x", "--delete"}}) {
        CliResult r = Run(args);
        EXPECT_EQ(r.nStatus, 2) << args[0] << " " << args.back() << "\n" << Describe(r);
    }
    // Status 2 has to come before any exchange, so a wrong option never reaches the service.
    EXPECT_TRUE(m_service->Requests().empty());
}
