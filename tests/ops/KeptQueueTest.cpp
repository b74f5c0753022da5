// The kept queue's text: what is written is read back byte for byte, and a
// text it did not write whole is refused.
#include "ops/KeptQueue.h"

#include <gtest/gtest.h>

namespace {

// Gathers the values that are hard to carry in a text of tab-separated fields and one record per
// line. Each call builds a new queue, so a test can compare what it read with a second, untouched
// copy.
KeptQueue Sample() {
    KeptQueue queue;
    UploadItem sending;
    // The tab would split the field if it were written as it is, and the literal %41 would come
    // back as "A" if the percent sign were not escaped as well.
    sending.strLocalPath = "/home/用户/my \"site\"/a\tb%41.htm";
    sending.strFileName = "a\tb%41.htm";
    sending.folder = CRemoteFolder::FromText("images/");
    sending.state = UploadState::Sending;
    // A row caught in mid-transfer, at 400 of 1000 bytes. The reader has to drop this progress, as
    // the transfer does not outlive the program.
    sending.nPercent = 40;
    sending.nBytesSent = 400;
    sending.nTotal = 1000;
    queue.arrUploads.push_back(sending);

    UploadItem unknown;
    unknown.strLocalPath = "/l/x.bin";
    unknown.strFileName = "x.bin";
    unknown.state = UploadState::Unknown;
    // The line end inside the reason must be escaped, or the rest of it would be read as a record
    // of its own.
    unknown.strFailure = "结果未知\n第二行";
    unknown.nPercent = 100;
    // Member by member: GCC's optimiser takes a braced record for one whose
    // hash may be destroyed unset.
    SentUpload proof;
    proof.strName = "x.bin";
    proof.sent.nSize = 12;
    // A negative time checks that the field is written and read as a signed number.
    proof.sent.nModifiedNs = -5;
    proof.sent.strHash = "ab\x01";
    proof.before = ListedBefore{true, "12 bytes"};
    unknown.pendingProof = proof;
    queue.arrUploads.push_back(unknown);

    // Copied with its failure text but stripped of its proof, so that rows with and without a
    // proof stand side by side.
    UploadItem aborted = unknown;
    aborted.state = UploadState::Aborted;
    aborted.pendingProof.reset();
    queue.arrUploads.push_back(aborted);

    RemoteListing listing;
    // These bytes are not valid UTF-8. Remote names are kept as raw bytes, and a reader or writer
    // that converted them would lose the folder.
    listing.folder = CRemoteFolder::FromText("\xCE\xC4\xB5\xB5/");
    listing.arrFolders = {"images/", "\xCE\xC4\xB5\xB5/"};
    listing.rows.push_back(
        {{"gone.htm", "3 bytes"}, {PendingOperation::Kind::Delete, "", true, true, {}}});
    // The entity in the name must come back as spelled, neither decoded nor escaped again, and the
    // empty size as an empty field. With the row above, each of the two flags is seen both set and
    // unset.
    listing.rows.push_back(
        {{"a&amp;b.htm", ""}, {PendingOperation::Kind::Move, "/new.htm", false, false, {}}});
    listing.rows.push_back({{"kept.htm", "1 KB"}, {}});
    queue.listing = listing;
    queue.arrPlannedDeletions.push_back({CRemoteFolder::FromText("images/"), "old.gif", {}});
    return queue;
}

TEST(KeptQueue, ReadsBackWhatItWroteAndASendingRowWaits) {
    KeptQueue read;
    ASSERT_TRUE(ReadKeptQueue(WriteKeptQueue(Sample()), read));
    const KeptQueue sample = Sample();
    ASSERT_EQ(read.arrUploads.size(), 3u);
    const UploadItem& first = read.arrUploads[0];
    EXPECT_EQ(first.state, UploadState::Waiting);
    // -1 stands for no progress yet; the 40 percent of the sample must not survive.
    EXPECT_EQ(first.nPercent, -1);
    EXPECT_EQ(first.nBytesSent, 0);
    EXPECT_EQ(first.strLocalPath, sample.arrUploads[0].strLocalPath);
    EXPECT_EQ(first.strFileName, "a\tb%41.htm");
    EXPECT_EQ(first.folder.Text(), "images/");
    const UploadItem& unknown = read.arrUploads[1];
    EXPECT_EQ(unknown.state, UploadState::Unknown);
    EXPECT_EQ(unknown.strFailure, "结果未知\n第二行");
    ASSERT_TRUE(unknown.pendingProof);
    // The sample leaves the proof's folder unset, and unset means the root.
    EXPECT_TRUE(unknown.pendingProof->folder.IsRoot());
    EXPECT_EQ(unknown.pendingProof->sent.nSize, 12u);
    EXPECT_EQ(unknown.pendingProof->sent.nModifiedNs, -5);
    EXPECT_EQ(unknown.pendingProof->sent.strHash, "ab\x01");
    ASSERT_TRUE(unknown.pendingProof->before);
    EXPECT_EQ(unknown.pendingProof->before->strSize, "12 bytes");
    EXPECT_EQ(read.arrUploads[2].state, UploadState::Aborted);
    EXPECT_FALSE(read.arrUploads[2].pendingProof);

    ASSERT_TRUE(read.listing);
    EXPECT_EQ(read.listing->folder, sample.listing->folder);
    EXPECT_EQ(read.listing->arrFolders, sample.listing->arrFolders);
    ASSERT_EQ(read.listing->rows.size(), 3u);
    // The bound of 3 relies on the ASSERT on the row count just above; without it a short listing
    // would be read past its end.
    for (size_t i = 0; i < 3; ++i) {
        const RemoteRow &a = read.listing->rows[i], &b = sample.listing->rows[i];
        EXPECT_EQ(a.entry.strName, b.entry.strName);
        EXPECT_EQ(a.entry.strSize, b.entry.strSize);
        EXPECT_EQ(a.operation.kind, b.operation.kind);
        EXPECT_EQ(a.operation.strTargetPath, b.operation.strTargetPath);
        EXPECT_EQ(a.operation.bDeleteColours, b.operation.bDeleteColours);
        EXPECT_EQ(a.operation.bPlanned, b.operation.bPlanned);
    }
    ASSERT_EQ(read.arrPlannedDeletions.size(), 1u);
    EXPECT_EQ(read.arrPlannedDeletions[0].strName, "old.gif");
}

TEST(KeptQueue, RefusesATextItDidNotWriteWhole) {
    const std::string text = WriteKeptQueue(Sample());
    // The full text closes with "end" and a line end, so taking off 4 characters removes exactly
    // that closing line, and taking off 1 leaves it unterminated. The handwritten cases have a
    // proper header and end unless noted, so the line between is what gets them refused; in the
    // last one the escape %4 lacks its second digit.
    const std::string cases[] = {
        "",
        text.substr(0, text.size() - 4),   // cut before its end line
        text.substr(0, text.rfind("row")), // cut between lines
        text.substr(0, text.size() - 1),   // its end line cut before its line end
        text + "upload\n",                 // more after its end
        "sitedock-queue 2\nend\n",         // another version
        "sitedock-queue 1\nupload\twaiting\nend\n",
        "sitedock-queue 1\nrow\ta\tb\tdelete\t\t1\t0\nend\n", // a row without its listing
        "sitedock-queue 1\nupload\twaiting\t-1\t0\t0\t/a%4\tRoot\t\t0\nend\n",
    };
    for (const std::string& bad : cases) {
        // Starts from a full queue rather than an empty one: a reader that filled its result while
        // still parsing would leave something other than the three rows.
        KeptQueue read = Sample();
        EXPECT_FALSE(ReadKeptQueue(bad, read)) << bad;
        EXPECT_EQ(read.arrUploads.size(), 3u) << "a refused text changes nothing";
    }
    // The shortest text that is accepted, a header and an end. It shows that the handwritten cases
    // above are not refused for their frame.
    KeptQueue empty;
    EXPECT_TRUE(ReadKeptQueue("sitedock-queue 1\nend\n", empty));
}

// A restored row is named as the system splits its path, and keeps the change
// time its proof stores in the record; a file kept before that time loads.
TEST(KeptQueue, ARestoredRowIsNamedByTheSystemsSeparatorsAndKeepsTheChangeTime) {
#ifdef _WIN32
    const std::string path = "C:\\网站\\大文件.bin";
#else
    const std::string path = "/home/用户/网站/大文件.bin";
#endif
    KeptQueue queue;
    UploadItem item;
    // strFileName is left unset on purpose, so the name checked after reading can only have come
    // from splitting this path.
    item.strLocalPath = path;
    item.state = UploadState::Unknown;
    SentUpload proof;
    proof.strName = "\xB4\xF3.bin";
    proof.sent.nSize = 7;
    proof.sent.nModifiedNs = 11;
    // Too large for a double to hold exactly (beyond 2^53), so a detour through floating point
    // would change the last digits.
    proof.sent.nChangedNs = 1700000000123456789;
    item.pendingProof = proof;
    queue.arrUploads.push_back(item);
    const std::string text = WriteKeptQueue(queue);

    KeptQueue read;
    ASSERT_TRUE(ReadKeptQueue(text, read));
    ASSERT_EQ(read.arrUploads.size(), 1u);
    EXPECT_EQ(read.arrUploads[0].strFileName, "大文件.bin");
    ASSERT_TRUE(read.arrUploads[0].pendingProof);
    EXPECT_EQ(read.arrUploads[0].pendingProof->sent.nChangedNs, 1700000000123456789);

    // The change time is the last field of its line. Replacing the tab, number and line end by a
    // bare line end gives the shorter line of a file kept before that field was added.
    const std::string field = "\t1700000000123456789\n";
    const size_t at = text.find(field);
    // Without a match the cut below would produce some unrelated text, and the test would no
    // longer say anything about older files.
    ASSERT_NE(at, std::string::npos);
    const std::string older = text.substr(0, at) + "\n" + text.substr(at + field.size());
    KeptQueue old;
    ASSERT_TRUE(ReadKeptQueue(older, old)) << older;
    ASSERT_TRUE(old.arrUploads[0].pendingProof);
    // A missing change time reads as 0, and the fields before it keep their values.
    EXPECT_EQ(old.arrUploads[0].pendingProof->sent.nChangedNs, 0);
    EXPECT_EQ(old.arrUploads[0].pendingProof->sent.nModifiedNs, 11);
}

} // namespace
