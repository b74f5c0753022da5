// The folder watcher on real folders: what it reports, for which tree, and
// how it keeps within its budget. Its calls are posted to a queue the test
// runs, as the window's event loop would.
#include "LocalTestSupport.h"

#include "ui/LocalFolderChangeHandler.h"

#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

class FolderChangeWatcherTest : public CLocalTest {
protected:
    void TearDown() override {
        m_pWatcher.reset();
        CLocalTest::TearDown();
    }
    FolderChangeWatcher& Watcher() {
        if (!m_pWatcher)
            m_pWatcher = std::make_unique<FolderChangeWatcher>(m_queue.Poster());
        return *m_pWatcher;
    }
    int Start(const std::string& folder, uint32_t filter = kLocalNotifyFilter) {
        return Watcher().StartWatch(folder, filter, &m_handler, true);
    }
    // Until the tree below the watched folder is set up.
    bool WaitForSetUp() {
        return m_queue.RunUntil([this] { return !Watcher().GetStatus().bSettingUp; });
    }
    bool WaitFor(const std::string& call) {
        return m_queue.RunUntil([&] { return m_handler.Saw(call); });
    }

    CPostQueue m_queue;
    CRecordingHandler m_handler;
    std::unique_ptr<FolderChangeWatcher> m_pWatcher;
};

TEST_F(FolderChangeWatcherTest, FileChangesArriveWithFullPathsAndARenameOnce) {
    fs::create_directories(m_pathRoot / "sub" / "deeper");
    ASSERT_EQ(Start(Root()), 0);
    ASSERT_TRUE(WaitForSetUp());
    const std::string r = Root();

    WriteTextFile(m_pathRoot / "a.txt", "one");
    EXPECT_TRUE(WaitFor("added " + r + "/a.txt"));
    EXPECT_TRUE(WaitFor("modified " + r + "/a.txt"));
    fs::rename(m_pathRoot / "a.txt", m_pathRoot / "b.txt");
    EXPECT_TRUE(WaitFor("renamed " + r + "/a.txt " + r + "/b.txt"));
    fs::remove(m_pathRoot / "b.txt");
    EXPECT_TRUE(WaitFor("removed " + r + "/b.txt"));
    WriteTextFile(m_pathRoot / "sub" / "deeper" / "c.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/sub/deeper/c.txt"));
    // A rename between two folders of the tree is one call too.
    fs::rename(m_pathRoot / "sub" / "deeper" / "c.txt", m_pathRoot / "sub" / "c.txt");
    EXPECT_TRUE(WaitFor("renamed " + r + "/sub/deeper/c.txt " + r + "/sub/c.txt"));
    m_queue.RunFor(50);

    EXPECT_EQ(m_handler.Count("renamed " + r + "/a.txt " + r + "/b.txt"), 1);
    for (const std::string& call : m_handler.m_arrCalls) {
        EXPECT_EQ(call.find("//"), std::string::npos) << call;
        EXPECT_EQ(call.find("/sub/deeper "), std::string::npos) << "folders are not reported";
        EXPECT_FALSE(call.starts_with("removed " + r + "/a.txt")) << "the rename came apart";
    }
}

TEST_F(FolderChangeWatcherTest, FoldersMadeLaterHiddenOnesAndRenamedOnesAreWatched) {
    ASSERT_EQ(Start(Root() + "/"), 0); // given with its "/": no "//" in the paths
    ASSERT_TRUE(WaitForSetUp());
    const std::string r = Root();

    // mkdir -p and a file at once: the file may come before the folder's watch.
    WriteTextFile(m_pathRoot / "p" / "q" / "r" / "quick.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/p/q/r/quick.txt"));
    WriteTextFile(m_pathRoot / ".hidden" / "h.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/.hidden/h.txt"));

    fs::rename(m_pathRoot / "p", m_pathRoot / "moved");
    m_queue.RunFor(30);
    WriteTextFile(m_pathRoot / "moved" / "q" / "after.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/moved/q/after.txt"));

    // Moved out of the tree and back in.
    fs::create_directories(m_pathHome / "outside");
    fs::rename(m_pathRoot / "moved", m_pathHome / "outside" / "gone");
    WriteTextFile(m_pathHome / "outside" / "gone" / "q" / "unseen.txt");
    WriteTextFile(m_pathHome / "outside" / "in.txt");
    fs::rename(m_pathHome / "outside" / "in.txt", m_pathRoot / "in.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/in.txt"));
    m_queue.RunFor(30);
    for (const std::string& call : m_handler.m_arrCalls)
        EXPECT_EQ(call.find("unseen"), std::string::npos) << call;
}

TEST_F(FolderChangeWatcherTest, NothingReachesTheHandlerAfterStopAllWatches) {
    ASSERT_EQ(Start(Root()), 0);
    ASSERT_TRUE(WaitForSetUp());
    WriteTextFile(m_pathRoot / "before-stop.txt");
    // The change is read by the watcher's thread but not yet delivered.
    ASSERT_TRUE(m_queue.WaitForPost());
    Watcher().StopAllWatches();
    m_queue.RunFor(100);
    EXPECT_TRUE(m_handler.m_arrCalls.empty());
    WriteTextFile(m_pathRoot / "after-stop.txt");
    m_queue.RunFor(100);
    EXPECT_TRUE(m_handler.m_arrCalls.empty());
    EXPECT_FALSE(Watcher().GetStatus().bWatching);
}

TEST_F(FolderChangeWatcherTest, StopThenStartOnTheSameFolderLosesNoChange) {
    fs::create_directories(m_pathRoot / "sub");
    ASSERT_EQ(Start(Root()), 0);
    ASSERT_TRUE(WaitForSetUp());
    const std::string r = Root();
    // What the list does after each read: stop, and start on the folder read.
    WriteTextFile(m_pathRoot / "during.txt");
    fs::remove(m_pathRoot / "during.txt");
    Watcher().StopAllWatches();
    ASSERT_EQ(Start(Root()), 0);
    EXPECT_TRUE(WaitFor("removed " + r + "/during.txt"));
    // The tree is taken up as it was, not set up anew.
    EXPECT_FALSE(Watcher().GetStatus().bSettingUp);
    WriteTextFile(m_pathRoot / "sub" / "later.txt");
    EXPECT_TRUE(WaitFor("added " + r + "/sub/later.txt"));

    // Another folder replaces the watch: the old tree's changes stop.
    fs::create_directories(m_pathHome / "other");
    Watcher().StopAllWatches();
    ASSERT_EQ(Start((m_pathHome / "other").string()), 0);
    m_handler.m_arrCalls.clear();
    WriteTextFile(m_pathRoot / "old-tree.txt");
    WriteTextFile(m_pathHome / "other" / "new-tree.txt");
    EXPECT_TRUE(WaitFor("added " + (m_pathHome / "other" / "new-tree.txt").string()));
    m_queue.RunFor(50);
    EXPECT_FALSE(m_handler.Saw("added " + r + "/old-tree.txt"));
}

TEST_F(FolderChangeWatcherTest, AFolderThatCannotBeWatchedSaysWhy) {
    WriteTextFile(m_pathRoot / "file.txt");
    EXPECT_EQ(Start(Root() + "/missing"), ENOENT);
    EXPECT_EQ(Start(Root() + "/file.txt"), ENOTDIR);
    EXPECT_FALSE(Watcher().GetStatus().bWatching);
}

TEST_F(FolderChangeWatcherTest, AHugeTreeIsSetUpWithinTheBudgetAndTheShownFolderAtOnce) {
    // 40 folders of 100 each: 4,041 folders with the root.
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 100; ++j) {
            char name[32];
            std::snprintf(name, sizeof name, "d%02d/e%03d", i, j);
            fs::create_directories(m_pathRoot / name);
        }
    }
    Watcher().SetFolderBudget(500);
    ASSERT_EQ(Start(Root()), 0);
    // The shown folder is watched once StartWatch returns, set-up or not.
    WriteTextFile(m_pathRoot / "right-away.txt");
    EXPECT_TRUE(WaitFor("added " + Root() + "/right-away.txt"));
    ASSERT_TRUE(WaitForSetUp());
    FolderWatchStatus status = Watcher().GetStatus();
    EXPECT_EQ(status.nFolders, 500u);
    EXPECT_TRUE(status.bLimitReached);

    // Breadth first: every folder of the first level is watched.
    WriteTextFile(m_pathRoot / "d39" / "first-level.txt");
    EXPECT_TRUE(WaitFor("added " + Root() + "/d39/first-level.txt"));
}

TEST_F(FolderChangeWatcherTest, WithoutLastWriteOnlyNamesAreReported) {
    WriteTextFile(m_pathRoot / "old.txt");
    ASSERT_EQ(Start(Root(), kNotifyChangeFileName), 0);
    WriteTextFile(m_pathRoot / "old.txt", "rewritten");
    WriteTextFile(m_pathRoot / "new.txt");
    EXPECT_TRUE(WaitFor("added " + Root() + "/new.txt"));
    m_queue.RunFor(30);
    for (const std::string& call : m_handler.m_arrCalls)
        EXPECT_FALSE(call.starts_with("modified")) << call;
}

} // namespace
