// The upload-folder dialog preselects the folder chosen last time.
#include "UiTestSupport.h"

#include "ui/UploadFolderDlg.h"

namespace {

class UploadFolderDlgTest : public CUiTest {};

TEST_F(UploadFolderDlgTest, PreselectsTheStoredFolderOrElseTheFirst) {
    struct Case {
        long nStored; // -2: no value stored
        int nSelected;
    };
    // Three folders make 0 to 2 valid. 3 is the first index past the end and falls back to 0, as
    // do 5 and -1.
    for (Case c : {Case{-2, 0}, Case{2, 2}, Case{1, 1}, Case{5, 0}, Case{3, 0}, Case{-1, 0}}) {
        Config().DeleteEntry("/Setup/LastUploadFolder");
        if (c.nStored != -2)
            Config().Write("/Setup/LastUploadFolder", c.nStored);
        CUploadFolderDlg dlg(nullptr);
        // The third name is not UTF-8; the box must show it converted.
        dlg.m_arrFolders = {"Root", "images/", "\xCE\xC4\xB5\xB5/"}; // "文档/"
        // Called directly, so the dialog is filled and read without being shown.
        dlg.TransferDataToWindow();
        ASSERT_EQ(dlg.m_wndFolder->GetCount(), 3u);
        EXPECT_EQ(dlg.m_wndFolder->GetSelection(), c.nSelected) << "stored " << c.nStored;
        EXPECT_EQ(dlg.m_wndFolder->GetString(2).utf8_string(), "文档/");
        dlg.TransferDataFromWindow();
        EXPECT_EQ(dlg.m_nFolder, c.nSelected);
    }
}

} // namespace
