#include "ui/NativeWindowSupport.h"

#include <wx/toplevel.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

void RealizeBeforeShowing(wxTopLevelWindow& window) {
#ifdef __WXGTK3__
    // Realized now, GTK gives the window its own size at once.
    if (!window.IsShown())
        gtk_widget_realize(window.GetHandle());
#else
    (void)window;
#endif
}
