#pragma once

#include "platform/desktop/ScreenMetrics.h"

#include <wx/gdicmn.h>

class wxConfigBase;

// Show commands as stored in "Frame"/"Status".
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

// The main window's placement as stored in section "Frame": the show command
// and the normal (restored) rectangle in workspace coordinates, that is,
// relative to the work area's top left corner; right and bottom exclusive.
struct StoredPlacement {
    int nStatus = -1;
    int nTop = -1;
    int nLeft = -1;
    int nBottom = -1;
    int nRight = -1;

    // False when any value is missing (-1): the window keeps its default place.
    bool IsComplete() const;
};

StoredPlacement ReadStoredPlacement(wxConfigBase& config);
void WriteStoredPlacement(wxConfigBase& config, const StoredPlacement& placement);

// The screen rectangle a stored placement opens at: moved by the work area's
// origin, but never so far right or down that less than an icon's size of
// the window is on the screen.
wxRect PlacementToScreen(const StoredPlacement& placement, const ScreenMetrics& metrics);

// Where the window opens with nothing stored: most of the work area, centred
// in it, so that the lists show more than a few rows; at most a size past
// which a larger window only holds more blank space.
wxRect DefaultFrameRect(const ScreenMetrics& metrics);

// The placement to store for a window's normal rectangle (screen coordinates).
StoredPlacement PlacementFromScreen(const wxRect& rectNormal, int nStatus,
                                    const ScreenMetrics& metrics);
