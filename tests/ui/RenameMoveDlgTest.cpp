// The move dialog refuses a name the listed target folder already holds.
#include "UiTestSupport.h"

#include "ui/OverwriteDlg.h"
#include "ui/RenameMoveDlg.h"
#include "ui/SyncPlanDlg.h"

#include <wx/stattext.h>

namespace {

class RenameMoveDlgTest : public CUiTest {};

TEST_F(RenameMoveDlgTest, ANameTheListedTargetHoldsIsTakenAndTheDialogStays) {
    struct Case {
        std::vector<int> arrRows;
        int nFolder;
        const char* pszNewName; // UTF-8
        bool bTaken;
    } cases[] = {
        {{0}, 0, "b.htm", true},
        {{0}, 0, "x&y.htm", false}, // "x&amp;y.htm" is a name of its own
        {{0}, 0, "x&amp;y.htm", true},
        {{0}, 0, "新.htm", false},
        {{0}, 1, "b.htm", false}, // images/ is not listed: its own listing decides
        {{0, 1}, 0, "", true},    // several keep their names: onto themselves
        {{0, 1}, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszNewName) + " folder " + std::to_string(c.nFolder));
        CRenameMoveDlg dlg(nullptr);
        dlg.m_arrFolders = {"Root", "images/"};
        dlg.m_arrSelection = c.arrRows;
        dlg.m_strListedFolder = "Root";
        dlg.m_arrListed = {{"a.htm", "1 bytes"}, {"b.htm", "2 bytes"}, {"x&amp;y.htm", ""}};
        for (int row : c.arrRows)
            dlg.m_arrSelectedNames.push_back(dlg.m_arrListed[static_cast<size_t>(row)].strName);
        dlg.m_nFolder = c.nFolder;
        dlg.m_strNewName = c.pszNewName;
        dlg.TransferDataToWindow();
        EXPECT_EQ(dlg.TransferDataFromWindow(), !c.bTaken);
        EXPECT_EQ(dlg.m_wndProblem->IsShown(), c.bTaken);
        if (c.bTaken) {
            EXPECT_NE(dlg.m_wndProblem->GetLabel().utf8_string().find("名称已被占用"),
                      std::string::npos);
        }
    }
}

// The refusal names the file as the site holds it, a '&' and all.
TEST_F(RenameMoveDlgTest, TheRefusalShowsANameWithAnAmpersandWhole) {
    for (const char* name : {"r&d.htm", "lt<gt&gt;", "a&&b"}) {
        SCOPED_TRACE(name);
        CRenameMoveDlg dlg(nullptr);
        dlg.m_arrFolders = {"Root"};
        dlg.m_arrSelection = {0};
        dlg.m_strListedFolder = "Root";
        dlg.m_arrListed = {{"a.htm", "1 bytes"}, {name, "2 bytes"}};
        dlg.m_arrSelectedNames = {"a.htm"};
        dlg.m_nFolder = 0;
        dlg.m_strNewName = name;
        dlg.TransferDataToWindow();
        EXPECT_FALSE(dlg.TransferDataFromWindow());
        EXPECT_NE(dlg.m_wndProblem->GetLabelText().utf8_string().find(std::string("已有 ") + name),
                  std::string::npos)
            << dlg.m_wndProblem->GetLabelText().utf8_string();
    }
}

// The other labels that name files take a '&' as text too.
TEST_F(RenameMoveDlgTest, OtherLabelsShowANameWithAnAmpersandWhole) {
    COverwriteDlg question(nullptr, "/tmp/r&d.htm", "Root", "r&d.htm", "2 bytes");
    bool bShown = false;
    for (wxWindow* pChild : question.GetChildren())
        if (auto* pText = dynamic_cast<wxStaticText*>(pChild))
            bShown = bShown ||
                     pText->GetLabelText().utf8_string().find("已有 r&d.htm") != std::string::npos;
    EXPECT_TRUE(bShown);
    CCompareProgressDlg progress(nullptr, "r&d.htm", [] {});
    EXPECT_EQ(progress.GetText(), "r&d.htm");
    progress.SetText("a&b.htm");
    EXPECT_EQ(progress.GetText(), "a&b.htm");
}

} // namespace
