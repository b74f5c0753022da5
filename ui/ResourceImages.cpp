/*
 * Turns SVG texts built into the program into the toolbar's bitmaps and the window's icon set; the
 * SVG is drawn at the size asked for, so one text serves each size.
 */
#include "ui/ResourceImages.h"

#include "ui/Resources.h"

#include "SvgResources.inc"

namespace {

constexpr int kToolbarImageSize = 16;

} // namespace

wxBitmapBundle GetToolbarImage(int nCommand) {
    const char* pszSvg = nullptr;
    switch (nCommand) {
    case ID_REFRESH_DIR:
        pszSvg = kSvg_toolbar_refresh;
        break;
    case ID_EXECUTE_OPS:
        pszSvg = kSvg_toolbar_execute;
        break;
    case ID_ABORT_OP:
        pszSvg = kSvg_toolbar_abort;
        break;
    case ID_MARK_DELETE:
        pszSvg = kSvg_toolbar_delete;
        break;
    case ID_MOVE_RENAME:
        pszSvg = kSvg_toolbar_move;
        break;
    default:
        // An empty bundle fails IsOk(), which tells the caller that the command has no image.
        return wxBitmapBundle();
    }
    return wxBitmapBundle::FromSVG(pszSvg, wxSize(kToolbarImageSize, kToolbarImageSize));
}

wxBitmapBundle GetAppIconBundle(int nSize) {
    return wxBitmapBundle::FromSVG(kSvg_app, wxSize(nSize, nSize));
}

wxIconBundle GetAppIcons() {
    wxIconBundle icons;
    // 48 is just the bundle's default size; the vector source still gives a sharp 256-pixel icon.
    wxBitmapBundle bundle = GetAppIconBundle(48);
    for (int nSize : {16, 24, 32, 48, 64, 128, 256})
        icons.AddIcon(bundle.GetIcon(wxSize(nSize, nSize)));
    return icons;
}
