// The publishing engine against the emulation: what proves an upload or a
// deletion, what the record keeps, and when planned deletions are held back.
#include "ops/sync/Publisher.h"
#include "ops/sync/ContentHash.h"
#include "site/ByteSizeFormat.h"
#include "tests/ops/sync/SyncFixture.h"

namespace {

using O = PublishOutcome;

// What the engine said of each upload once its exchange was over.
struct CSentWatcher : IPublishObserver {
    std::vector<PublishOutcome> arrSent;
    void UploadSent(size_t, const PublishResult& result) override {
        arrSent.push_back(result.outcome);
    }
};

class PublisherTest : public SyncTest {
protected:
    PublishUpload Upload(const std::string& name, const std::string& bytes) {
        PutFile(Local() / name, bytes);
        return {(Local() / name).string(), CRemoteFolder(), name, std::nullopt};
    }
    RecordKey Key(const std::string& name) const { return MakeRecordKeyFor("Root", name); }
};

TEST(ListedSizeTest, AByteCountLiesInTheRangeOfItsListedText) {
    const struct {
        const char* listed;
        uint64_t size;
        bool bHolds;
    } cases[] = {
        {"12 bytes", 12, true},     {"2.00 KB", 2048, true}, {"2.00 KB", 2050, true},
        {"2.00 KB", 12, false},     {"0 bytes", 0, true},    {"6 bytes", 5, false},
        {"3.00 MB", 3 << 20, true}, {"1.00 KB", 0, false},   {"", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedSizeHolds(c.listed, c.size), c.bHolds) << c.listed << " " << c.size;
}

// Each case: what the site holds before, the fault the upload meets, whether
// the bytes can be read back; what the engine must conclude and record.
TEST_P(PublisherTest, AnUploadIsDoneOnlyWithProof) {
    struct Case {
        const char* name;
        const char* before;  // the site's file of that name first, or null
        EmulatorFault fault; // on the upload exchange
        bool bReadBack;
        O sent, outcome; // right after the exchange, and in the end
        bool bRecorded;
    } cases[] = {
        {"new file", nullptr, EmulatorFault::None, true, O::Unknown, O::Done, true},
        {"other size before", "old", EmulatorFault::None, true, O::Unknown, O::Done, true},
        {"same size, read back", "AAAA", EmulatorFault::None, true, O::Unknown, O::Done, true},
        {"same size, no read back", "AAAA", EmulatorFault::None, false, O::Unknown, O::Unknown,
         false},
        {"no-store, new file", nullptr, EmulatorFault::NoStore, true, O::Unknown, O::Failed, false},
        {"no-store beside same size", "AAAA", EmulatorFault::NoStore, true, O::Unknown, O::Failed,
         false},
        {"no-store beside same size, no read back", "AAAA", EmulatorFault::NoStore, false,
         O::Unknown, O::Unknown, false},
        {"answer cut after the body", nullptr, EmulatorFault::CutBody, true, O::Unknown, O::Done,
         true},
        {"cut beside same size", "AAAA", EmulatorFault::CutBody, true, O::Unknown, O::Done, true},
        {"service error", nullptr, EmulatorFault::ErrorStatus, true, O::Failed, O::Failed, false},
    };
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Site() / "p.htm");
        if (c.before)
            PutFile(Site() / "p.htm", c.before);
        // A record of earlier bytes: an upload that is not proven must not leave it.
        ASSERT_TRUE(m_record.Store(Key("p.htm"), {4, 1, HashBytes("AAAA")}));
        CPublisher publisher(m_site, m_record);
        if (c.bReadBack)
            publisher.SetPublicSite(Options().publicSite);
        m_service->SetFault(EmulatorExchange::Upload, c.fault);
        CSentWatcher watcher;
        const auto results = publisher.Upload({Upload("p.htm", "BBBB")}, &watcher);
        m_service->ResetFaults();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(watcher.arrSent.size(), 1u);
        EXPECT_EQ(watcher.arrSent[0], c.sent);
        EXPECT_EQ(results[0].outcome, c.outcome) << results[0].strCause << Reported();
        if (c.outcome == O::Done) {
            EXPECT_TRUE(results[0].strCause.empty()) << results[0].strCause;
        }
        const auto recorded = m_record.Find(Key("p.htm"));
        EXPECT_EQ(recorded.has_value(), c.bRecorded);
        if (recorded) {
            EXPECT_EQ(recorded->strHash, HashBytes("BBBB"));
        }
        EXPECT_EQ(publisher.MetError(), c.outcome != O::Done);
    }
}

TEST_P(PublisherTest, AnUnknownUploadIsSettledOnlyByItsOwnFoldersListing) {
    fs::create_directories(Site() / "img");
    PutFile(Site() / "p.htm", "AAAA");
    PutFile(Site() / "img/p.htm", "BBBB"); // the same name and size elsewhere
    LogIn();
    CPublisher publisher(m_site, m_record);
    // Member by member: GCC's optimiser takes a braced record for one whose
    // hash may be destroyed unset.
    SentUpload sent;
    sent.strName = "p.htm";
    sent.sent.nSize = 4;
    sent.sent.nModifiedNs = 1;
    sent.sent.strHash = HashBytes("BBBB");
    sent.before = ListedBefore{false, ""};

    ASSERT_TRUE(m_site.ListFolder("img/"));
    EXPECT_EQ(publisher.Prove(sent, CRemoteFolder::FromText("img/"), m_site.m_arrEntries).outcome,
              O::Unknown);
    ASSERT_TRUE(m_site.ListFolder(""));
    // Its own folder shows a file of that name and size that was there before:
    // by name and size alone nothing is proven.
    sent.before = ListedBefore{true, FormatByteSize(4)};
    EXPECT_EQ(publisher.Prove(sent, CRemoteFolder(), m_site.m_arrEntries).outcome, O::Unknown);
    EXPECT_FALSE(m_record.Find(Key("p.htm")).has_value());
    // Absent before, there now with the size sent: proven, and recorded.
    sent.before = ListedBefore{false, ""};
    EXPECT_EQ(publisher.Prove(sent, CRemoteFolder(), m_site.m_arrEntries).outcome, O::Done);
    EXPECT_TRUE(m_record.Find(Key("p.htm")).has_value());
    // Listed with another size: not kept.
    sent.sent.nSize = 5;
    EXPECT_EQ(publisher.Prove(sent, CRemoteFolder(), m_site.m_arrEntries).outcome, O::Failed);
}

TEST_P(PublisherTest, ADeletionIsDoneOnlyOnceTheListingNoLongerShowsIt) {
    PutFile(Site() / "a.htm", "a");
    PutFile(Site() / "b.htm", "b");
    LogIn();
    ASSERT_TRUE(m_site.ListFolder("")); // a deletion needs the page's delete link
    CPublisher publisher(m_site, m_record);
    m_service->SetFault(EmulatorExchange::Delete, EmulatorFault::NoStore);
    auto results = publisher.Delete({{CRemoteFolder(), "a.htm", false}});
    EXPECT_EQ(results.at(0).outcome, O::Failed);
    EXPECT_TRUE(results[0].bSent);
    EXPECT_NE(results[0].strCause.find("仍在"), std::string::npos) << results[0].strCause;
    EXPECT_TRUE(fs::exists(Site() / "a.htm"));
    m_service->ResetFaults();
    results = publisher.Delete({{CRemoteFolder(), "a.htm", false}});
    EXPECT_EQ(results.at(0).outcome, O::Done) << results[0].strCause << Reported();
    EXPECT_FALSE(fs::exists(Site() / "a.htm"));

    // Never for the root itself or a name that is no name: nothing is sent.
    m_service->ClearRequests();
    for (const char* name : {"", ".", "..", "b.htm/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(publisher.SendDeletion({CRemoteFolder(), name, false}).outcome, O::Failed);
    }
    EXPECT_EQ(Requests("/MembersA/siteManager.jsp"), 0);
    EXPECT_TRUE(fs::exists(Site() / "b.htm"));
}

TEST_P(PublisherTest, AFailedUploadHoldsBackEveryPlannedDeletion) {
    PutFile(Site() / "gone.htm", "g");
    PutFile(Site() / "mine.htm", "m");
    LogIn();
    CPublisher publisher(m_site, m_record);
    m_service->SetFault(EmulatorExchange::Upload, EmulatorFault::NoStore);
    EXPECT_EQ(publisher.Upload({Upload("x.htm", "x")}).at(0).outcome, O::Failed);
    m_service->ResetFaults();
    m_service->ClearRequests();
    const auto results = publisher.Delete(
        {{CRemoteFolder(), "gone.htm", true}, {CRemoteFolder(), "mine.htm", false}});
    EXPECT_EQ(results.at(0).outcome, O::Failed);
    EXPECT_FALSE(results[0].bSent);
    EXPECT_FALSE(publisher.DeletionsHeldBecause().empty());
    EXPECT_NE(results[0].strCause.find(publisher.DeletionsHeldBecause()), std::string::npos);
    EXPECT_TRUE(fs::exists(Site() / "gone.htm"));
    // What the user marked by hand still goes.
    EXPECT_EQ(results.at(1).outcome, O::Done);
    EXPECT_FALSE(fs::exists(Site() / "mine.htm"));
    for (const EmulatorRequest& r : m_service->Requests())
        EXPECT_EQ(r.strTarget.find("gone.htm"), std::string::npos) << r.strTarget;
}

INSTANTIATE_TEST_SUITE_P(PageStyles, PublisherTest, kBothPageStyles, PageStyleTestName);

} // namespace
