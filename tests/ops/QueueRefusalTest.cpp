// A name the upload form cannot carry as it is: refused when it is queued,
// with the reason, and never sent, by the queue nor by the site client.
#include "ServedUiThread.h"

#include "ops/SiteSession.h"
#include "platform/settings/StoredSettings.h"
#include "site/UploadName.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;

// Counts the upload posts in the emulator's record of requests, so a refused file is shown not to
// have reached the service at all.
int Uploads(const CServiceEmulator& service) {
    int n = 0;
    for (const EmulatorRequest& r : service.Requests())
        n += r.Path() == "/Members/processUpload.jsp";
    return n;
}

} // namespace

TEST(UploadNameTest, NamesTheFormCannotCarryAreRefusedWithTheReason) {
    // Line ends are control characters too, but get the more telling reason of their own. A single
    // quote passes; only the double one is refused.
    const struct {
        std::string name;
        const char* reason; // empty: it goes
    } cases[] = {
        {"index.htm", ""},
        {"说明 (1).txt", ""},
        {"it's.htm", ""},
        {"say \"hi\".htm", "双引号"},
        {"a\rb.htm", "换行符"},
        {"a\nb.htm", "换行符"},
        {"a\\b.htm", "反斜杠"},
        {"a\tb.htm", "控制字符（U+0009）"},
        {"a\x1B[1m.htm", "控制字符（U+001B）"},
        {"del\x7F.htm", "控制字符（U+007F）"},
        {"caf\xE9.htm", "UTF-8"},
        {"\xED\xA0\x80.htm", "UTF-8"}, // a lone surrogate, which GB18030 cannot encode
    };
    // The empty reason needs its own branch: searching for an empty text succeeds in any string,
    // so the find below would accept every problem.
    for (const auto& c : cases) {
        const std::string problem = UploadNameProblem(c.name);
        if (*c.reason == '\0')
            EXPECT_EQ(problem, "") << c.name;
        else
            EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
    }
    EXPECT_NE(UploadNameProblemOfPath("/home/ann/a\"b.htm"), "");
    EXPECT_EQ(UploadNameProblemOfPath("/home/a\"nn/b.htm"), "") << "only the name is sent as one";
}

TEST(UploadNameTest, TheQueueRefusesTheRowAndNoRunSendsIt) {
    CTempFolder temp{"sitedock-refusal"};
    const fs::path site = fs::path(temp.Path()) / "site", local = fs::path(temp.Path()) / "local";
    fs::create_directories(site);
    fs::create_directories(local);
    // Both files exist and can be read, so the name is the only thing that sets the refused row
    // apart.
    const std::string quoted = (local / "say \"hi\".htm").string();
    const std::string plain = (local / "ok.htm").string();
    std::ofstream(quoted) << "hi";
    std::ofstream(plain) << "ok";
    // The emulator serves the site folder from disk, which lets the test look for uploaded files
    // there directly.
    auto service = StartEmulatedService(site);
    CRecordingReporter reporter;
    CServedUiThread ui;
    CRecordingPauseClock clock;
    CSiteSession session{reporter, ui};
    session.SetPauseClock(clock);
    session.SetUploadRecordPath((fs::path(temp.Path()) / "record.sqlite3").string());
    StoredSettings settings;
    settings.strLoginName = kEmulatedUser;
    settings.strLoginPassword = kEmulatedPassword;
    settings.strMemberHost = service->HostPort();
    ASSERT_EQ(session.ApplySettings(settings), "");
    auto busy = [&] { return session.IsBusy(); };
    ASSERT_TRUE(session.StartRefresh());
    // The worker's posted calls run only inside ServeUntil, on this thread; waiting in any other
    // way would leave them lying in the queue.
    ASSERT_TRUE(ui.ServeUntil([&] { return !busy(); }));

    session.QueueFiles({quoted, plain}, CRemoteFolder());
    ASSERT_EQ(session.Uploads().size(), 2u);
    // Already failed here, before any run was started: the refusal belongs to queueing and does
    // not wait for sending.
    EXPECT_EQ(session.Uploads()[0].state, UploadState::Failed);
    EXPECT_NE(session.Uploads()[0].strFailure.find("双引号"), std::string::npos);
    EXPECT_EQ(session.Uploads()[1].state, UploadState::Waiting);
    // The first run sends ok.htm. The second retries failed rows, and the refused one is the only
    // such row, so it gets a real chance to slip through.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(run == 0 ? session.StartExecute() : session.StartRetryFailed());
        ASSERT_TRUE(ui.ServeUntil([&] { return !busy(); }));
    }
    // One post over both runs, the one for ok.htm.
    EXPECT_EQ(Uploads(*service), 1);
    EXPECT_EQ(session.Uploads()[1].state, UploadState::Done);
    EXPECT_EQ(session.Uploads()[0].state, UploadState::Failed);
    // Looks for the name both with its quotes escaped as %22 and as it is, since a form might have
    // carried it either way.
    EXPECT_FALSE(fs::exists(site / "say %22hi%22.htm"));
    EXPECT_FALSE(fs::exists(site / "say \"hi\".htm"));

    // The site client itself never sends it either, whoever asks.
    CRecordingReporter siteReporter;
    // A client with a reporter of its own, so that the single message expected below cannot be one
    // from the session.
    CSiteManager client{siteReporter};
    client.SetMemberHost(service->HostPort());
    client.m_socket.SetAccount(kEmulatedUser, kEmulatedPassword);
    client.SetPauseClock(clock);
    ASSERT_TRUE(client.Login());
    ASSERT_TRUE(client.ListFolder("Root"));
    // Forgets the post the session made for ok.htm; otherwise the count below would start at 1.
    service->ClearRequests();
    EXPECT_FALSE(client.UploadFile(quoted, "Root"));
    EXPECT_EQ(Uploads(*service), 0);
    ASSERT_EQ(siteReporter.m_arrMessages.size(), 1u);
    EXPECT_NE(siteReporter.m_arrMessages[0].find("双引号"), std::string::npos);
    service->Stop();
}
