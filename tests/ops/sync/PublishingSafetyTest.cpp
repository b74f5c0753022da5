// What a comparison may delete and publish: a site file is deleted only when
// the local side proves the user no longer has it, and nothing leaves the
// chosen folder or the rules that keep a file off the site.
#include "ops/sync/SyncPlan.h"
#include "tests/ops/sync/SyncFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

// The reader as it is when it cannot open `folder` (mode 000 and the like): its
// files are not there, and the folder is called incomplete. The reader's own
// test shows it does so under real permissions.
LocalTreeReadFn CannotOpen(const std::string& folder) {
    // The folder name is captured by value because kCases keeps this reader long after the
    // temporary string passed to CannotOpen is gone.
    return [folder](const std::string& root, LocalTree& tree, std::string& error,
                    const LocalTreeFilter& filter) {
        // The real reader runs first, so the filter and the links behave as usual and just the
        // unreadable part is taken out afterwards.
        if (!ReadLocalTree(root, tree, error, filter))
            return false;
        // An empty folder name is a prefix of every path, so CannotOpen("") drops all files and
        // stands for a root that could not be read.
        std::erase_if(tree.arrFiles,
                      [&](const LocalFile& file) { return file.strRelative.starts_with(folder); });
        // The size check keeps the folder itself in the list: for "sub/" the entry "sub/" stays
        // and "sub/deeper/" goes.
        std::erase_if(tree.arrFolders, [&](const std::string& sub) {
            return sub.size() > folder.size() && sub.starts_with(folder);
        });
        tree.arrIncomplete.push_back(folder);
        tree.arrProblems.push_back("无法打开文件夹 " + folder);
        return true;
    };
}

// One local and remote layout with what the comparison must make of it. The entries of kCases are
// filled by position, so a new field belongs at the end with a default.
struct Case {
    const char* pszName;
    std::function<void(const fs::path& site, const fs::path& local, const fs::path& outside)> setUp;
    // Judged file by file, so a name may stand here while bWithheld is true; it is then deletable
    // in itself but must not come selected.
    std::set<std::string> deletable; // remote-only and proven gone
    std::set<std::string> kept;      // remote-only, but not proven gone
    std::set<std::string> uploads;   // upload actions
    // Expects a reason in strDeletionsWithheld for the whole comparison, not just for single
    // files.
    bool bWithheld = false;          // no deletion at all
    std::string strMessage;          // a message or ignored path that must be there
    // Left empty, the reader that Options() supplies stays in place.
    LocalTreeReadFn reader = {};
};

// The two spellings look alike but are 9 and 10 bytes long. They must be defined ahead of kCases,
// whose initialiser copies them into its sets.
const std::string kNfc = "caf\xC3\xA9.htm";  // é as one code point
const std::string kNfd = "cafe\xCC\x81.htm"; // e + combining acute

const Case kCases[] = {
    {"sub-folder that cannot be opened",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // sub/a.htm exists on both sides, but the reader hides the local one, so it looks
         // remote-only and must be kept. gone.htm lies in the root, which was read, and so counts
         // as proven gone, yet the unread folder still holds back its deletion.
         PutFile(site / "sub/a.htm", "a");
         PutFile(site / "gone.htm", "g");
         PutFile(local / "sub/a.htm", "a");
         PutFile(local / "keep.htm", "k");
     },
     {"gone.htm"},
     {"sub/a.htm"},
     {"keep.htm"},
     true,
     "无法打开文件夹 sub/",
     CannotOpen("sub/")},
    {"root that could not be listed whole",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "gone.htm", "g");
         // keep.htm is on the disk but missing from the tree the reader returns, which is why no
         // upload is expected.
         PutFile(local / "keep.htm", "k");
     },
     {},
     {"gone.htm"},
     {},
     true,
     "",
     CannotOpen("")},
    {"link to a folder inside",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // The same local file is reached by two paths, and each path counts as a file of its own.
         // Without following the link, linked/x.htm would look gone here and become deletable.
         PutFile(site / "linked/x.htm", "x");
         PutFile(site / "real/x.htm", "x");
         PutFile(local / "real/x.htm", "x");
         fs::create_directory_symlink("real", local / "linked");
     },
     {},
     {},
     {"linked/x.htm", "real/x.htm"},
     false,
     "",
     {}},
    {"link to a folder outside",
     [](const fs::path& site, const fs::path& local, const fs::path& outside) {
         PutFile(outside / "secret.txt", "secret");
         // The link is not followed, so what the user has under out/ is unknown and old.htm must
         // be kept. secret.txt must not turn up among the uploads as out/secret.txt.
         PutFile(site / "out/old.htm", "o");
         PutFile(local / "page.htm", "p");
         fs::create_directory_symlink(outside, local / "out");
     },
     {},
     {"out/old.htm"},
     {"page.htm"},
     false,
     "out 指向所选文件夹之外",
     {}},
    {"link to a file outside",
     [](const fs::path& site, const fs::path& local, const fs::path& outside) {
         PutFile(outside / "secret.txt", "secret");
         PutFile(site / "secret.txt", "older");
         // One link that leads outside keeps back its own name alone; gone.htm stays deletable and
         // selected.
         PutFile(site / "gone.htm", "g");
         fs::create_symlink(outside / "secret.txt", local / "secret.txt");
     },
     {"gone.htm"},
     {"secret.txt"},
     {},
     false,
     "secret.txt 指向所选文件夹之外",
     {}},
    {"link to a file inside",
     [](const fs::path&, const fs::path& local, const fs::path&) {
         PutFile(local / "real.htm", "r");
         fs::create_symlink("real.htm", local / "alias.htm");
     },
     {},
     {},
     {"real.htm", "alias.htm"},
     false,
     "",
     {}},
    {"loop",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "sub/up/x.htm", "x");
         PutFile(local / "sub/a.htm", "a");
         // The target ".." is taken from sub/, so the link leads to the chosen folder itself.
         // Following it would give sub/up/sub/up and so on without end.
         fs::create_directory_symlink("..", local / "sub/up");
     },
     {},
     {"sub/up/x.htm"},
     {"sub/a.htm"},
     false,
     "sub/up 是指向包含它的文件夹的链接",
     {}},
    {"empty root",
     [](const fs::path& site, const fs::path&, const fs::path&) {
         PutFile(site / "index.htm", "i");
     },
     {},
     {"index.htm"},
     {},
     true,
     "",
     {}},
    {"only empty folders",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "index.htm", "i");
         PutFile(site / "图片 一/a.gif", "a");
         // Folders without files prove no more than an empty root does, so even index.htm, plainly
         // absent here, is kept.
         fs::create_directories(local / "图片 一");
         fs::create_directories(local / "sub/deeper");
     },
     {},
     {"index.htm", "图片 一/a.gif"},
     {},
     true,
     "",
     {}},
    {"only ignored files",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "index.htm", "i");
         // Every local file here is kept off the site, the rule file included, so the tree counts
         // as empty although the disk is not. index.htm~ does not stand in for index.htm.
         PutFile(local / ".sitedockignore", "private/\n");
         PutFile(local / "private/key.txt", "k");
         PutFile(local / "index.htm~", "i");
     },
     {},
     {"index.htm"},
     {},
     true,
     "private/",
     {}},
    {"links into what is ignored",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(local / ".sitedockignore", "private/\n");
         PutFile(local / "private/key.txt", "key");
         PutFile(local / ".git/config", "[user]");
         PutFile(local / "index.htm", "i");
         PutFile(local / "文档 一/real.htm", "r");
         // The link names match no rule, but their targets do, so neither the two files nor
         // priv-alias/ may be uploaded. doc-alias leads to a folder that is not ignored and is
         // followed as usual. The old key-copy.txt on the site is kept, since that name still
         // exists here.
         fs::create_symlink("private/key.txt", local / "key-copy.txt");
         fs::create_symlink(".git/config", local / "gitconfig.txt");
         fs::create_directory_symlink("private", local / "priv-alias");
         fs::create_directory_symlink("文档 一", local / "doc-alias");
         PutFile(site / "key-copy.txt", "old");
         for (const char* folder : {"priv-alias", "文档 一", "doc-alias"})
             fs::create_directories(site / folder);
     },
     {},
     {"key-copy.txt"},
     {"index.htm", "文档 一/real.htm", "doc-alias/real.htm"},
     false,
     "priv-alias/",
     {}},
    {"folders that differ in case",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "images/a.gif", "a");
         PutFile(site / "Index.htm", "i");
         // Names that differ just in case are not the same file, yet they are no proof that the
         // site's file is gone. The differing file name gives an upload, the differing folder name
         // gives none.
         PutFile(local / "Images/a.gif", "a");
         PutFile(local / "index.htm", "i");
     },
     {},
     {"images/a.gif", "Index.htm"},
     {"index.htm"},
     false,
     "",
     {}},
    {"NFC on the site, NFD here",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / kNfc, "c");
         PutFile(local / kNfd, "c");
     },
     {},
     {kNfc},
     {kNfd},
     false,
     "",
     {}},
    {"name that is not UTF-8",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "gone.htm", "g");
         // The byte E9 followed by a dot is not valid UTF-8. A local name that cannot be read
         // might be any site file, so all deletions are withheld and the file is not uploaded.
         PutFile(local / std::string("caf\xE9.htm"), "c");
     },
     {},
     {"gone.htm"},
     {},
     true,
     "",
     {}},
    {"quote in a name",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         PutFile(site / "say %22hi%22.htm", "hi");
         // The local name with quotes is not uploaded, and the %22 name on the site is not taken
         // for it. That site file is therefore deletable in itself, but the run withholds every
         // deletion.
         PutFile(local / "say \"hi\".htm", "hi");
         PutFile(local / "ok.htm", "ok");
     },
     {"say %22hi%22.htm"},
     {},
     {"ok.htm"},
     true,
     "",
     {}},
    {"editor, system and version-control files",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         for (const char* name : {"a.htm~", ".a.htm.swp", "#a.htm#", ".DS_Store", "Thumbs.db",
                                  ".git/config", ".svn/entries", "sub/b.htm~"})
             PutFile(local / name, "x");
         PutFile(local / "sub/b.htm", "b");
         PutFile(site / "sub/c.htm", "c");
         // The built-in rules hold for the site's side too: these three files appear neither as
         // deletable nor as kept, while sub/c.htm beside them is an ordinary deletion.
         PutFile(site / ".DS_Store", "y");
         PutFile(site / "old.htm~", "y");
         PutFile(site / ".git/HEAD", "y");
     },
     {"sub/c.htm"},
     {},
     {"sub/b.htm"},
     false,
     ".git/",
     {}},
    {".sitedockignore",
     [](const fs::path& site, const fs::path& local, const fs::path&) {
         // A later rule overrides an earlier one, so art/keep.psd goes up although *.psd matches
         // it. The leading slash ties top.txt to the root, so art/top.txt goes up. The two stars
         // also match no folder at all, so both art/x/raw and art/raw stay here.
         PutFile(local / ".sitedockignore",
                 "# drafts stay here\ndrafts/\n*.psd\n!keep.psd\n/top.txt\nart/**/raw\n");
         for (const char* name : {"drafts/d.htm", "art/a.psd", "art/keep.psd", "top.txt",
                                  "art/top.txt", "art/x/raw", "art/raw"})
             PutFile(local / name, "x");
         PutFile(site / "art/old.psd", "y");
         PutFile(site / "drafts/old.htm", "y");
     },
     {},
     {},
     {"art/keep.psd", "art/top.txt"},
     false,
     "drafts/",
     {}},
};

class PublishingSafetyTest : public SyncTest {
protected:
    // All cases share one fixture, so each must start from empty folders. remove_all deletes a
    // link itself and not what it points to, so the order of the folders does not matter.
    void Reset() {
        for (const fs::path& folder : {Site(), Local(), m_base / "outside"}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
    }
};

} // namespace

TEST_P(PublishingSafetyTest, ADeletionNeedsProofAndNothingLeavesTheChosenFolder) {
    LogIn();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Reset();
        c.setUp(Site(), Local(), m_base / "outside");
        CompareOptions options = Options();
        if (c.reader)
            options.fnReadLocalTree = c.reader;
        const FolderComparison comparison = CompareFolder(m_site, m_record, options);
        // An unreadable local folder does not make the comparison incomplete; that is for site
        // listings that fail. A failure here ends the test, and the remaining cases are not run.
        ASSERT_TRUE(comparison.bComplete) << Reported();

        std::set<std::string> deletable, kept, uploads, wantedDeletes;
        const SyncPlan plan = MakeSyncPlan(comparison, true);
        for (const SyncAction& action : plan.arrActions) {
            if (action.kind == SyncActionKind::Upload)
                uploads.insert(action.item.strRelative);
            if (action.kind != SyncActionKind::Delete)
                continue;
            (action.item.bDeletable ? deletable : kept).insert(action.item.strRelative);
            if (action.bSelected)
                wantedDeletes.insert(action.item.strRelative);
            // Checks both directions: a deletion that may be chosen comes selected, and one that
            // may not be chosen does not.
            EXPECT_EQ(action.bSelected, action.CanBeSelected()) << action.item.strRelative;
            if (!action.item.bDeletable) {
                EXPECT_FALSE(action.strWithheld.empty()) << action.item.strRelative;
            }
        }
        // Whole sets are compared, so a file that should not appear, such as one from outside the
        // chosen folder, fails the case as surely as a missing one.
        EXPECT_EQ(deletable, c.deletable);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(uploads, c.uploads);
        EXPECT_EQ(!comparison.strDeletionsWithheld.empty(), c.bWithheld)
            << comparison.strDeletionsWithheld;
        EXPECT_EQ(wantedDeletes, c.bWithheld ? std::set<std::string>{} : c.deletable);
        // The names are gathered in a set, so a file planned for deletion twice would show up here
        // as a higher count.
        EXPECT_EQ(plan.Selected().nDeletes, int(wantedDeletes.size()));
        if (!c.strMessage.empty()) {
            std::string all;
            for (const std::string& m : comparison.arrMessages)
                all += m + "\n";
            for (const std::string& m : comparison.arrIgnored)
                all += m + "\n";
            EXPECT_NE(all.find(c.strMessage), std::string::npos) << all;
        }
    }
}

TEST_P(PublishingSafetyTest, AFailedListingLeavesTheComparisonUnfinishedAndDeletesNothing) {
    PutFile(Site() / "sub/a.htm", "a");
    PutFile(Site() / "gone.htm", "g");
    PutFile(Local() / "keep.htm", "k");
    LogIn();
    // The comparison's first request is lost, so it has no full view of the site.
    m_service->DropNextRequests(1);
    const FolderComparison cut = CompareFolder(m_site, m_record, Options());
    EXPECT_FALSE(cut.bComplete);
    EXPECT_EQ(MakeSyncPlan(cut, true).Selected().nDeletes, 0);
    const FolderComparison whole = Compare();
    EXPECT_EQ(whole.nListings, 2);
    // The same files yield two deletions once both folders, the root and sub/, are listed. This
    // shows that the zero above came from the cut listing and not from the layout.
    EXPECT_EQ(MakeSyncPlan(whole, true).Selected().nDeletes, 2);
}

INSTANTIATE_TEST_SUITE_P(PageStyles, PublishingSafetyTest, kBothPageStyles, PageStyleTestName);

TEST(LargeDeletionTest, ManyFilesOrMoreThanHalfOfAFolderAreAskedAboutOnceMore) {
    // Builds a plan with nDeletes selected deletions in Root, which lists nListed files, and
    // nElsewhere more in img/. With 1000 files listed there, img/ is meant to test the total count
    // rather than the share.
    auto plan = [](int nDeletes, int nListed, int nElsewhere = 0) {
        SyncPlan p;
        p.mapListedFiles["Root"] = nListed;
        p.mapListedFiles["img/"] = 1000;
        for (int i = 0; i < nDeletes + nElsewhere; ++i) {
            SyncAction action;
            action.kind = SyncActionKind::Delete;
            action.bSelected = true;
            action.item.strFolder = i < nDeletes ? "Root" : "img/";
            p.arrActions.push_back(action);
        }
        return p;
    };
    // Exactly half, 5 of 10, passes without a question; 6 of 10 is more than half and is asked
    // about. The share has no minimum count, so 1 of 1 is asked about too.
    EXPECT_EQ(LargeDeletionQuestion(plan(5, 10)), "");
    EXPECT_NE(LargeDeletionQuestion(plan(6, 10)), "");
    EXPECT_NE(LargeDeletionQuestion(plan(1, 1)), "");
    // The limit itself is still allowed; one deletion more brings the question.
    EXPECT_EQ(LargeDeletionQuestion(plan(0, 10, kManyDeletions)), "");
    EXPECT_NE(LargeDeletionQuestion(plan(0, 10, kManyDeletions + 1)), "");
    // What is not chosen, or may not be, is not asked about.
    SyncPlan unchosen = plan(6, 10);
    // bSelected stays true here, so the reason for withholding alone must take these six deletions
    // out of the count. The same plan was asked about above.
    for (SyncAction& action : unchosen.arrActions)
        action.strWithheld = "x";
    EXPECT_EQ(LargeDeletionQuestion(unchosen), "");
}
