// sitedock-cli get end to end: the real binary against the emulation in this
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

// Makes the parent folders first, because ofstream creates none. The temporary stream is closed at
// the end of its statement, so the bytes are written out before a client runs.
void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below `root`, by its path relative to it.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (!item.is_directory())
            files.push_back(fs::relative(item.path(), root).string());
    // Directory iteration has no fixed order; sorting by bytes lets the tests compare with a
    // literal list.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives each test its own folder, with the served files in site/ and a service started on it.
// Destinations are made beside site/, so nothing the client saves turns up on the site.
class GetCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs at the same time apart; what an earlier process
        // with the same id left is removed first.
        m_dir = fs::temp_directory_path() /
                ("sitedock-get-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "site");
        m_service = StartEmulatedService(m_dir / "site");
    }
    void TearDown() override {
        // The service stops before the folder it serves is removed.
        m_service->Stop();
        fs::remove_all(m_dir);
    }

    CliResult Run(std::vector<std::string> args, const fs::path& workDir = {}) {
        ClientRunOptions options;
        options.workDir = workDir;
        return RunClient(m_dir, m_service->HostPort(), std::move(args), options);
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

} // namespace

TEST_F(GetCliTest, ChosenFilesAndFoldersArriveByteForByteUnderTheirOwnNames) {
    // Holds a byte above 127, a CR LF pair and a bare LF, which any conversion of text or line
    // ends would change.
    std::string binary = "\x89PNG\r\n\x1a\n";
    // The length is given because the literal begins with a zero byte; without it nothing would be
    // appended.
    binary += std::string("\0\xff\0 a b", 8);
    // Steps of 7 reach every one of the 256 byte values, since 7 and 256 share no factor.
    for (int i = 0; i < 5000; ++i)
        binary += char(i * 7);
    PutFile(m_dir / "site/文档/说 明.txt", "说明 v1");
    PutFile(m_dir / "site/图片 集/a b.png", binary);
    PutFile(m_dir / "site/图片 集/内/c.htm", "<p>c</p>");
    PutFile(m_dir / "site/top.htm", "top");
    PutFile(m_dir / "site/other/left.htm", "not chosen");
    const fs::path dest = m_dir / "下 载";

    // A chosen file lands directly in the destination without its 文档/ folder, while a chosen
    // folder keeps its own name and everything below it.
    CliResult got = Run({"get", "/文档/说 明.txt", "/图片 集/", "--to", dest.string()});
    EXPECT_EQ(got.nStatus, 0) << Describe(got);
    // The full list also shows that top.htm and other/left.htm, which were not asked for, did not
    // come along.
    EXPECT_EQ(FilesBelow(dest),
              (std::vector<std::string>{"图片 集/a b.png", "图片 集/内/c.htm", "说 明.txt"}));
    EXPECT_EQ(ReadFile(dest / "说 明.txt"), "说明 v1");
    EXPECT_EQ(ReadFile(dest / "图片 集/a b.png"), binary);
    EXPECT_EQ(ReadFile(dest / "图片 集/内/c.htm"), "<p>c</p>");

    // Without --to, into the folder it runs in; a folder named without its slash.
    const fs::path here = m_dir / "here";
    fs::create_directories(here);
    CliResult plain = Run({"get", "top.htm", "/other"}, here);
    EXPECT_EQ(plain.nStatus, 0) << Describe(plain);
    EXPECT_EQ(FilesBelow(here), (std::vector<std::string>{"other/left.htm", "top.htm"}));
    EXPECT_EQ(ReadFile(here / "top.htm"), "top");
}

// Goes through three states of one local file: the user's own, replaced on request, and then a
// copy that get wrote itself. Only the first needs --overwrite.
TEST_F(GetCliTest, ALocalFileThatDiffersIsKeptUnlessOverwriteIsGiven) {
    PutFile(m_dir / "site/a.htm", "site a");
    PutFile(m_dir / "site/same.htm", "same");
    const fs::path dest = m_dir / "dest";
    PutFile(dest / "a.htm", "my own a");
    PutFile(dest / "same.htm", "same");

    CliResult kept = Run({"get", "/a.htm", "/same.htm", "--to", dest.string()});
    // One conflict is enough for status 1, though same.htm beside it is in order.
    EXPECT_EQ(kept.nStatus, 1) << Describe(kept);
    EXPECT_TRUE(HasLine(kept.strOut, "冲突（保留本地文件）\ta.htm")) << kept.strOut;
    EXPECT_TRUE(HasLine(kept.strOut, "相同\tsame.htm")) << kept.strOut;
    EXPECT_NE(kept.strErr.find("--overwrite"), std::string::npos) << kept.strErr;
    EXPECT_EQ(ReadFile(dest / "a.htm"), "my own a");

    CliResult replaced = Run({"get", "/a.htm", "--to", dest.string(), "--overwrite"});
    EXPECT_EQ(replaced.nStatus, 0) << Describe(replaced);
    EXPECT_TRUE(HasLine(replaced.strOut, "已保存（覆盖本地改动）\ta.htm")) << replaced.strOut;
    EXPECT_EQ(ReadFile(dest / "a.htm"), "site a");

    // What get itself wrote, left as it was, follows the site without --overwrite.
    PutFile(m_dir / "site/a.htm", "site a v2");
    // The local file still holds "site a" from the run before, so the client has to know its own
    // copy across separate runs.
    CliResult again = Run({"get", "/a.htm", "--to", dest.string()});
    EXPECT_EQ(again.nStatus, 0) << Describe(again);
    EXPECT_EQ(ReadFile(dest / "a.htm"), "site a v2");
}

TEST_F(GetCliTest, NothingIsWrittenOutsideTheChosenFolderNorFromAPartialRead) {
    PutFile(m_dir / "site/img/x.png", "x");
    PutFile(m_dir / "site/a/same.htm", "from a");
    PutFile(m_dir / "site/b/same.htm", "from b");
    PutFile(m_dir / "site/big.htm", std::string(200000, 'b'));
    const fs::path dest = m_dir / "dest", outside = m_dir / "outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    // The destination's img leads out of it, so saving img/x.png by plain path would put x.png
    // into outside.
    fs::create_directory_symlink(outside, dest / "img");

    // Puts a linked folder, a missing file and two files of one name into a single run. That
    // same.htm is still saved shows that the earlier failures do not end the run.
    CliResult linked =
        Run({"get", "/img", "/nothing.htm", "/a/same.htm", "/b/same.htm", "--to", dest.string()});
    EXPECT_EQ(linked.nStatus, 1) << Describe(linked);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_NE(linked.strErr.find("nothing.htm"), std::string::npos) << linked.strErr;
    // Two chosen files of one name: the first is saved, the second is not put over it.
    EXPECT_EQ(ReadFile(dest / "same.htm"), "from a");

    // Set only now, so the first run reads undisturbed and the fault meets big.htm alone.
    m_service->SetFault(EmulatorExchange::Public, EmulatorFault::CutBody);
    CliResult cut = Run({"get", "/big.htm", "--to", dest.string()});
    EXPECT_EQ(cut.nStatus, 1) << Describe(cut);
    // A read that breaks off must not leave even a shortened file under the final name.
    EXPECT_FALSE(fs::exists(dest / "big.htm"));
    EXPECT_TRUE(fs::is_symlink(dest / "img"));
    EXPECT_TRUE(fs::is_empty(outside));
}
