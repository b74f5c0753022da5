// The window's pure functions: no display, no toolkit started.
#include "platform/PublicAddress.h"
#include "ui/KeepUpToDate.h"
#include "ui/RunProgressText.h"
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(WindowPlacementTest, StoredPlacementOpensInsideTheScreen) {
    ScreenMetrics screen{wxRect(0, 27, 1024, 741), wxSize(1024, 768), wxSize(32, 32)};
    struct Case {
        StoredPlacement stored;
        wxRect expected;
    };
    const Case cases[] = {
        // Workspace coordinates are moved by the work area's origin.
        {{1, 10, 20, 410, 620}, wxRect(20, 37, 600, 400)},
        // Too far right or down: an icon's size stays on the screen.
        {{1, 0, 5000, 300, 5400}, wxRect(1024 - 32, 27, 400, 300)},
        {{3, 5000, 0, 5300, 400}, wxRect(0, 768 - 32, 400, 300)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.stored.IsComplete());
        EXPECT_EQ(PlacementToScreen(c.stored, screen), c.expected) << c.stored.nLeft;
    }
    // Any value missing: the default place.
    EXPECT_FALSE((StoredPlacement{1, 10, -1, 410, 620}.IsComplete()));
    EXPECT_FALSE(StoredPlacement{}.IsComplete());
}

TEST(WindowPlacementTest, FirstWindowTakesMostOfTheWorkAreaCentred) {
    struct Case {
        ScreenMetrics screen;
        wxRect expected;
    };
    const Case cases[] = {
        // A laptop with a top panel: four fifths wide, the layout's height, centred below it.
        {{wxRect(0, 27, 1366, 741), wxSize(1366, 768), wxSize(32, 32)}, wxRect(137, 77, 1092, 640)},
        // A large screen: capped, still centred.
        {{wxRect(0, 0, 3840, 2160), wxSize(3840, 2160), wxSize(32, 32)},
         wxRect(1120, 530, 1600, 1100)},
        // A small screen: the whole work area rather than less than the layout needs.
        {{wxRect(0, 0, 800, 600), wxSize(800, 600), wxSize(32, 32)}, wxRect(0, 0, 800, 600)},
        // The work area may start anywhere (a panel on the left).
        {{wxRect(64, 0, 1856, 1080), wxSize(1920, 1080), wxSize(32, 32)},
         wxRect(250, 81, 1484, 918)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultFrameRect(c.screen), c.expected) << c.screen.rectWorkArea.width;
}

TEST(PublicAddressTest, BaseAddressIsTakenAsAWebAddress) {
    EXPECT_EQ(MakePublicAddress("www.example.com", "ann", "", "a.htm"),
              "http://www.example.com/ann/a.htm");
    EXPECT_EQ(MakePublicAddress("https://h//", "a b", "x/y/", "~z-_.htm"),
              "https://h/a%20b/x/y/~z-_.htm");
}

TEST(RunProgressTextTest, PaneTellsBytesSpeedAndTimeLeft) {
    struct Case {
        RunProgressSnapshot progress;
        const char* expected;
    } cases[] = {
        {{1024, 4096, 25, 512, 6}, "1.00 KB / 4.00 KB（25%），512 bytes/秒，还需 6 秒"},
        {{0, 2048, 0, 0, std::nullopt}, "0 bytes / 2.00 KB（0%），剩余时间未知"},
        {{1, 3 << 20, 0, 1, 3725}, "1 bytes / 3.00 MB（0%），1 bytes/秒，还需 1 小时 02 分"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatRunProgress(c.progress).utf8_string(), c.expected);
    EXPECT_EQ(FormatSecondsLeft(65).utf8_string(), "1 分 05 秒");
}

TEST(KeepUpToDateTest, QuietFilesGoToTheirRootsFoldersOneAtATime) {
    using namespace std::chrono_literals;
    CKeepUpToDate keep;
    keep.TurnOn("/w/site", CRemoteFolder::FromText("pub/"));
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
    keep.Changed("/w/site/a.htm", t0 + 500ms); // written again: its second starts anew
    EXPECT_TRUE(keep.TakeQuiet(t0 + 999ms, busy, unnamed).empty());
    std::map<std::string, std::string> folders;
    for (const CKeepUpToDate::File& file : keep.TakeQuiet(t0 + 1000ms, busy, unnamed))
        folders[file.strLocalPath] = file.folder.Text();
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"/w/site/img/b.gif", "pub/img/"},
                                                           {"/w/site/raw/c.txt", "Root"}}));
    folders.clear();
    for (const CKeepUpToDate::File& file : keep.TakeQuiet(t0 + 1500ms, busy, unnamed))
        folders[file.strLocalPath] = file.folder.Text();
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{"/w/site/a.htm", "pub/"}}));
    EXPECT_TRUE(keep.HasPending()); // the file in flight waits for its row
    EXPECT_TRUE(unnamed.empty());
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
    for (const char* path : {"/w/site/a.htm~", "/w/site/.a.htm.swp", "/w/site/#a.htm#",
                             "/w/site/img/Thumbs.db", "/w/site/.git/index"})
        keep.Changed(path, t0);
    EXPECT_FALSE(keep.HasPending());
    keep.Changed("/w/site/a.htm", t0);
    EXPECT_TRUE(keep.HasPending());
}

} // namespace
