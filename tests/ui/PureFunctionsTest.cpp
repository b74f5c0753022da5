// The window's pure functions: no display, no toolkit started.
#include "platform/PublicAddress.h"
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

} // namespace
