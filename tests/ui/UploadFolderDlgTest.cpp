// The upload-folder dialog preselects the folder chosen last time, by its name.
#include "UiTestSupport.h"

#include "ui/UploadFolderDlg.h"

namespace {

class UploadFolderDlgTest : public CUiTest {};

TEST_F(UploadFolderDlgTest, PreselectsTheStoredFolderByNameElseTheListedElseTheFirst) {
    struct Case {
        const char* pszStored; // UTF-8; null: none stored
        long nOldIndex;        // kept by an older version; -2: none
        const char* pszListed; // the listed folder's text (service bytes)
        int nSelected;
        const char* pszStoredAfter; // what the new key holds then
    } cases[] = {
        {nullptr, -2, "", 0, nullptr},
        {"文档/", -2, "images/", 2, "文档/"},
        {"gone/", -2, "images/", 1, "gone/"}, // a folder no longer there: the listed one
        {nullptr, -2, "images/", 1, nullptr},
        // An older index is read once, as the folder it names, and kept by name.
        {nullptr, 2, "", 2, "文档/"},
        {"images/", 2, "", 1, "images/"}, // the name wins over an index left behind
        {nullptr, 7, "Root", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszStored ? c.pszStored : "-") + " " +
                     std::to_string(c.nOldIndex) + " " + c.pszListed);
        Config().DeleteEntry("/Setup/LastUploadFolderName");
        Config().DeleteEntry("/Setup/LastUploadFolder");
        if (c.pszStored)
            Config().Write("/Setup/LastUploadFolderName", wxString::FromUTF8(c.pszStored));
        if (c.nOldIndex != -2)
            Config().Write("/Setup/LastUploadFolder", c.nOldIndex);
        CUploadFolderDlg dlg(nullptr);
        dlg.m_arrFolders = {"Root", "images/", "\xCE\xC4\xB5\xB5/"}; // "文档/"
        dlg.m_strListed = c.pszListed;
        dlg.TransferDataToWindow();
        ASSERT_EQ(dlg.m_wndFolder->GetCount(), 3u);
        EXPECT_EQ(dlg.m_wndFolder->GetSelection(), c.nSelected);
        EXPECT_EQ(dlg.m_wndFolder->GetString(2).utf8_string(), "文档/");
        dlg.TransferDataFromWindow();
        EXPECT_EQ(dlg.m_nFolder, c.nSelected);
        wxString after;
        EXPECT_EQ(Config().Read("/Setup/LastUploadFolderName", &after),
                  c.pszStoredAfter != nullptr);
        if (c.pszStoredAfter) {
            EXPECT_EQ(after.utf8_string(), c.pszStoredAfter);
        }
        if (c.nOldIndex != -2 && !c.pszStored) {
            EXPECT_FALSE(Config().HasEntry("/Setup/LastUploadFolder")) << "read once";
        }
    }
}

// Each site preselects its own choice: a folder of one site is no default of another.
TEST_F(UploadFolderDlgTest, EachSiteKeepsItsOwnChoice) {
    Config().DeleteEntry("/Setup/LastUploadFolderName");
    Config().DeleteEntry("/Setup/LastUploadFolder");
    Config().DeleteGroup("/Sites/7");
    CUploadFolderDlg::RememberChoice("", "images/");
    CUploadFolderDlg::RememberChoice("7", "\xCE\xC4\xB5\xB5/");
    // An older index is the first site's alone.
    Config().Write("/Setup/LastUploadFolder", 0L);
    for (const auto& [site, nSelected] : {std::pair<std::string, int>{"", 1}, {"7", 2}}) {
        SCOPED_TRACE(site);
        CUploadFolderDlg dlg(nullptr);
        dlg.m_strSiteId = site;
        dlg.m_arrFolders = {"Root", "images/", "\xCE\xC4\xB5\xB5/"};
        dlg.TransferDataToWindow();
        EXPECT_EQ(dlg.m_wndFolder->GetSelection(), nSelected);
    }
    EXPECT_EQ(Config().Read("/Setup/LastUploadFolderName", "").utf8_string(), "images/");
    Config().DeleteGroup("/Sites/7");
    Config().DeleteEntry("/Setup/LastUploadFolder");
}

} // namespace
