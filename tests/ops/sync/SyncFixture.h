/*
 * Gives sync tests a complete round trip on one machine: files put under Site() are served by an
 * emulator, files under Local() are compared with them, and Execute carries out a plan made from
 * that comparison. SetUp builds it all but does not log in, so a test calls LogIn itself when it
 * needs a session. The folders, the service and the record belong to one test and go away with it.
 */
#pragma once

// A site served by the emulation, a local folder beside it, an upload record of
// the test's own, and a logged-in site client whose fixed pauses cost nothing.
#include "ops/sync/FolderComparison.h"
#include "ops/sync/PlanRun.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "site/SiteManager.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. The stream closes within the
// statement, so the bytes can be read on return.
inline void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs against each page style (see kBothPageStyles).
class SyncTest : public ::testing::TestWithParam<PageStyle> {
protected:
    // The order matters: the folders exist before the service starts on them, and its address is
    // known only after that, so the client is pointed at it last.
    void SetUp() override {
        // The process id and the page style keep test processes that run side by side out of each
        // other's folders.
        m_base = fs::temp_directory_path() /
                 ("sitedock-sync-" + std::to_string(::getpid()) + "-" + PageStyleTestFolder());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(m_base);
        fs::create_directories(Site());
        fs::create_directories(Local());
        m_service = StartEmulatedService(Site(), GetParam());
        m_site.SetMemberHost(m_service->HostPort());
        m_site.m_socket.SetAccount(kEmulatedUser, kEmulatedPassword);
        m_site.SetPauseClock(m_clock);
        ASSERT_TRUE(m_record.Open(RecordPath())) << m_record.Message();
    }
    void TearDown() override {
        // The service stops before the folder it serves is removed.
        m_service->Stop();
        fs::remove_all(m_base);
    }

    fs::path Site() const { return m_base / "site"; }
    fs::path Local() const { return m_base / "local"; }
    // Lies beside the site and local folders, so the record is in neither side of a comparison.
    std::string RecordPath() const { return (m_base / "state" / "record.sqlite3").string(); }

    // A failed ASSERT_TRUE leaves only this function, not the test that called it.
    void LogIn() { ASSERT_TRUE(m_site.Login()) << Reported(); }
    std::string Reported() const {
        std::string all;
        for (const std::string& m : m_reporter.m_arrMessages)
            all += m + "\n";
        return all;
    }

    CompareOptions Options(bool bByContent = false) const {
        CompareOptions options;
        options.strLocalRoot = Local().string();
        options.bByContent = bByContent;
        options.publicSite = {"http://" + m_service->HostPort(), kEmulatedUser};
        return options;
    }
    FolderComparison Compare(bool bByContent = false) {
        FolderComparison comparison = CompareFolder(m_site, m_record, Options(bByContent));
        // Not fatal, so the caller still gets the comparison and can check its items.
        EXPECT_TRUE(comparison.bComplete) << Reported();
        return comparison;
    }
    // Carries a plan out through the engine, with the site's public address.
    SyncOutcome Execute(const SyncPlan& plan, CUploadRecord* record = nullptr,
                        ISyncObserver* observer = nullptr) {
        // A test may pass a record of its own in place of the fixture's; it stays the caller's.
        CPublisher publisher(m_site, record ? *record : m_record);
        publisher.SetPublicSite(Options().publicSite);
        return ExecuteSyncPlan(publisher, plan, nullptr, observer);
    }
    // Relative path -> kind, for the items of a comparison.
    static std::map<std::string, CompareKind> Kinds(const FolderComparison& comparison) {
        std::map<std::string, CompareKind> kinds;
        for (const CompareItem& item : comparison.arrItems)
            kinds[item.strRelative] = item.kind;
        return kinds;
    }
    RecordKey MakeRecordKeyFor(const std::string& folder, const std::string& name) const {
        return MakeRecordKey(m_site, folder, name);
    }
    int Requests(const std::string& pathStart, const char* method = nullptr) const {
        int n = 0;
        // Adds 1 for each request whose path begins with pathStart: "/a" counts "/a/b" and "/ab"
        // but not "/x/a". A null method counts all methods.
        for (const EmulatorRequest& r : m_service->Requests())
            n += r.Path().rfind(pathStart, 0) == 0 && (!method || r.strMethod == method);
        return n;
    }

    fs::path m_base;
    std::unique_ptr<CServiceEmulator> m_service;
    CRecordingReporter m_reporter;
    CRecordingPauseClock m_clock;
    // Declared after the reporter, which has to exist when it is handed over here.
    CSiteManager m_site{m_reporter};
    CUploadRecord m_record;
};
