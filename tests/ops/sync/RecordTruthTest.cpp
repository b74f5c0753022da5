// What the upload record holds at every moment of a run against the
// emulation: never a row for bytes the site may no longer hold, and moves and
// deletions proven only by listings that are the folder's own.
#include "ops/sync/ContentHash.h"
#include "ops/sync/Publisher.h"
#include "ops/sync/SyncPlan.h"
#include "platform/FileAccess.h"
#include "platform/ServiceAddresses.h"
#include "tests/ops/sync/SyncFixture.h"

#include <sqlite3.h>

#include <functional>

namespace {

using O = PublishOutcome;

// Calls `hook` each time the engine asks whether to stop, and never stops.
struct CHook : IPublishObserver {
    std::function<void()> hook;
    std::function<void(const PublishResult&)> sent;
    bool Stopping() override {
        if (hook)
            hook();
        return false;
    }
    void UploadSent(size_t, const PublishResult& result) override {
        if (sent)
            sent(result);
    }
};

class RecordTruthTest : public SyncTest {
public:
    using SyncTest::m_service;
    using SyncTest::Site;
    bool DeletionSent() const {
        for (const EmulatorRequest& r : m_service->Requests())
            if (r.strTarget.find("action=delete") != std::string::npos)
                return true;
        return false;
    }

protected:
    PublishUpload Upload(const std::string& name, const std::string& bytes) {
        PutFile(Local() / name, bytes);
        return {(Local() / name).string(), CRemoteFolder(), name, std::nullopt};
    }
    RecordKey Key(const std::string& folder, const std::string& name) const {
        return MakeRecordKeyFor(folder, name);
    }
    // What another process would find in the record file now.
    bool Committed(const RecordKey& key) const {
        CUploadRecord other;
        EXPECT_TRUE(other.Open(RecordPath())) << other.Message();
        return other.Find(key).has_value();
    }
    bool Renamed() const {
        for (const EmulatorRequest& r : m_service->Requests())
            if (r.strTarget.find("action=rename") != std::string::npos)
                return true;
        return false;
    }
};

// A kill right after the bytes went (before any listing) leaves no row that
// claims the old bytes; the row stored after the proof is of the bytes sent.
TEST_P(RecordTruthTest, TheRowIsGoneBeforeTheBytesGoAndHoldsTheBytesSent) {
    PutFile(Site() / "p.htm", "AAAA");
    ASSERT_TRUE(m_record.Store(Key("Root", "p.htm"), {4, 1, HashBytes("AAAA")}));
    LogIn();
    CPublisher publisher(m_site, m_record);
    publisher.SetPublicSite(Options().publicSite);
    std::optional<bool> bRowWhenSent;
    CHook hook;
    hook.sent = [&](const PublishResult&) { bRowWhenSent = Committed(Key("Root", "p.htm")); };
    const auto results = publisher.Upload({Upload("p.htm", "BBBB")}, &hook);
    ASSERT_TRUE(bRowWhenSent.has_value());
    EXPECT_FALSE(*bRowWhenSent) << "a kill here would leave the old row";
    EXPECT_EQ(results.at(0).outcome, O::Done) << results[0].strCause << Reported();
    const auto row = m_record.Find(Key("Root", "p.htm"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->strHash, HashBytes(ReadFile(Site() / "p.htm")));
}

// A row that cannot be forgotten (the record locked by another program past
// its wait) keeps the file from going, with the reason, and every later file
// of the run too; nothing is called done.
TEST_P(RecordTruthTest, ARowThatCannotBeForgottenStopsTheSendsWithTheReason) {
    PutFile(Site() / "p.htm", "AAAA");
    ASSERT_TRUE(m_record.Store(Key("Root", "p.htm"), {4, 1, HashBytes("AAAA")}));
    LogIn();
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(RecordPath().c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CPublisher publisher(m_site, m_record);
    m_service->ClearRequests();
    const auto results = publisher.Upload({Upload("p.htm", "BBBB"), Upload("q.htm", "q")});
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    for (const PublishResult& result : results) {
        EXPECT_EQ(result.outcome, O::Failed);
        EXPECT_FALSE(result.bSent);
        EXPECT_NE(result.strCause.find("上传记录"), std::string::npos) << result.strCause;
    }
    EXPECT_EQ(Requests("/Members/processUpload.jsp"), 0);
    EXPECT_EQ(ReadFile(Site() / "p.htm"), "AAAA");
    EXPECT_TRUE(m_record.Broke());
    EXPECT_TRUE(publisher.MetError());
}

// A record another run holds when this one opens it never stops the uploads,
// but the rows of the files they replace must not outlive them: the next open
// forgets them, so the old bytes put back locally are never taken as the same.
// A note cut by a kill forgets nothing it should not.
TEST_P(RecordTruthTest, ARecordHeldAtOpenStillSendsAndTheRowsItCouldNotForgetGoLater) {
    PutFile(Site() / "p.htm", "AAAA");
    ASSERT_TRUE(m_record.Store(Key("Root", "p.htm"), {4, 1, HashBytes("AAAA")}));
    ASSERT_TRUE(m_record.Store(Key("Root", "kept.htm"), {1, 1, HashBytes("k")}));
    LogIn();
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(RecordPath().c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CUploadRecord held;
    EXPECT_FALSE(held.Open(RecordPath()));
    CPublisher publisher(m_site, held);
    publisher.SetPublicSite(Options().publicSite);
    const auto results = publisher.Upload({Upload("p.htm", "BBBB")});
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(results.at(0).outcome, O::Done) << results[0].strCause;
    EXPECT_EQ(ReadFile(Site() / "p.htm"), "BBBB");
    // A kill in the middle of noting another key.
    ASSERT_TRUE(AppendToFile(RecordPath() + ".forget", "\nF\t6b"));

    CUploadRecord next;
    ASSERT_TRUE(next.Open(RecordPath())) << next.Message();
    EXPECT_FALSE(next.Find(Key("Root", "p.htm")).has_value()) << "the row claims AAAA";
    EXPECT_TRUE(next.Find(Key("Root", "kept.htm")).has_value());
    EXPECT_EQ(LookAtPath(RecordPath() + ".forget"), PathKind::Missing);
}

// A proven upload whose row cannot be stored is done, but the run met an
// error: the record no longer knows what the site holds.
TEST_P(RecordTruthTest, ARowThatCannotBeStoredIsAnErrorOfTheRun) {
    LogIn();
    CPublisher publisher(m_site, m_record);
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(RecordPath().c_str(), &locker), SQLITE_OK);
    CHook hook;
    hook.sent = [&](const PublishResult&) {
        ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    const auto results = publisher.Upload({Upload("n.htm", "new")}, &hook);
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(results.at(0).outcome, O::Done) << results[0].strCause;
    EXPECT_TRUE(m_record.Broke());
    EXPECT_NE(m_record.Message().find("写入失败"), std::string::npos) << m_record.Message();
    EXPECT_TRUE(publisher.MetError());
}

// The cause of a file that never went out reaches the caller.
TEST_P(RecordTruthTest, AFileThatNeverWentOutSaysWhy) {
    LogIn();
    CPublisher publisher(m_site, m_record);
    PublishUpload missing = Upload("gone.htm", "g");
    fs::remove(Local() / "gone.htm");
    const auto results = publisher.Upload({missing});
    EXPECT_EQ(results.at(0).outcome, O::Failed);
    EXPECT_FALSE(results[0].bSent);
    EXPECT_NE(results[0].strCause.find(missing.strLocalPath), std::string::npos)
        << results[0].strCause;
}

// An upload whose answer was cut after the whole body went is one outcome,
// decided by the listing: done, with no failure reported on the way.
TEST_P(RecordTruthTest, ACutAnswerAfterTheWholeBodyIsDoneOnceListedWithNoFailureReported) {
    LogIn();
    CPublisher publisher(m_site, m_record);
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::CutBody);
    const auto results = publisher.Upload({Upload("c.htm", "cut")});
    m_service->ResetFaults();
    EXPECT_EQ(results.at(0).outcome, O::Done) << results[0].strCause;
    EXPECT_TRUE(m_reporter.m_arrMessages.empty()) << Reported();
}

TEST_P(RecordTruthTest, AMoveIsRefusedOntoAListedNameAndTheRowFollowsAProvenOne) {
    PutFile(Site() / "a.txt", "aaaa");
    PutFile(Site() / "img/a.txt", "other");
    PutFile(Site() / "b.txt", "bbb");
    LogIn();
    ASSERT_TRUE(m_record.Store(Key("Root", "a.txt"), {4, 1, HashBytes("aaaa")}));
    ASSERT_TRUE(m_record.Store(Key("img/", "a.txt"), {5, 1, HashBytes("other")}));
    ASSERT_TRUE(m_record.Store(Key("Root", "b.txt"), {3, 1, HashBytes("bbb")}));
    CPublisher publisher(m_site, m_record);
    const CRemoteFolder root, img = CRemoteFolder::FromText("img/");

    // Onto a name the target lists: nothing is sent, nothing forgotten.
    PublishResult result = publisher.Move({root, "a.txt", img, "a.txt"});
    EXPECT_EQ(result.outcome, O::Failed);
    EXPECT_FALSE(result.bSent);
    EXPECT_NE(result.strCause.find("已有同名文件"), std::string::npos) << result.strCause;
    EXPECT_FALSE(Renamed());
    EXPECT_EQ(ReadFile(Site() / "img/a.txt"), "other");
    EXPECT_TRUE(m_record.Find(Key("Root", "a.txt")).has_value());

    // A proven move: the row goes with the file.
    result = publisher.Move({root, "a.txt", img, "c.txt"});
    EXPECT_EQ(result.outcome, O::Done) << result.strCause << Reported();
    EXPECT_FALSE(m_record.Find(Key("Root", "a.txt")).has_value());
    const auto moved = m_record.Find(Key("img/", "c.txt"));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->strHash, HashBytes("aaaa"));

    // A move the service refuses is not done, and leaves no row for either name.
    m_service->SetFault(EmulatorExchange::Rename, EmulatorFault::ErrorStatus);
    result = publisher.Move({root, "b.txt", root, "d.txt"});
    m_service->ResetFaults();
    EXPECT_EQ(result.outcome, O::Failed);
    EXPECT_TRUE(result.bSent);
    EXPECT_TRUE(fs::exists(Site() / "b.txt"));
    EXPECT_FALSE(m_record.Find(Key("Root", "b.txt")).has_value());
    EXPECT_FALSE(m_record.Find(Key("Root", "d.txt")).has_value());
}

// After a deletion went, only the folder's own page can prove it: not a
// listing that failed (its old entries), nor an error page without rows.
TEST_P(RecordTruthTest, ADeletionIsProvenOnlyByTheFoldersOwnPage) {
    const struct {
        const char* name;
        std::function<void(RecordTruthTest&)> beforeProof;
        O outcome;
    } cases[] = {
        {"the folder's empty page", [](RecordTruthTest&) {}, O::Done},
        {"a listing that fails",
         [](RecordTruthTest& t) {
             t.m_service->SetFault(EmulatorExchange::List, EmulatorFault::CutBody);
         },
         O::Unknown},
        {"an error page for a folder gone",
         [](RecordTruthTest& t) { fs::remove_all(t.Site() / "sub"); }, O::Unknown},
    };
    LogIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutFile(Site() / "sub/x.htm", "x");
        ASSERT_TRUE(m_record.Store(Key("sub/", "x.htm"), {1, 1, HashBytes("x")}));
        ASSERT_TRUE(m_site.ListFolder("sub/")) << Reported();
        m_service->ClearRequests();
        CPublisher publisher(m_site, m_record);
        CHook hook;
        bool bDone = false;
        hook.hook = [&] {
            if (!bDone && DeletionSent()) {
                bDone = true;
                c.beforeProof(*this);
            }
        };
        const auto results =
            publisher.Delete({{CRemoteFolder::FromText("sub/"), "x.htm", false}}, &hook);
        m_service->ResetFaults();
        EXPECT_TRUE(bDone);
        EXPECT_EQ(results.at(0).outcome, c.outcome) << results[0].strCause;
        // The row went before the request, whatever its proof comes to.
        EXPECT_FALSE(m_record.Find(Key("sub/", "x.htm")).has_value());
    }
}

// A run's summary counts only what was proven; a planned deletion is held once
// an upload failed, and a listing that fails after a deletion went does not
// call it unsent.
TEST_P(RecordTruthTest, ThePlanRunCountsOnlyProofAndTellsHeldFromUnproven) {
    PutFile(Site() / "same.htm", "AAAA");
    PutFile(Site() / "gone.htm", "g");
    PutFile(Local() / "same.htm", "BBBB");
    LogIn();
    SyncPlan plan = MakeSyncPlan(Compare(), true);
    for (SyncAction& action : plan.arrActions)
        if (action.kind == SyncActionKind::Upload)
            action.bSelected = true; // the user chose to send the unknown one
    ASSERT_EQ(plan.Selected().nUploads, 1);
    ASSERT_EQ(plan.Selected().nDeletes, 1);

    // No public address: the same-size upload stays unknown, and the planned
    // deletion waits for a run without errors.
    {
        CPublisher publisher(m_site, m_record);
        const SyncOutcome outcome = ExecuteSyncPlan(publisher, plan);
        EXPECT_EQ(outcome.nUploaded, 0);
        EXPECT_EQ(outcome.nUnknown, 1);
        EXPECT_EQ(outcome.nDeleted, 0);
        EXPECT_FALSE(outcome.strDeletionsHeld.empty());
        EXPECT_TRUE(fs::exists(Site() / "gone.htm"));
    }

    // The deletion alone, its proof's listing cut: unknown, but it was sent.
    for (SyncAction& action : plan.arrActions)
        action.bSelected = action.kind == SyncActionKind::Delete;
    struct CCut : ISyncObserver {
        RecordTruthTest& t;
        explicit CCut(RecordTruthTest& test) : t(test) {}
        bool Stopping() override {
            if (t.DeletionSent())
                t.m_service->SetFault(EmulatorExchange::List, EmulatorFault::CutBody);
            return false;
        }
    } cut(*this);
    m_service->ClearRequests();
    ASSERT_TRUE(m_site.ListFolder(""));
    CPublisher publisher(m_site, m_record);
    const SyncOutcome outcome = ExecuteSyncPlan(publisher, plan, nullptr, &cut);
    m_service->ResetFaults();
    EXPECT_EQ(outcome.nDeleted, 0);
    EXPECT_EQ(outcome.nUnknown, 1);
    EXPECT_TRUE(outcome.strDeletionsHeld.empty()) << outcome.strDeletionsHeld;
}

TEST(PublicSiteTest, TheServicesPublicAddressBelongsToItsMemberHostAlone) {
    const PublicSite own = PublicSiteFor(kDefaultMemberHost, kDefaultPublicSiteAddress, "ann");
    EXPECT_EQ(own.strBase, kDefaultPublicSiteAddress);
    const PublicSite copy =
        PublicSiteFor("127.0.0.1:8080", std::string(kDefaultPublicSiteAddress) + "/", "ann");
    EXPECT_TRUE(copy.strBase.empty());
    EXPECT_NE(copy.strWhyUnknown.find("127.0.0.1:8080"), std::string::npos) << copy.strWhyUnknown;
    const PublicSite given = PublicSiteFor("127.0.0.1:8080", "http://127.0.0.1:8081", "ann");
    EXPECT_EQ(given.strBase, "http://127.0.0.1:8081");
}

INSTANTIATE_TEST_SUITE_P(PageStyles, RecordTruthTest, kBothPageStyles, PageStyleTestName);

} // namespace
