#pragma once

class wxTopLevelWindow;

// Gives the window its size before its first showing. Under GTK the toolkit
// otherwise shows a window first at a width of two pixels, while it waits for
// the window manager's frame size, and GTK warns on every start that the menu
// bar does not fit. Does nothing on other platforms.
void SizeBeforeShowing(wxTopLevelWindow& window);
