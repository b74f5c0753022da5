// The Upload Bar's layout, and the public address its double-click opens.
#include "UiTestSupport.h"

#include "ui/PublicAddress.h"
#include "ui/UploadBar.h"

namespace {

class UploadBarTest : public CUiTest {};

TEST_F(UploadBarTest, BoxStaysOnTopAndTheListFillsTheRestBelowIt) {
    // In a window of its own, where nothing but the test sizes it (a frame
    // would stretch its only child).
    auto* pHost =
        new wxFrame(nullptr, wxID_ANY, "Upload Bar test", wxDefaultPosition, wxSize(700, 800));
    auto* pPanel = new wxPanel(pHost);
    auto* pBar = new CUploadBar;
    ASSERT_TRUE(pBar->Create(pPanel, wxID_ANY, pHost));
    pHost->Show();
    EXPECT_EQ(pBar->m_wndFolderBox->GetStringSelection(), "Root");
    for (wxSize size : {wxSize(300, 400), wxSize(220, 640), wxSize(500, 150)}) {
        pBar->SetSize(wxRect(wxPoint(0, 0), size));
        ASSERT_TRUE(PumpUntil([&] { return pBar->GetClientSize() == size; }, 2000));
        wxSize client = pBar->GetClientSize();
        wxRect box = pBar->m_wndFolderBox->GetRect();
        wxRect list = pBar->m_wndRemoteList->GetRect();
        EXPECT_EQ(box.GetPosition(), wxPoint(0, 0));
        EXPECT_EQ(box.width, client.x);
        EXPECT_EQ(list.x, 0);
        EXPECT_EQ(list.y, box.height + 8);
        EXPECT_EQ(list.width, client.x);
        EXPECT_EQ(list.GetBottom() + 1, client.y) << client.x << "x" << client.y;
    }
    pHost->Destroy();
}

TEST_F(UploadBarTest, DoubleClickOpensTheFilesPublicAddress) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    CUploadBar* pBar = pFrame->m_wndUploadBar;
    std::vector<std::string> arrOpened;
    pBar->m_fnOpenAddress = [&](const std::string& url) { arrOpened.push_back(url); };

    const std::string strDocs = "\xCE\xC4\xB5\xB5/";          // "文档/" in the service's bytes
    const std::string strNotes = "\xCE\xC4\xB5\xB5 1#2?.txt"; // "文档 1#2?.txt"
    pBar->GetModel()->SetRows(
        {RemoteRow{{"index.htm", "2 KB"}, {}, 0}, RemoteRow{{strNotes, "10 bytes"}, {}, 0}});
    pBar->SetFolders({"images/", strDocs}, "Root");

    auto doubleClick = [&](int nRow) {
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, pBar->m_wndRemoteList, nullptr,
                              nRow < 0 ? wxDataViewItem() : pBar->GetModel()->GetItem(nRow));
        pBar->m_wndRemoteList->GetEventHandler()->ProcessEvent(event);
    };
    struct Case {
        const char* pszUser;
        std::string strFolder;
        int nRow;
        const char* pszAddress;
    };
    const Case cases[] = {
        {"ann", "Root", 0, "http://127.0.0.1:8080/ann/index.htm"},
        {"ann", "images/", 0, "http://127.0.0.1:8080/ann/images/index.htm"},
        {"ann", strDocs, 1,
         "http://127.0.0.1:8080/ann/%E6%96%87%E6%A1%A3/%E6%96%87%E6%A1%A3%201%232%3F.txt"},
        // Before any settings were stored the user segment is empty.
        {"", "Root", 0, "http://127.0.0.1:8080//index.htm"},
    };
    Config().Write("/Setup/PublicSiteAddress", "http://127.0.0.1:8080/");
    for (const Case& c : cases) {
        Config().Write("/Setup/LogUser", wxString::FromUTF8(c.pszUser));
        pBar->SetFolders({"images/", strDocs}, c.strFolder);
        arrOpened.clear();
        doubleClick(c.nRow);
        ASSERT_EQ(arrOpened.size(), 1u) << c.pszAddress;
        EXPECT_EQ(arrOpened[0], c.pszAddress);
    }
    arrOpened.clear();
    doubleClick(-1);
    EXPECT_TRUE(arrOpened.empty()) << "a double-click on no row opens nothing";
    CloseFrame(pFrame);
}

} // namespace
