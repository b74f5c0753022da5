// The bars' captions stay readable whatever colours the system gives them.
#include "ui/NativeWindowSupport.h"

#include <gtest/gtest.h>
#include <wx/aui/aui.h>

namespace {

TEST(CaptionColours, AFaintCaptionTextBecomesBlackOrWhiteAndAReadableOneStays) {
    const struct {
        const char* what;
        wxColour background, gradient, text, expected;
    } cases[] = {
        // Wine's: light grey text on a light grey gradient.
        {"light", wxColour(192, 192, 192), wxColour(230, 230, 230), wxColour(200, 200, 200),
         *wxBLACK},
        {"dark", wxColour(40, 40, 40), wxColour(70, 70, 70), wxColour(90, 90, 90), *wxWHITE},
        // Readable at the background's end only: the gradient's end counts too.
        {"half", wxColour(128, 128, 128), wxColour(250, 250, 250), *wxWHITE, *wxBLACK},
        {"readable", wxColour(0, 0, 128), wxColour(10, 36, 106), wxColour(255, 255, 200),
         wxColour(255, 255, 200)},
    };
    for (const auto& c : cases) {
        wxAuiManager manager;
        wxAuiDockArt* pArt = manager.GetArtProvider();
        pArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, c.background);
        pArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, c.gradient);
        pArt->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, c.text);
        KeepCaptionsReadable(manager);
        EXPECT_EQ(pArt->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR), c.expected)
            << c.what;
    }
}

} // namespace
