// The window's pure functions: no display, no toolkit started.
#include "ui/PublicAddress.h"
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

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

TEST(PublicAddressTest, BaseAddressIsTakenAsAWebAddress) {
    EXPECT_EQ(MakePublicAddress("www.example.com", "ann", "", "a.htm"),
              "http://www.example.com/ann/a.htm");
    EXPECT_EQ(MakePublicAddress("https://h//", "a b", "x/y/", "~z-_.htm"),
              "https://h/a%20b/x/y/~z-_.htm");
}

} // namespace
