#include "ui/NativeWindowSupport.h"

#include <wx/toplevel.h>

#include <algorithm>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

void SizeBeforeShowing(wxTopLevelWindow& window) {
#ifdef __WXGTK3__
    // The toolkit keeps a window that was never laid out at GTK's 1 x 1 and
    // widens that to 2 for its first showing; a window already given a size
    // is shown at that size instead. The first layout then corrects it to
    // what the window manager gives.
    GtkWidget* pWidget = window.GetHandle();
    GtkAllocation allocation;
    gtk_widget_get_allocation(pWidget, &allocation);
    if (!window.IsShown() && allocation.width <= 1) {
        const wxSize size = window.GetSize();
        allocation = {0, 0, std::max(size.x, 2), std::max(size.y, 1)};
        gtk_widget_set_allocation(pWidget, &allocation);
    }
#else
    (void)window;
#endif
}
