#pragma once

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

// The toolbar button image of a command (invalid for a command without one).
wxBitmapBundle GetToolbarImage(int nCommand);

// The program's icon (resource 128) at `nSize` pixels, and the set of sizes
// the desktop picks from for the window.
wxBitmapBundle GetAppIconBundle(int nSize);
wxIconBundle GetAppIcons();
