// Which changed files keeping a folder up to date sends, and where to.
#include "ops/KeepUpToDate.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The time is handed to Changed and TakeQuiet, so the quiet second is tested with offsets from t0
// and no sleeping.
TEST(KeepUpToDateTest, QuietFilesGoToTheirRootsFoldersOneAtATime) {
    using namespace std::chrono_literals;
    CKeepUpToDate keep;
    keep.TurnOn("/w/site", CRemoteFolder::FromText("pub/"));
    // A kept folder inside another kept one, with its own remote folder. The deeper root wins:
    // c.txt goes to Root, not to pub/raw/.
    keep.TurnOn("/w/site/raw", CRemoteFolder());
    const auto t0 = CKeepUpToDate::Clock::now();
    keep.Changed("/w/other/a.htm", t0);    // not kept
    keep.Changed("/w/site-old/a.htm", t0); // a name that only starts alike
    keep.Changed("/w/site/a.htm", t0);
    keep.Changed("/w/site/img/b.gif", t0);
    keep.Changed("/w/site/raw/c.txt", t0);
    keep.Changed("/w/site/busy.htm", t0);
    std::vector<std::string> unnamed;
    auto busy = [](const std::string& path) { return path == "/w/site/busy.htm"; };
    // This moves a.htm's due time from 1000 ms to 1500 ms, so it is missing from the take at 1000
    // ms and alone in the one at 1500 ms.
    keep.Changed("/w/site/a.htm", t0 + 500ms); // written again: its second starts anew
    EXPECT_TRUE(keep.TakeQuiet(t0 + 999ms, busy, unnamed).empty());
    std::map<std::string, std::string> folders;
    for (const CKeepUpToDate::File& file : keep.TakeQuiet(t0 + 1000ms, busy, unnamed))
        folders[file.strLocalPath] = file.folder.Text();
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"/w/site/img/b.gif", "pub/img/"},
                                                           {"/w/site/raw/c.txt", "Root"}}));
    // Emptied so that a file handed out twice would show up in the second comparison.
    folders.clear();
    for (const CKeepUpToDate::File& file : keep.TakeQuiet(t0 + 1500ms, busy, unnamed))
        folders[file.strLocalPath] = file.folder.Text();
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"/w/site/a.htm", "pub/"}}));
    EXPECT_TRUE(keep.HasPending()); // the file in flight waits for its row
    EXPECT_TRUE(unnamed.empty());
    // Drops busy.htm, which was still waiting under this root. The nested root was turned on by
    // itself and stays on.
    keep.TurnOff("/w/site");
    EXPECT_EQ(keep.RootOf("/w/site/a.htm"), "");
    EXPECT_EQ(keep.RootOf("/w/site/raw/x"), "/w/site/raw");
    EXPECT_FALSE(keep.HasPending());
}

TEST(KeepUpToDateTest, EditorAndSystemFilesAndIgnoredOnesNeverWait) {
    using namespace std::chrono_literals;
    CKeepUpToDate keep;
    keep.TurnOn("/w/site", CRemoteFolder());
    const auto t0 = CKeepUpToDate::Clock::now();
    // The last path has an ordinary file name; it is the .git folder above it that rules it out.
    for (const char* path : {"/w/site/a.htm~", "/w/site/.a.htm.swp", "/w/site/#a.htm#",
                             "/w/site/img/Thumbs.db", "/w/site/.git/index"})
        keep.Changed(path, t0);
    EXPECT_FALSE(keep.HasPending());
    // An ordinary name under the same root does wait, so the check above did not pass merely
    // because nothing is kept.
    keep.Changed("/w/site/a.htm", t0);
    EXPECT_TRUE(keep.HasPending());
}

} // namespace
