// Site names that differ only in case, on a local file system that takes them
// for one name: the mirror saves the first and leaves the second as a
// conflict, and a comparison deletes neither. The file system's rule is set by
// the test, so this runs on any system; the probe of the real one is tested
// under Wine (ServiceSyncEndToEndTest.cpp).
#include "ops/sync/FolderComparison.h"
#include "platform/FolderCase.h"
#include "tests/ops/sync/MirrorFixture.h"

namespace {

// Keeps each reported clash under the name that was not saved, beside what the base log collects.
// A second report for the same name would overwrite the first, so the map's size counts dropped
// files, not calls.
struct CClashLog : CStepLog {
    std::map<std::string, std::string> clashes; // not saved -> kept
    void FileClashed(const std::string& relative, const std::string& kept) override {
        clashes[relative] = kept;
    }
};

// The first pair differs in five letters at the root, the second in one letter inside a folder
// whose name is not ASCII, so the rule is tried below the root as well.
const std::vector<std::pair<std::string, std::string>> kTwins{
    {"README.txt", "Readme.txt"},
    {"文档/Notes 说明.htm", "文档/notes 说明.htm"},
};

} // namespace

TEST_P(MirrorTest, OfTwoNamesThatDifferInCaseOnlyTheFirstIsSavedAndTheSecondIsAConflict) {
    for (const auto& [one, other] : kTwins) {
        // The bytes carry the file's own name, so the twins differ in content and a saved copy
        // shows which of them it came from.
        PutFile(Site() / one, "bytes of " + one);
        PutFile(Site() / other, "the other file, " + other);
    }
    PutFile(Site() / "index.htm", "home");
    LogIn();
    // The loop itself does not empty Dest(), so the --overwrite round starts after the plain one
    // has saved its files and must still report the same two clashes.
    for (bool bOverwrite : {false, true}) {
        SCOPED_TRACE(bOverwrite ? "--overwrite" : "plain");
        MirrorOptions options;
        options.nameCase = LocalNameCase::Ignored;
        options.bOverwrite = bOverwrite;
        CClashLog log;
        const MirrorOutcome outcome = Mirror(options, &log);
        EXPECT_TRUE(outcome.bComplete) << Reported();
        EXPECT_EQ(outcome.nFailed, 0);
        // Two pairs lose one file each. Each clash also counts as a conflict, and nothing else
        // may, so both numbers are 2 while the run stays complete with no failure.
        EXPECT_EQ(outcome.nCaseClashes, 2);
        EXPECT_EQ(outcome.nConflicts, 2);
        ASSERT_EQ(log.clashes.size(), 2u);
        for (const auto& [one, other] : kTwins) {
            // Whichever the listing gave first is kept, with its own bytes.
            const bool bOneKept = log.clashes.count(other) > 0;
            // If neither name was reported, this takes `one` as the dropped file; the lookup below
            // then yields an empty string and the test fails there.
            const std::string& kept = bOneKept ? one : other;
            const std::string& dropped = bOneKept ? other : one;
            EXPECT_EQ(log.clashes[dropped], kept);
            // A dropped file must leave no entry among the logged steps; the clash report is its
            // only trace in the log.
            EXPECT_EQ(log.steps.count(dropped), 0u) << dropped;
            EXPECT_EQ(ReadFile(Dest() / kept), ReadFile(Site() / kept));
            EXPECT_FALSE(fs::exists(Dest() / dropped)) << "the second one was written";
            // One message has to hold both names. The search is case-sensitive, so "Readme.txt"
            // alone does not pass for "README.txt".
            const bool bNamed = std::any_of(outcome.arrMessages.begin(), outcome.arrMessages.end(),
                                            [&](const std::string& m) {
                                                return m.find(kept) != std::string::npos &&
                                                       m.find(dropped) != std::string::npos;
                                            });
            EXPECT_TRUE(bNamed) << "no message names " << kept << " and " << dropped;
        }
        EXPECT_EQ(ReadFile(Dest() / "index.htm"), "home");
    }
}

TEST_P(MirrorTest, WhereCaseCountsBothTwinsAreSaved) {
    for (const auto& [one, other] : kTwins) {
        PutFile(Site() / one, "bytes of " + one);
        PutFile(Site() / other, "the other file, " + other);
    }
    LogIn();
    // This folder's own file system tells (Linux's are case-sensitive).
    for (LocalNameCase rule : {LocalNameCase::Sensitive, LocalNameCase::Probe}) {
        MirrorOptions options;
        options.nameCase = rule;
        // Where the real folder ignores case, the probe would rightly find clashes, so the
        // expectations below hold only for the Sensitive round.
        if (rule == LocalNameCase::Probe && FolderIgnoresCase(m_base.string()))
            continue;
        const MirrorOutcome outcome = Mirror(options);
        EXPECT_EQ(outcome.nCaseClashes, 0);
        EXPECT_EQ(outcome.nConflicts, 0);
        EXPECT_EQ(Tree(Dest()), Tree(Site()));
    }
}

TEST_P(SyncTest, TwinsOfTheSiteAreNeverDeletedWhereTheLocalSideIgnoresCase) {
    PutFile(Site() / "README.txt", "upper");
    PutFile(Site() / "Readme.txt", "mixed");
    PutFile(Site() / "gone.htm", "deleted locally");
    PutFile(Local() / "index.htm", "home");
    PutFile(Site() / "index.htm", "home");
    LogIn();
    // The flag sets two expectations: whether the twins may be deleted and, inverted, whether a
    // message must name them.
    struct Case {
        const char* what;
        LocalNameCase rule;
        bool bTwinsDeletable;
    };
    for (const Case& c : {Case{"ignores case", LocalNameCase::Ignored, false},
                          Case{"case counts", LocalNameCase::Sensitive, true}}) {
        SCOPED_TRACE(c.what);
        CompareOptions options = Options();
        options.nameCase = c.rule;
        // Only a comparison is made and no plan is carried out, so both cases see the same site.
        const FolderComparison comparison = CompareFolder(m_site, m_record, options);
        ASSERT_TRUE(comparison.bComplete) << Reported();
        std::map<std::string, const CompareItem*> items;
        for (const CompareItem& item : comparison.arrItems)
            items[item.strRelative] = &item;
        for (const char* twin : {"README.txt", "Readme.txt"}) {
            // Checked before use, because operator[] on a missing name would insert a null pointer
            // and the next line would follow it.
            ASSERT_TRUE(items.count(twin)) << twin;
            EXPECT_EQ(items[twin]->kind, CompareKind::RemoteOnly);
            EXPECT_EQ(items[twin]->bDeletable, c.bTwinsDeletable) << items[twin]->strDetail;
        }
        ASSERT_TRUE(items.count("gone.htm"));
        // A remote file without a twin stays deletable under both rules, so holding back the twins
        // must not switch off deletion as a whole.
        EXPECT_TRUE(items["gone.htm"]->bDeletable) << "only the twins are held back";
        const bool bProblem = std::any_of(comparison.arrMessages.begin(),
                                          comparison.arrMessages.end(), [](const std::string& m) {
                                              return m.find("README.txt") != std::string::npos &&
                                                     m.find("Readme.txt") != std::string::npos;
                                          });
        EXPECT_EQ(bProblem, !c.bTwinsDeletable);
    }
}
