// sitedock-cli check end to end: the real binary on a local folder, alone and
// against the emulated site's listing, and what sync says of the same folder.
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the client's check and sync commands on a small page folder and compares exit status and
// output with what the page's links should give. A test fills m_local with PutFile, may put files
// under the emulated site's root as well, and calls Run, which passes the emulator's address to
// RunClient. The page holds one link and one image, so a test sets the number of problems by which
// of the two targets it creates. SetUp makes the folders before it starts the emulator, and
// TearDown stops the emulator before it removes them.
void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The newline put in front of both strings lets the first line match like the others, so
// "index.html:3" is found at the start of a line only, not inside a longer path.
bool HasLineStarting(const std::string& text, const std::string& start) {
    return ("\n" + text).find("\n" + start) != std::string::npos;
}

class CheckCliTest : public ::testing::TestWithParam<PageStyle> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("sitedock-check-cli-" + std::to_string(::getpid()) + "-" + PageStyleTestFolder());
        // The process id keeps test processes that run at once apart, but ids are reused, so a
        // folder left under the same name is cleared first.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "site");
        // The space and the Chinese characters reach the client within one argument. The sync test
        // expects this path in single quotes in the command it suggests.
        m_local = m_dir / "我的 网站";
        fs::create_directories(m_local);
        m_service = StartEmulatedService(m_dir / "site", GetParam());
    }
    void TearDown() override {
        m_service->Stop();
        fs::remove_all(m_dir);
    }
    CliResult Run(std::vector<std::string> args) {
        return RunClient(m_dir, m_service->HostPort(), std::move(args));
    }

    fs::path m_dir, m_local;
    std::unique_ptr<CServiceEmulator> m_service;
};

constexpr const char* kPage = "<!DOCTYPE html>\n<html><head><title>首页</title></head>\n"
                              "<body><a href=\"关于.html\">关于</a>\n"
                              "<img src=\"图片/标志.png\" alt=\"\"></body></html>\n";

} // namespace

TEST_P(CheckCliTest, WithoutAFolderOfTheSiteItReadsTheLocalFolderAloneAndSendsNothing) {
    PutFile(m_local / "index.html", kPage);
    PutFile(m_local / "图片/标志.png", "PNG");

    CliResult found = Run({"check", m_local.string()});
    // Status 1 means that problems were found, against 0 for none and 2 for wrong usage.
    EXPECT_EQ(found.nStatus, 1) << Describe(found);
    EXPECT_TRUE(HasLineStarting(found.strOut, "index.html:3\t失效链接\t关于.html\t"))
        << found.strOut;
    EXPECT_FALSE(HasLineStarting(found.strOut, "index.html:4")) << "the image is there";
    // The two files are index.html and the image. The missing target of the link is a problem, not
    // a file.
    EXPECT_TRUE(HasLine(found.strOut, "检查了 2 个文件（1 个网页，0 个样式表），发现 1 个问题"))
        << found.strOut;
    EXPECT_TRUE(m_service->Requests().empty()) << "no login for a local check";

    // With the link's target in place the count goes to 3 files, 2 of them pages, and the one
    // problem is gone.
    PutFile(m_local / "关于.html", "<!DOCTYPE html><title>关于</title>");
    CliResult clean = Run({"check", m_local.string()});
    EXPECT_EQ(clean.nStatus, 0) << Describe(clean);
    EXPECT_TRUE(HasLine(clean.strOut, "检查了 3 个文件（2 个网页，0 个样式表），发现 0 个问题"))
        << clean.strOut;
}

TEST_P(CheckCliTest, WithAFolderOfTheSiteFilesAlreadyThereCountAsTargets) {
    PutFile(m_local / "index.html", kPage);
    PutFile(m_local / "图片/标志.png", "PNG");
    // The target exists only in www/ on the site, so the two runs below differ by the folder that
    // --to names and by nothing else.
    PutFile(m_dir / "site/www/关于.html", "on the site only");

    CliResult listed = Run({"check", m_local.string(), "--to", "www/"});
    EXPECT_EQ(listed.nStatus, 0) << Describe(listed);
    EXPECT_FALSE(m_service->Requests().empty()) << "the site was listed";

    // Its own folder of the site has no such file.
    CliResult elsewhere = Run({"check", m_local.string(), "--to", "Root"});
    EXPECT_EQ(elsewhere.nStatus, 1) << Describe(elsewhere);
    EXPECT_TRUE(HasLineStarting(elsewhere.strOut, "index.html:3\t失效链接\t关于.html\t"))
        << elsewhere.strOut;
}

TEST_P(CheckCliTest, SyncSaysHowManyProblemsItFoundAndHowToSeeThem) {
    PutFile(m_local / "index.html", kPage);
    PutFile(m_local / "图片/标志.png", "PNG");

    CliResult dry = Run({"sync", m_local.string(), "--to", "Root", "--dry-run"});
    EXPECT_EQ(dry.nStatus, 0) << "the problems are the user's to publish: " << Describe(dry);
    EXPECT_NE(dry.strErr.find("发布前检查发现 1 个问题"), std::string::npos) << dry.strErr;
    EXPECT_NE(dry.strErr.find("sitedock-cli check '" + m_local.string() + "' --to Root"),
              std::string::npos)
        << dry.strErr;

    PutFile(m_local / "关于.html", "<!DOCTYPE html><title>关于</title>");
    CliResult clean = Run({"sync", m_local.string(), "--dry-run"});
    EXPECT_EQ(clean.strErr.find("发布前检查"), std::string::npos) << clean.strErr;
}

TEST_P(CheckCliTest, SyncNamesTheLinksItsDeletionsWouldBreak) {
    PutFile(m_local / "index.html", kPage);
    PutFile(m_local / "图片/标志.png", "PNG");
    PutFile(m_dir / "site/关于.html", "on the site only");

    // Kept, the site's file is a target; deleted, the link to it breaks.
    CliResult kept = Run({"sync", m_local.string(), "--dry-run"});
    EXPECT_EQ(kept.strErr.find("发布前检查"), std::string::npos) << kept.strErr;
    CliResult deleting = Run({"sync", m_local.string(), "--dry-run", "--delete"});
    EXPECT_EQ(deleting.nStatus, 0) << Describe(deleting);
    // The link is told apart from check's own count: the page still resolves against the site as
    // it stands, and only the deletion would break it.
    EXPECT_NE(deleting.strErr.find("index.html 第 3 行的链接 关于.html 指向这次要删除的文件"),
              std::string::npos)
        << deleting.strErr;
    EXPECT_EQ(deleting.strErr.find("发布前检查发现"), std::string::npos)
        << "check itself finds nothing to show: " << deleting.strErr;
}

TEST_P(CheckCliTest, UsageErrorsSendNothing) {
    // A missing operand, a folder that does not exist and options that check does not take must
    // all end before any request, so one look at the request log after the loop covers every case.
    const std::vector<std::vector<std::string>> cases = {
        {"check"},
        {"check", (m_dir / "no such folder").string()},
        {"check", m_local.string(), "--delete"},
        {"check", m_local.string(), "--dry-run"},
        {"check", m_local.string(), "--in", "www/"},
    };
    for (const auto& args : cases) {
        CliResult r = Run(args);
        EXPECT_EQ(r.nStatus, 2) << args.back() << ": " << Describe(r);
    }
    EXPECT_TRUE(m_service->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(PageStyles, CheckCliTest, kBothPageStyles, PageStyleTestName);
