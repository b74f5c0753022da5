// The About box: the program's icon and the line with the build's version.
#include "UiTestSupport.h"

#include "SitedockVersion.h"
#include "ui/AboutDlg.h"
#include "ui/MainFrame.h"

#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

// Checks the About box through its child windows and the main window through its icon bundle. The
// dialog is built without a parent and never shown, so no modal loop is needed, while the second
// test starts a whole frame and closes it at the end.
class AboutDlgTest : public CUiTest {};

TEST_F(AboutDlgTest, ShowsTheIconAndTheVersionLine) {
    CAboutDlg dlg(nullptr);
    EXPECT_EQ(dlg.GetTitle().utf8_string(), "关于 Sitedock");
    std::vector<std::string> arrTexts;
    wxStaticBitmap* pIcon = nullptr;
    for (wxWindow* pChild : dlg.GetChildren()) {
        if (auto* pText = dynamic_cast<wxStaticText*>(pChild))
            arrTexts.push_back(pText->GetLabel().utf8_string());
        if (auto* pBitmap = dynamic_cast<wxStaticBitmap*>(pChild))
            pIcon = pBitmap;
    }
    // Comparing the whole list also fails if a second static text appears.
    EXPECT_EQ(arrTexts, (std::vector<std::string>{std::string("Sitedock for Freewebs ") +
                                                  SITEDOCK_VERSION + " "}));
    ASSERT_NE(pIcon, nullptr);
    EXPECT_TRUE(pIcon->GetBitmap().IsOk());
    EXPECT_NE(dlg.FindWindow(CAboutDlg::IDC_ABOUT_OK), nullptr);
}

TEST_F(AboutDlgTest, TheMainWindowCarriesTheApplicationIcon) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    const wxIconBundle& icons = pFrame->GetIcons();
    ASSERT_FALSE(icons.IsEmpty());
    // FALLBACK_NONE accepts only the exact size, so a missing one is not hidden by another.
    for (int nSize : {16, 32, 48})
        EXPECT_TRUE(icons.GetIcon(nSize, wxIconBundle::FALLBACK_NONE).IsOk()) << nSize;
    CloseFrame(pFrame);
}

} // namespace
