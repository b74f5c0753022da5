#pragma once

#include <wx/gdicmn.h>

// What placing a top-level window needs to know of the primary screen.
struct ScreenMetrics {
    wxRect rectWorkArea; // the screen less the desktop's panels
    wxSize sizeScreen;
    wxSize sizeIcon; // a standard (large) icon
};

ScreenMetrics GetPrimaryScreenMetrics();
