/*
 * Reads the work area, full size and icon size of display 0, putting 32 for an icon width or
 * height the system does not give.
 */
#include "platform/desktop/ScreenMetrics.h"

#include <wx/display.h>
#include <wx/settings.h>

ScreenMetrics GetPrimaryScreenMetrics() {
    ScreenMetrics metrics;
    wxDisplay display(0u);
    metrics.rectWorkArea = display.GetClientArea();
    metrics.sizeScreen = display.GetGeometry().GetSize();
    int nIconX = wxSystemSettings::GetMetric(wxSYS_ICON_X);
    int nIconY = wxSystemSettings::GetMetric(wxSYS_ICON_Y);
    metrics.sizeIcon = wxSize(nIconX > 0 ? nIconX : 32, nIconY > 0 ? nIconY : 32);
    return metrics;
}
