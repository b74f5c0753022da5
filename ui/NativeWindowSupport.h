#pragma once

class wxAuiManager;
class wxColour;
class wxTopLevelWindow;

// Gives the window its size before its first showing. Under GTK the toolkit
// otherwise shows a window first at a width of two pixels, while it waits for
// the window manager's frame size, and GTK warns on every start that the menu
// bar does not fit. Does nothing on other platforms.
void SizeBeforeShowing(wxTopLevelWindow& window);

// Contrast of two colours as the accessibility guidelines reckon it: 1 (the
// same) to 21 (black on white).
double ColourContrast(const wxColour& a, const wxColour& b);
// Gives the bars' captions a readable text: where the system's caption text
// hardly stands out from the caption's colours (Wine's light grey on grey),
// it becomes black or white, whichever reads better there.
void KeepCaptionsReadable(wxAuiManager& manager);
