// When the public address itself cannot be reached, a run says so once and
// does not try it again for every file; a failure of one file stays that file's.
#include "ops/sync/Publisher.h"
#include "tests/ops/sync/MirrorFixture.h"
#include "tests/support/ScriptedServer.h"

#include <memory>

namespace {

using K = CompareKind;

// A public address, and how often it was reached.
struct PublicPeer {
    const char* pszName;
    // True means the first read that fails ends the tries for the whole run, so one failure is
    // told and the other files are passed over. False means each file is tried and fails on its
    // own. The tests pick their expectations by this flag.
    bool bAddressFails; // the failure is the address's, not one file's
    // A factory rather than a server, so each run gets a fresh one whose count of connections
    // starts at zero.
    std::function<std::unique_ptr<CScriptedServer>()> start; // null: a refusing port
};

// The order matters: the last test takes kPeers[1], which must both fail as an address and be able
// to count its connections.
const PublicPeer kPeers[] = {
    {"refused", true, nullptr},
    {"accepts and closes", true,
     [] {
         return std::make_unique<CScriptedServer>([](CServerConnection& c) {
             c.ReadRequest();
             c.Close();
         });
     }},
    {"answers 404", false,
     [] { return std::make_unique<CScriptedServer>(ReplyWith("HTTP/1.0 404 Not Found\r\n\r\n")); }},
    {"cuts the body short", false,
     [] {
         // Announces 100 bytes and sends 3. The address did answer, so this is the file's failure.
         return std::make_unique<CScriptedServer>(
             ReplyWith("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
     }},
};

// Exactly one of the two pointers is set, and Site() and Accepted() tell the cases apart by
// m_server being null.
class PublicPeerRun {
public:
    explicit PublicPeerRun(const PublicPeer& peer) {
        if (peer.start)
            m_server = peer.start();
        else
            m_refusing = std::make_unique<CRefusingPort>();
    }
    PublicSite Site() const {
        const uint16_t port = m_server ? m_server->Port() : m_refusing->Port();
        return {"http://127.0.0.1:" + std::to_string(port), kEmulatedUser};
    }
    // Connections the peer took; a refusing port takes none.
    int Accepted() const { return m_server ? m_server->Accepted() : 0; }

private:
    std::unique_ptr<CScriptedServer> m_server;
    std::unique_ptr<CRefusingPort> m_refusing;
};

// Counts the lines that hold the text, not the hits within them: a line naming it twice adds 1.
int Occurrences(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(part) != std::string::npos;
    return n;
}

constexpr int kFiles = 5;

} // namespace

// A fixture type of its own makes this a separate suite, so the cases written for MirrorTest are
// not run again under it.
class PublicAddressFailureTest : public MirrorTest {
protected:
    // "site 0" and "mine 0" are both 6 bytes, and so on for each pair, so sizes cannot settle the
    // comparison and the bytes must be read from the public address.
    void PutSameSizeFiles() {
        for (int i = 0; i < kFiles; ++i) {
            PutFile(Site() / ("f" + std::to_string(i) + ".htm"), "site " + std::to_string(i));
            PutFile(Local() / ("f" + std::to_string(i) + ".htm"), "mine " + std::to_string(i));
        }
    }
};

TEST_P(PublicAddressFailureTest, AComparisonByContentSaysTheAddressFailedOnce) {
    PutSameSizeFiles();
    LogIn();
    for (const PublicPeer& peer : kPeers) {
        SCOPED_TRACE(peer.pszName);
        PublicPeerRun run(peer);
        CompareOptions options = Options(true);
        options.publicSite = run.Site();
        const FolderComparison comparison = CompareFolder(m_site, m_record, options);
        ASSERT_TRUE(comparison.bComplete);
        std::vector<std::string> details;
        for (const CompareItem& item : comparison.arrItems) {
            // Bytes that could not be read prove neither equality nor difference, whichever way
            // the peer failed.
            EXPECT_EQ(item.kind, K::Unknown) << item.strRelative << " " << item.strDetail;
            details.push_back(item.strDetail);
        }
        ASSERT_EQ(details.size(), size_t(kFiles));
        // With 5 files, the first meets the failure and the line speaks of the other 4.
        const std::string notRead = CPublicReadRun::NotReadLine(kFiles - 1);
        if (peer.bAddressFails) {
            EXPECT_EQ(Occurrences(comparison.arrMessages, run.Site().strBase), 1);
            EXPECT_EQ(Occurrences(comparison.arrMessages, notRead), 1);
            EXPECT_EQ(Occurrences(details, run.Site().strBase), 0) << "told once, not per file";
            // At most 1, not exactly 1: the refusing port counts 0 connections, the peer that
            // accepts and closes counts 1.
            EXPECT_LE(run.Accepted(), 1) << "tried again after the address failed";
        } else {
            EXPECT_EQ(Occurrences(comparison.arrMessages, notRead), 0);
            EXPECT_EQ(Occurrences(details, "/f"), kFiles) << "each file's own failure";
            EXPECT_EQ(run.Accepted(), kFiles);
        }
    }
}

TEST_P(PublicAddressFailureTest, AMirrorCountsTheFilesItPassedOverAsFailed) {
    PutSameSizeFiles();
    LogIn();
    for (const PublicPeer& peer : kPeers) {
        SCOPED_TRACE(peer.pszName);
        PublicPeerRun run(peer);
        CStepLog log;
        fs::remove_all(Dest());
        // Called directly because Mirror() would read from the fixture's own service instead of
        // this peer.
        const MirrorOutcome outcome =
            MirrorSite(m_site, run.Site(), Dest().string(), m_mirrored, {}, &log);
        EXPECT_TRUE(outcome.bComplete);
        // Holds for both kinds of peer: 5 failures of single files, or 1 that met the dead address
        // plus 4 not read.
        EXPECT_EQ(outcome.nFailed, kFiles) << "not read is never done";
        EXPECT_EQ(outcome.nWritten + outcome.nIdentical, 0);
        EXPECT_TRUE(log.steps.empty());
        const std::string notRead = CPublicReadRun::NotReadLine(kFiles - 1);
        if (peer.bAddressFails) {
            // The observer hears only of the file that met the failure; the other 4 show up in
            // nNotRead and in one message.
            EXPECT_EQ(log.failures.size(), 1u);
            EXPECT_EQ(outcome.nNotRead, kFiles - 1);
            EXPECT_EQ(Occurrences(outcome.arrMessages, run.Site().strBase), 1);
            EXPECT_EQ(Occurrences(outcome.arrMessages, notRead), 1);
            EXPECT_LE(run.Accepted(), 1);
        } else {
            EXPECT_EQ(log.failures.size(), size_t(kFiles));
            EXPECT_EQ(outcome.nNotRead, 0);
            EXPECT_EQ(run.Accepted(), kFiles);
        }
        EXPECT_EQ(Tree(Dest()), (std::map<std::string, std::string>{}));
    }
}

// The run, not the engine, holds the failure: a publisher in the same run as
// the comparison does not try the address again, and the next run does.
TEST_P(PublicAddressFailureTest, TheFailureLastsForTheRunThatMetIt) {
    PutSameSizeFiles();
    LogIn();
    PublicPeerRun peer(kPeers[1]);
    CPublicReadRun publicRead;
    CompareOptions options = Options(true);
    options.publicSite = peer.Site();
    // Sharing the run by pointer lets the failure outlast CompareFolder and reach the publisher,
    // so publicRead must outlive both uses.
    options.pPublicRead = &publicRead;
    CompareFolder(m_site, m_record, options);
    ASSERT_FALSE(publicRead.Failure().empty());
    EXPECT_EQ(publicRead.NotRead(), kFiles - 1);

    // The site already holds a file of this size: only the bytes can prove the upload.
    PutFile(Local() / "f0.htm", "also 0");
    CPublisher publisher(m_site, m_record);
    publisher.SetPublicSite(peer.Site());
    publisher.SetPublicReadRun(&publicRead);
    PublishUpload upload{(Local() / "f0.htm").string(), CRemoteFolder(), "f0.htm", std::nullopt};
    const std::vector<PublishResult> results = publisher.Upload({upload});
    ASSERT_EQ(results.size(), 1u);
    // The upload can be neither confirmed nor denied without reading the bytes back.
    EXPECT_EQ(results[0].outcome, PublishOutcome::Unknown);
    EXPECT_NE(results[0].strCause.find(CPublicReadRun::NotReadReason()), std::string::npos)
        << results[0].strCause;
    // Still the one connection of the comparison: the publisher made none.
    EXPECT_EQ(peer.Accepted(), 1);

    // Begin starts the run afresh. The count then goes from 1 to 2, not to 6, because the first
    // file meets the failure again and the other 4 are passed over.
    publicRead.Begin();
    CompareFolder(m_site, m_record, options);
    EXPECT_EQ(peer.Accepted(), 2) << "a new run tries the address again";
}

// TEST_P cases run only for a suite that is instantiated, and an instantiation of MirrorTest would
// not cover this derived fixture.
INSTANTIATE_TEST_SUITE_P(PageStyles, PublicAddressFailureTest, kBothPageStyles, PageStyleTestName);
