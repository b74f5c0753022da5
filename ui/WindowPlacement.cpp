/*
 * Converts the main window's placement between its stored form, relative to the work area, and
 * screen rectangles. Reading goes through ReadStoredPlacement, IsComplete and PlacementToScreen;
 * saving goes through PlacementFromScreen and WriteStoredPlacement. One direction adds the work
 * area's origin and the other subtracts it, so both need metrics of the same kind.
 */
#include "ui/WindowPlacement.h"

#include <wx/confbase.h>

#include <algorithm>

bool StoredPlacement::IsComplete() const {
    return nStatus != -1 && nTop != -1 && nLeft != -1 && nBottom != -1 && nRight != -1;
}

StoredPlacement ReadStoredPlacement(wxConfigBase& config) {
    StoredPlacement placement;
    auto read = [&config](const char* key) {
        long value = -1;
        // A missing key leaves -1, the mark IsComplete looks for.
        config.Read(wxString("/Frame/") + key, &value, -1L);
        return static_cast<int>(value);
    };
    placement.nStatus = read("Status");
    placement.nTop = read("Top");
    placement.nLeft = read("Left");
    placement.nBottom = read("Bottom");
    placement.nRight = read("Right");
    return placement;
}

void WriteStoredPlacement(wxConfigBase& config, const StoredPlacement& placement) {
    config.Write("/Frame/Status", placement.nStatus);
    config.Write("/Frame/Top", placement.nTop);
    config.Write("/Frame/Left", placement.nLeft);
    config.Write("/Frame/Bottom", placement.nBottom);
    config.Write("/Frame/Right", placement.nRight);
}

wxRect PlacementToScreen(const StoredPlacement& placement, const ScreenMetrics& metrics) {
    // Only the right and bottom are limited: on a screen 1920 wide with a 32 pixel icon, a left
    // edge of 2500 becomes 1888. The size is kept.
    int x = std::min(placement.nLeft + metrics.rectWorkArea.x,
                     metrics.sizeScreen.x - metrics.sizeIcon.x);
    int y = std::min(placement.nTop + metrics.rectWorkArea.y,
                     metrics.sizeScreen.y - metrics.sizeIcon.y);
    return wxRect(x, y, placement.nRight - placement.nLeft, placement.nBottom - placement.nTop);
}

wxRect DefaultFrameRect(const ScreenMetrics& metrics) {
    const wxRect& work = metrics.rectWorkArea;
    // A work area of 1920 by 1040 gives 1536 by 884, and centring leaves 192 pixels on the left.
    int width = std::min(work.width * 4 / 5, 1600);
    int height = std::min(work.height * 17 / 20, 1100);
    // Not below the size the layout was drawn for, where the screen has room.
    width = std::max(width, std::min(900, work.width));
    // The minimum is itself capped by the work area: a height of 600 gives 510, raised to 600 and
    // not to 640.
    height = std::max(height, std::min(640, work.height));
    return wxRect(work.x + (work.width - width) / 2, work.y + (work.height - height) / 2, width,
                  height);
}

StoredPlacement PlacementFromScreen(const wxRect& rectNormal, int nStatus,
                                    const ScreenMetrics& metrics) {
    StoredPlacement placement;
    placement.nStatus = nStatus;
    placement.nLeft = rectNormal.x - metrics.rectWorkArea.x;
    placement.nTop = rectNormal.y - metrics.rectWorkArea.y;
    // Built on the shifted left edge, so that right minus left gives the width back in
    // PlacementToScreen.
    placement.nRight = placement.nLeft + rectNormal.width;
    placement.nBottom = placement.nTop + rectNormal.height;
    return placement;
}
