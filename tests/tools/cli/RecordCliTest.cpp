// What sitedock-cli claims and what its record keeps, end to end: the real
// binary against the emulation. Never "the same" or exit 0 for something the
// site may not hold.
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ClientRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RecordCliTest : public ::testing::TestWithParam<PageStyle> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("sitedock-record-cli-" + std::to_string(::getpid()) + "-" + PageStyleTestFolder());
        fs::remove_all(m_dir);
        fs::create_directories(Site());
        fs::create_directories(Local());
        m_service = StartEmulatedService(Site(), GetParam());
    }
    void TearDown() override {
        m_service->Stop();
        fs::remove_all(m_dir);
    }
    fs::path Site() const { return m_dir / "site"; }
    fs::path Local() const { return m_dir / "local"; }
    CliResult Run(std::vector<std::string> args, const ClientRunOptions& options = {}) {
        return RunClient(m_dir, m_service->HostPort(), std::move(args), options);
    }
    int Requests(const std::string& part) const {
        int n = 0;
        for (const EmulatorRequest& r : m_service->Requests())
            n += r.strTarget.find(part) != std::string::npos;
        return n;
    }

    fs::path m_dir;
    std::unique_ptr<CServiceEmulator> m_service;
};

// The process the time bound started, which is the client.
pid_t ClientOf(pid_t bound) {
    std::ifstream children("/proc/" + std::to_string(bound) + "/task/" + std::to_string(bound) +
                           "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

} // namespace

// Two same-size files swapped by three moves: the rows follow the files, so
// the next sync sends both back; and a move onto a listed name is refused.
TEST_P(RecordCliTest, MovesKeepTheRecordTrueAndAreRefusedOntoAListedName) {
    PutFile(Local() / "a.htm", "AAAA");
    PutFile(Local() / "b.htm", "BBBB");
    fs::last_write_time(Local() / "b.htm",
                        fs::last_write_time(Local() / "a.htm") - std::chrono::hours(1));
    CliResult r = Run({"sync", Local().string()});
    ASSERT_EQ(r.nStatus, 0) << Describe(r);

    m_service->ClearRequests();
    r = Run({"mv", "/a.htm", "/b.htm"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("已有同名文件"), std::string::npos) << Describe(r);
    EXPECT_EQ(Requests("action=rename"), 0);
    EXPECT_EQ(ReadFile(Site() / "b.htm"), "BBBB");

    for (const auto& [from, to] : {std::pair{"/a.htm", "/t.htm"}, std::pair{"/b.htm", "/a.htm"},
                                   std::pair{"/t.htm", "/b.htm"}}) {
        r = Run({"mv", from, to});
        ASSERT_EQ(r.nStatus, 0) << from << " " << to << "\n" << Describe(r);
    }
    ASSERT_EQ(ReadFile(Site() / "a.htm"), "BBBB");
    r = Run({"sync", Local().string()});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_NE(r.strOut.find("完成：上传 2 个"), std::string::npos) << Describe(r);
    EXPECT_EQ(ReadFile(Site() / "a.htm"), "AAAA");
    EXPECT_EQ(ReadFile(Site() / "b.htm"), "BBBB");
}

// A same-size file nothing tells from the site's is no success, and the way to
// settle it is named; put refuses operands that would land on one name, and
// never counts an unknown outcome as done.
TEST_P(RecordCliTest, UnknownIsNeverExitZero) {
    PutFile(Site() / "same.htm", "AAAA");
    PutFile(Local() / "same.htm", "BBBB");
    CliResult r = Run({"sync", Local().string()});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("--by-content"), std::string::npos) << Describe(r);

    PutFile(Local() / "d1/a.htm", "1");
    PutFile(Local() / "d2/a.htm", "2");
    m_service->ClearRequests();
    r = Run({"put", (Local() / "d1/a.htm").string(), (Local() / "d2/a.htm").string()});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("a.htm"), std::string::npos) << Describe(r);
    EXPECT_EQ(Requests("processUpload"), 0);
    EXPECT_FALSE(fs::exists(Site() / "a.htm"));

    // Same size before and after, and the read back fails: unknown.
    m_service->SetFault(EmulatorExchange::Public, EmulatorFault::ErrorStatus);
    r = Run({"put", (Local() / "same.htm").string()});
    m_service->ResetFaults();
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("结果未知"), std::string::npos) << Describe(r);
}

// An answer cut after the whole body went, then a listing that shows the
// file: uploaded, and nothing else said.
TEST_P(RecordCliTest, AProvenUploadIsOneOutcomeWhateverItsAnswer) {
    PutFile(Local() / "c.htm", "cut answer");
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::CutBody);
    const CliResult r = Run({"put", (Local() / "c.htm").string()});
    m_service->ResetFaults();
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(r.strErr.find("失败"), std::string::npos) << Describe(r);
    EXPECT_EQ(ReadFile(Site() / "c.htm"), "cut answer");
}

// Ctrl+C during an upload: the exchange ends, nothing more is sent, the run
// says so and fails; the next run, reading back what it cannot tell, finishes
// the work.
TEST_P(RecordCliTest, AnInterruptEndsTheExchangeAndTheRun) {
    PutFile(Local() / "big.bin", std::string(400000, 'b'));
    PutFile(Local() / "next.htm", "n");
    m_service->SetUploadBytesPerSecond(20000);
    ClientRunOptions options;
    bool bSignalled = false;
    options.whileRunning = [&](pid_t bound) {
        // Bounded: the upload starts within the run's own time bound.
        for (int i = 0; i < 6000 && Requests("processUpload") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const pid_t client = ClientOf(bound);
        bSignalled = Requests("processUpload") > 0 && client > 0 && ::kill(client, SIGINT) == 0;
    };
    CliResult r = Run({"sync", Local().string()}, options);
    m_service->SetUploadBytesPerSecond(0);
    ASSERT_TRUE(bSignalled) << Describe(r);
    EXPECT_EQ(r.nStatus, 130) << Describe(r);
    EXPECT_NE(r.strErr.find("中断"), std::string::npos) << Describe(r);
    EXPECT_EQ(Requests("processUpload"), 1) << "nothing more is sent";
    // The body may all have been handed to the system before the abort: the
    // site may then hold it, and nothing else can tell but its bytes.
    EXPECT_NE(r.strErr.find("big.bin"), std::string::npos) << Describe(r);

    r = Run({"sync", Local().string(), "--by-content"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(ReadFile(Site() / "big.bin"), std::string(400000, 'b'));
    EXPECT_EQ(ReadFile(Site() / "next.htm"), "n");
}

INSTANTIATE_TEST_SUITE_P(PageStyles, RecordCliTest, kBothPageStyles, PageStyleTestName);
