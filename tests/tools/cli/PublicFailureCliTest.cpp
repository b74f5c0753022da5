// The commands that read through the public address, against one that cannot
// be reached: the failure said once, the other files counted in one line.
#include "tests/support/EmulatedService.h"
#include "tests/support/ScriptedServer.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Goes on one character after each match, so overlapping ones count too: "aa" occurs twice in
// "aaa".
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Sets up five files that exist on both sides under the same names.
class PublicFailureCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("sitedock-public-failure-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        for (int i = 0; i < 5; ++i) {
            // "site 0" and "mine 0" are both six bytes long, so their sizes cannot tell them apart
            // and a comparison by content has to read the site's file.
            PutFile(m_dir / "site" / ("f" + std::to_string(i) + ".htm"),
                    "site " + std::to_string(i));
            PutFile(m_dir / "local" / ("f" + std::to_string(i) + ".htm"),
                    "mine " + std::to_string(i));
        }
        m_service = StartEmulatedService(m_dir / "site");
    }
    void TearDown() override {
        m_service->Stop();
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

} // namespace

// Runs three commands against two kinds of failure, six runs in all. Of five files the first meets
// the failure and the other 4 are only counted.
TEST_F(PublicFailureCliTest, EachCommandSaysTheFailureOnceAndCountsTheRest) {
    CRefusingPort refusing;
    // Takes the connection and the request, then closes without an answer, whereas the refusing
    // port does not let a connection come about at all.
    CScriptedServer closing([](CServerConnection& c) {
        c.ReadRequest();
        c.Close();
    });
    const std::string local = (m_dir / "local").string(), dest = (m_dir / "dest").string();
    const std::vector<std::vector<std::string>> commands = {
        {"get", "/f0.htm", "/f1.htm", "/f2.htm", "/f3.htm", "/f4.htm", "--to", dest},
        {"mirror", dest},
        {"sync", local, "--by-content"},
    };
    for (const uint16_t port : {refusing.Port(), closing.Port()}) {
        const std::string address = "http://127.0.0.1:" + std::to_string(port);
        // Taken by copy, because the address option is put in front and the list is used again for
        // the second port.
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(command[0] + " " + address);
            fs::remove_all(dest);
            command.insert(command.begin(), {"--public-address", address});
            // The server counts over all runs, so only the difference belongs to this one. At most
            // 1 means that the client neither retries nor tries the remaining files.
            const int before = closing.Accepted();
            const CliResult r = RunClient(m_dir, m_service->HostPort(), command);
            EXPECT_EQ(r.nStatus, 1) << Describe(r);
            EXPECT_EQ(Occurrences(r.strErr, address), 1) << r.strErr;
            EXPECT_EQ(Occurrences(r.strErr, "另有 4 个要经由公开网址读取的文件没有读取"), 1)
                << r.strErr;
            EXPECT_LE(closing.Accepted() - before, 1);
            // The two inserted words move the command's name from index 0 to 2. For sync an unread
            // file is unknown; for the other two it is a failure.
            if (command[2] == "sync") {
                EXPECT_NE(r.strOut.find("未知 5 个"), std::string::npos) << r.strOut;
                EXPECT_EQ(Occurrences(r.strOut + r.strErr, "用 --by-content"), 0)
                    << "advice to do what was done";
            } else
                EXPECT_NE(r.strOut.find("失败 5 个"), std::string::npos) << r.strOut;
            // The destination may have been created, but no file, not even an empty one, may be in
            // it.
            EXPECT_FALSE(fs::exists(dest) && !fs::is_empty(dest));
        }
    }
}
