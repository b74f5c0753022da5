#include "ui/NativeWindowSupport.h"

#include <wx/aui/aui.h>
#include <wx/colour.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>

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

namespace {

double Luminance(const wxColour& colour) {
    auto channel = [](unsigned char value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.Red()) + 0.7152 * channel(colour.Green()) +
           0.0722 * channel(colour.Blue());
}

} // namespace

double ColourContrast(const wxColour& a, const wxColour& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void KeepCaptionsReadable(wxAuiManager& manager) {
    wxAuiDockArt* pArt = manager.GetArtProvider();
    if (!pArt)
        return;
    // Normal text asks for 4.5.
    constexpr double kReadable = 4.5;
    const struct {
        int nBackground, nGradient, nText;
    } kCaptions[] = {
        {wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR,
         wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR},
        {wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR,
         wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR}};
    for (const auto& caption : kCaptions) {
        const wxColour background = pArt->GetColour(caption.nBackground);
        const wxColour gradient = pArt->GetColour(caption.nGradient);
        const wxColour text = pArt->GetColour(caption.nText);
        // The text runs over the whole gradient: it must read on both ends.
        auto worst = [&](const wxColour& colour) {
            return std::min(ColourContrast(colour, background), ColourContrast(colour, gradient));
        };
        if (worst(text) >= kReadable)
            continue;
        pArt->SetColour(caption.nText, worst(*wxBLACK) >= worst(*wxWHITE) ? *wxBLACK : *wxWHITE);
    }
}
