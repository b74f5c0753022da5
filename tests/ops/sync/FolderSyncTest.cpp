// Comparing a local tree with the emulated service, carrying out the plan, and
// the upload record that makes a second run cheap.
#include "ops/sync/ContentHash.h"
#include "ops/sync/SyncPlan.h"
#include "platform/TextCodec.h"
#include "tests/ops/sync/SyncFixture.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>

using K = CompareKind;

namespace {

// The comparison's item for `relative`, or null.
const CompareItem* ItemOf(const FolderComparison& comparison, const std::string& relative) {
    // The pointer leads into the comparison's own list, so it is good only while that object lives
    // and is not assigned anew. Names are matched exactly, in UTF-8 with "/" between folders.
    for (const CompareItem& item : comparison.arrItems)
        if (item.strRelative == relative)
            return &item;
    return nullptr;
}

} // namespace

TEST_P(SyncTest, EveryFileOfATreeOfFoldersIsClassified) {
    PutFile(Site() / "index.htm", "hello");    // same size, no record
    PutFile(Site() / "a.htm", "aaa");          // local is longer
    PutFile(Site() / "img/pic.gif", "GIF89a"); // only on the service
    PutFile(Site() / "deep/er/c.txt", "c");    // two levels down, same size
    PutFile(Site() / "only/x.txt", "x");       // a folder with no local twin
    // "hello" and "world" are both 5 bytes and no record tells them apart, so the result is
    // Unknown, not Same. For a.htm, 4 bytes against 3 already prove a change.
    PutFile(Local() / "index.htm", "world");
    PutFile(Local() / "a.htm", "aaaa");
    PutFile(Local() / "img/new.gif", "GIF");
    PutFile(Local() / "deep/er/c.txt", "d");
    PutFile(Local() / "missing/sub/y.txt", "y");
    PutFile(Local() / "文档/说明.txt", "readme");
    PutFile(Site() / "文档/说明.txt", "readme!");
    LogIn();

    FolderComparison comparison = Compare();
    // Each missing level gets an item of its own, with a trailing slash: "missing/" and
    // "missing/sub/". The file below them is still New, though it cannot be sent until they exist.
    const std::map<std::string, K> expected = {
        {"index.htm", K::Unknown},      {"a.htm", K::Changed},
        {"img/pic.gif", K::RemoteOnly}, {"img/new.gif", K::New},
        {"deep/er/c.txt", K::Unknown},  {"only/x.txt", K::RemoteOnly},
        {"missing/", K::NeedsFolder},   {"missing/sub/", K::NeedsFolder},
        {"missing/sub/y.txt", K::New},  {"文档/说明.txt", K::Changed},
    };
    EXPECT_EQ(Kinds(comparison), expected);
    // Root, img/, deep/, deep/er/, only/, 文档/: each listed once.
    EXPECT_EQ(comparison.nListings, 6);
    // One request for each folder the service has. The local "missing/" and "missing/sub/" cost
    // none, since the listing of the root already shows that the first is absent.
    EXPECT_EQ(Requests("/MembersA/siteManager.jsp"), 6);

    // With false, deletions are not selected. Unknown files are not selected either: index.htm and
    // deep/er/c.txt are missing from the three uploads counted below.
    SyncPlan plan = MakeSyncPlan(comparison, false);
    SyncPlan::Counts counts = plan.Selected();
    EXPECT_EQ(counts.nUploads, 3); // a.htm, img/new.gif, 文档/说明.txt
    // The sizes are those of the local files: "aaaa" is 4, "GIF" is 3 and "readme" is 6, so 13
    // bytes are to be sent.
    EXPECT_EQ(counts.nUploadBytes, 4u + 3u + 6u);
    EXPECT_EQ(counts.nDeletes, 0);
    EXPECT_EQ(counts.nNeedsFolder, 2);
    for (const SyncAction& action : plan.arrActions) {
        EXPECT_NE(action.item.strRelative, "missing/sub/y.txt") << "it has nowhere to go";
        // A deletion may stand in the plan for the user to see, but it must be unselected unless
        // deleting was asked for.
        if (action.kind == SyncActionKind::Delete) {
            EXPECT_FALSE(action.bSelected);
        }
    }
    // The two are img/pic.gif and only/x.txt, the RemoteOnly files of the comparison.
    EXPECT_EQ(MakeSyncPlan(comparison, true).Selected().nDeletes, 2);
    // Folder names go to the service in its code page.
    const CompareItem* docs = ItemOf(comparison, "文档/说明.txt");
    ASSERT_NE(docs, nullptr);
    std::string folder;
    ASSERT_TRUE(Utf8ToService("文档/", folder));
    EXPECT_EQ(docs->strFolder, folder);
}

TEST_P(SyncTest, ATargetFolderBelowTheRootIsComparedWithItsOwnTree) {
    PutFile(Site() / "www/index.htm", "hello");
    PutFile(Site() / "www/css/s.css", "body");
    PutFile(Site() / "elsewhere.htm", "not ours");
    PutFile(Local() / "index.htm", "hi");
    LogIn();
    CompareOptions options = Options();
    options.strTarget = "www/";
    FolderComparison comparison = CompareFolder(m_site, m_record, options);
    ASSERT_TRUE(comparison.bComplete);
    // Names are relative to the target, so "www/" appears in none of them, and elsewhere.htm above
    // it is left out altogether.
    const std::map<std::string, K> expected = {{"index.htm", K::Changed},
                                               {"css/s.css", K::RemoteOnly}};
    EXPECT_EQ(Kinds(comparison), expected);

    options.strTarget = "nowhere/";
    comparison = CompareFolder(m_site, m_record, options);
    // A target that cannot be listed must not pass for an empty folder, or every local file would
    // look New. The result is incomplete and its last message names the folder.
    EXPECT_FALSE(comparison.bComplete);
    ASSERT_FALSE(comparison.arrMessages.empty());
    EXPECT_NE(comparison.arrMessages.back().find("nowhere/"), std::string::npos);
}

TEST_P(SyncTest, AnAppliedPlanIsRecordedAndASecondRunSendsOnlyListings) {
    PutFile(Site() / "old.htm", "old");
    PutFile(Local() / "index.htm", "<html>home</html>");
    // Replacing one byte by one keeps the length at 3000, the same as the version written later in
    // this test, so size cannot give that change away.
    PutFile(Local() / "img/a.gif", RandomBytes(3000, 1).replace(0, 1, "G"));
    // Without this folder on the service, img/a.gif would have nowhere to go and only one file
    // would be uploaded.
    fs::create_directories(Site() / "img");
    LogIn();

    SyncPlan plan = MakeSyncPlan(Compare(), true);
    SyncOutcome outcome = Execute(plan);
    EXPECT_EQ(outcome.nUploaded, 2) << Reported();
    EXPECT_EQ(outcome.nDeleted, 1);
    EXPECT_EQ(outcome.nFailed + outcome.nUnknown, 0);
    EXPECT_FALSE(fs::exists(Site() / "old.htm"));

    auto sent = m_record.Find(MakeRecordKeyFor("Root", "index.htm"));
    ASSERT_TRUE(sent.has_value());
    // The tags take 6 and 7 bytes and "home" takes 4, which makes 17. Size and hash are both those
    // of the local file that was sent.
    EXPECT_EQ(sent->nSize, 17u);
    EXPECT_EQ(sent->strHash, HashBytes("<html>home</html>"));

    // As a new run would: a fresh record object over the same file.
    CUploadRecord again;
    ASSERT_TRUE(again.Open(RecordPath())) << again.Message();
    m_service->ClearRequests();
    // The counter runs on through the whole test, so each check takes the difference from a value
    // read just before the comparison.
    size_t hashed = FilesHashed();
    FolderComparison second = CompareFolder(m_site, again, Options());
    EXPECT_EQ(FilesHashed() - hashed, 0u) << "files untouched since they were sent are not read";
    EXPECT_EQ(Kinds(second),
              (std::map<std::string, K>{{"index.htm", K::Same}, {"img/a.gif", K::Same}}));
    // Even with deletions on there is nothing to do: old.htm is gone from the service, and both
    // remaining files are Same.
    SyncPlan nothing = MakeSyncPlan(second, true);
    EXPECT_EQ(nothing.Selected().nUploads + nothing.Selected().nDeletes, 0);
    EXPECT_EQ(Execute(nothing, &again).nUploaded, 0);
    EXPECT_EQ(Requests("/Members/processUpload.jsp"), 0);
    EXPECT_EQ(Requests("/MembersA/siteManager.jsp"), 2);
    // The two listings, of the root and img/, are all the traffic of the second run, carrying out
    // the empty plan included.
    EXPECT_EQ(int(m_service->Requests().size()), 2) << "only the listings";

    // Touched, same bytes: still the same (by its hash); same size, new bytes: changed.
    fs::last_write_time(Local() / "index.htm",
                        fs::last_write_time(Local() / "index.htm") + std::chrono::seconds(5));
    PutFile(Local() / "img/a.gif", RandomBytes(3000, 2));
    // index.htm has a new time, so it is read, and its hash equals the recorded one. a.gif is read
    // too, and its hash differs.
    EXPECT_EQ(Kinds(CompareFolder(m_site, again, Options())),
              (std::map<std::string, K>{{"index.htm", K::Same}, {"img/a.gif", K::Changed}}));
    // The touched file's new times were kept: it is not read again.
    hashed = FilesHashed();
    EXPECT_EQ(Kinds(CompareFolder(m_site, again, Options()))["index.htm"], K::Same);
    // The one read is a.gif: a Changed result leaves the record of the sent bytes as it was, so
    // the file has to be hashed again until it is uploaded.
    EXPECT_EQ(FilesHashed() - hashed, 1u) << "only the changed file is read";

    // Other bytes of the same size, written in place with the old time put back.
    const auto time = fs::last_write_time(Local() / "index.htm");
    // "HOME" and "home" have equal length and the modification time is restored, so both still
    // match the record. Only the file's change time, which the record also keeps, shows that it
    // must be read again.
    PutFile(Local() / "index.htm", "<html>HOME</html>");
    fs::last_write_time(Local() / "index.htm", time);
    EXPECT_EQ(Kinds(CompareFolder(m_site, again, Options()))["index.htm"], K::Changed);
}

TEST_P(SyncTest, OnlyUploadsTheListingConfirmsAreRecorded) {
    PutFile(Local() / "good.htm", "good");
    PutFile(Local() / "dropped.htm", "dropped");
    // The service answers this upload but refuses to store the name.
    PutFile(Local() / ".sitedock-upload-x", "never stored");
    LogIn();
    SyncPlan plan = MakeSyncPlan(Compare(), false);
    ASSERT_EQ(plan.Selected().nUploads, 3);

    // Uploads go in name order: the first one (".sitedock-upload-x") is stored
    // nowhere; the second ("dropped.htm") never gets an answer.
    struct CDropSecond : ISyncObserver {
        // Counts the actions as they start and drops one request when the second begins. Arming it
        // at that moment makes the loss hit the upload of dropped.htm and not a request sent
        // before it.
        CServiceEmulator* service;
        int n = 0;
        void ActionStarted(const SyncAction&) override {
            if (++n == 2)
                service->DropNextRequests(1);
        }
    } dropper;
    dropper.service = m_service.get();
    SyncOutcome outcome = Execute(plan, nullptr, &dropper);
    EXPECT_EQ(outcome.nUploaded, 1);
    // An upload without an answer is not left as unknown: the listing taken afterwards lacks the
    // name, which settles it as failed. The refused name ends the same way, although its upload
    // was answered.
    EXPECT_EQ(outcome.nFailed, 2) << "not listed after it went: not kept";
    EXPECT_EQ(outcome.nUnknown, 0);
    EXPECT_TRUE(m_record.Find(MakeRecordKeyFor("Root", "good.htm")).has_value());
    // An entry stands as proof that the service holds these bytes. One written for a file that was
    // not stored could later make another file of that size pass for it.
    EXPECT_FALSE(m_record.Find(MakeRecordKeyFor("Root", "dropped.htm")).has_value());
    EXPECT_FALSE(m_record.Find(MakeRecordKeyFor("Root", ".sitedock-upload-x")).has_value());
}

TEST_P(SyncTest, ByContentReadsUnknownFilesBackThroughThePublicAddress) {
    // Both pairs match in size, 9 bytes and 4, so without a record only their content can tell
    // Same from Changed.
    PutFile(Site() / "same.htm", "identical");
    PutFile(Site() / "img/other.gif", "AAAA");
    PutFile(Local() / "same.htm", "identical");
    PutFile(Local() / "img/other.gif", "BBBB");
    LogIn();

    FolderComparison comparison = Compare(true);
    EXPECT_EQ(Kinds(comparison),
              (std::map<std::string, K>{{"same.htm", K::Same}, {"img/other.gif", K::Changed}}));
    EXPECT_EQ(Requests("/ann/same.htm", "GET"), 1);
    EXPECT_EQ(Requests("/ann/img/other.gif", "GET"), 1);
    // The result is kept: next time no read is needed.
    m_service->ClearRequests();
    // The read that found the bytes equal also stored them in the record, so a comparison without
    // reading now gets the same answer.
    EXPECT_EQ(Kinds(Compare(false))["same.htm"], K::Same);
    EXPECT_EQ(Requests("/ann/"), 0);

    // A read that fails leaves the file unknown, with the reason.
    PutFile(Site() / "gone.htm", "12345");
    PutFile(Local() / "gone.htm", "54321");
    CompareOptions options = Options(true);
    // Only the public address changes. The listing still goes through m_site and finds gone.htm
    // with 5 bytes on both sides, but reading it back under this name answers 404.
    options.publicSite.strLoginName = "nobody";
    comparison = CompareFolder(m_site, m_record, options);
    const CompareItem* gone = ItemOf(comparison, "gone.htm");
    ASSERT_NE(gone, nullptr);
    // A failed read proves nothing about the content, so the file must not turn into Changed and
    // be uploaded on that ground.
    EXPECT_EQ(gone->kind, K::Unknown);
    EXPECT_NE(gone->strDetail.find("404"), std::string::npos) << gone->strDetail;
}

// A record written before change times were kept still proves its uploads,
// by their hash, and learns their times from then on.
TEST(UploadRecordSchema, ARecordOfTheFirstVersionIsBroughtUpToDate) {
    CTempFolder temp("sitedock-record-v1");
    const std::string path = temp.Path() + "/上传 记录.sqlite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // This table has no column for change times and marks itself as version 1. The casts matter
    // because SQLite does not count a TEXT value equal to a BLOB, and the account and path columns
    // are declared as BLOB.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE uploads (member_host TEXT NOT NULL, account BLOB NOT NULL,"
                           " remote_path BLOB NOT NULL, size INTEGER NOT NULL,"
                           " modified_ns INTEGER NOT NULL, sha256 TEXT NOT NULL,"
                           " PRIMARY KEY (member_host, account, remote_path)) WITHOUT ROWID;"
                           "INSERT INTO uploads VALUES ('h', CAST('ann' AS BLOB), CAST('/a.htm' AS "
                           "BLOB), 4, 7, 'ab');"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed first, so that the record has the file to itself when it opens it and alters the
    // table.
    sqlite3_close(db);

    CUploadRecord record;
    ASSERT_TRUE(record.Open(path)) << record.Message();
    const RecordKey key{"h", "ann", "/a.htm"};
    auto found = record.Find(key);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->nSize, 4u);
    EXPECT_EQ(found->nModifiedNs, 7);
    EXPECT_EQ(found->strHash, "ab");
    EXPECT_EQ(found->nChangedNs, 0) << "unknown: the next comparison reads the file";
    // Storing under the same key replaces the old row. Reading back 9 shows that the upgraded
    // table now holds a change time.
    ASSERT_TRUE(record.Store(key, {4, 8, "ab", 9}));
    EXPECT_EQ(record.Find(key)->nChangedNs, 9);
}

TEST_P(SyncTest, AnUnusableRecordMakesFilesUnknownAndNeverStopsUploading) {
    PutFile(Site() / "a.htm", "aaaa");
    PutFile(Local() / "a.htm", "aaaa");
    PutFile(Local() / "b.htm", "new");
    LogIn();

    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    // Lives outside the loop because the lock has to last while the record is opened, compared
    // with and uploaded against. The lambda captures it by reference to hand the connection back.
    sqlite3* holder = nullptr;
    const Case cases[] = {
        {"damaged", [](const std::string& path) { PutFile(path, std::string(4096, '\x5A')); }},
        {"newer",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             // Version 99 stands for a file written by a later program, which must be refused and
             // not altered.
             sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"locked",
         [&holder](const std::string& path) {
             sqlite3_open(path.c_str(), &holder);
             // The transaction is left open on purpose: it shuts other connections out until the
             // holder is closed after the loop.
             sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_base / (std::string(c.name) + ".sqlite3")).string();
        c.spoil(path);
        // Taken after the spoiling, so the last check compares with the spoiled file and shows
        // that opening, comparing and uploading wrote nothing to it.
        const std::string before = ReadFile(path);
        CUploadRecord record;
        EXPECT_FALSE(record.Open(path));
        EXPECT_NE(record.Message().find(path), std::string::npos) << record.Message();

        FolderComparison comparison = CompareFolder(m_site, record, Options());
        ASSERT_TRUE(comparison.bComplete);
        // Both copies are 4 bytes long, and with no usable record their sameness cannot be proved.
        EXPECT_EQ(Kinds(comparison)["a.htm"], K::Unknown);
        ASSERT_FALSE(comparison.arrMessages.empty());
        EXPECT_EQ(comparison.arrMessages.back(), record.Message());
        SyncOutcome outcome = Execute(MakeSyncPlan(comparison, false), &record);
        // The one upload is b.htm, which is New; a.htm is Unknown and so not selected. The
        // record's failure costs knowledge, not the upload.
        EXPECT_EQ(outcome.nUploaded, 1);
        EXPECT_EQ(ReadFile(path), before) << "the user's file is left as it was";
        // Each case needs b.htm to be New again, otherwise the next one would find it on the
        // service and upload nothing.
        fs::remove(Site() / "b.htm");
    }
    // Closing the connection rolls back its open transaction and releases the lock.
    sqlite3_close(holder);
}

TEST_P(SyncTest, ANameThatCannotGoToTheServiceIsAnErrorForThatFileAlone) {
    PutFile(Local() / "ok.htm", "ok");
    // The byte 0xFF occurs in no valid UTF-8 text, so this name cannot be converted to the
    // service's code page.
    PutFile(Local() / std::string("bad\xFF.htm"), "bad");
    LogIn();
    FolderComparison comparison = Compare();
    auto kinds = Kinds(comparison);
    EXPECT_EQ(kinds["ok.htm"], K::New);
    EXPECT_EQ(kinds[std::string("bad\xFF.htm")], K::Error);
    // The plan takes ok.htm and leaves the Error item out, so one bad name does not hold up the
    // others.
    EXPECT_EQ(MakeSyncPlan(comparison, false).Selected().nUploads, 1);
}

// Runs every SyncTest case once for each page style. The test below is covered too, because
// GoogleTest expands parameterized tests when it is initialized, not at this line.
INSTANTIATE_TEST_SUITE_P(PageStyles, SyncTest, kBothPageStyles, PageStyleTestName);

// The page writes '>' and '"' in a checkbox value as references and leaves
// '&' as it is: the names are read once, matched, shown and sent back as the
// service holds them.
TEST_P(SyncTest, ListedNamesAreReadAsTheServiceHoldsThemAndSentBackSo) {
    PutFile(Site() / "x>y.html", "gone");
    PutFile(Site() / "文档 一/say \"hi\".htm", "gone too");
    // This name really contains the five characters "&amp;". Were it decoded, it would become
    // x&y.htm and be matched with the local file of that name, which is a different one.
    PutFile(Site() / "x&amp;y.htm", "another file");
    PutFile(Site() / "草稿.psd", "ignored");
    PutFile(Local() / "x&y.htm", "x and y");
    PutFile(Local() / ".sitedockignore", "*.psd\n");
    fs::create_directories(Local() / "文档 一");
    LogIn();

    const FolderComparison comparison = Compare();
    // Neither 草稿.psd, which the ignore file excludes, nor .sitedockignore itself becomes an item.
    // The existing local folder 文档 一 adds none either.
    EXPECT_EQ(Kinds(comparison),
              (std::map<std::string, K>{{"x&y.htm", K::New},
                                        {"x>y.html", K::RemoteOnly},
                                        {"文档 一/say \"hi\".htm", K::RemoteOnly},
                                        {"x&amp;y.htm", K::RemoteOnly}}));
    // The set holds what the listings showed before the ignore rules apply, so the .psd file is in
    // it although it has no item.
    EXPECT_EQ(
        comparison.setListedFiles,
        (std::set<std::string>{"x>y.html", "文档 一/say \"hi\".htm", "x&amp;y.htm", "草稿.psd"}));

    const SyncOutcome outcome = Execute(MakeSyncPlan(comparison, true));
    EXPECT_EQ(outcome.nUploaded, 1) << Reported();
    // A deletion works only if the name sent back is exactly the one the service holds, so three
    // deletions prove the round trip for '>', '"' and "&amp;".
    EXPECT_EQ(outcome.nDeleted, 3);
    EXPECT_EQ(outcome.nFailed + outcome.nUnknown, 0);
    EXPECT_TRUE(fs::exists(Site() / "x&y.htm"));
    EXPECT_FALSE(fs::exists(Site() / "x>y.html"));
    EXPECT_FALSE(fs::exists(Site() / "文档 一/say \"hi\".htm"));
    EXPECT_FALSE(fs::exists(Site() / "x&amp;y.htm"));
    // Ignored files are left alone on the service even when deletions are selected, because
    // without an item no action is planned for them.
    EXPECT_TRUE(fs::exists(Site() / "草稿.psd"));
}
