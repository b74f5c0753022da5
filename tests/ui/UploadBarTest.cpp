// The Upload Bar's layout, and the public address its double-click opens.
#include "UiTestSupport.h"

#include "platform/PublicAddress.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"
#include "ui/UploadBar.h"

#include <wx/app.h>

namespace {

// Checks an Upload Bar first alone in a bare window, for its geometry, then inside the main frame
// against an emulated service that serves a folder under the test's home. In the frame tests the
// session lists a folder, a made-up activation event goes to the remote list, and the bar turns
// the stored site address, user, folder and file name into a public address. Hooks on the bar
// catch that address, the browser launch and the message. Listings finish while events are pumped,
// so a test waits until the session is idle before it looks at rows.
class UploadBarTest : public CUiTest {};

// A session for a bar of its own, with no frame around it.
class CAppEvents : public ISessionEvents {
public:
    // CallAfter queues the task for the event loop, so it runs only while events are pumped, not
    // inside this call.
    void PostToUiThread(std::function<void()> task) override { wxTheApp->CallAfter(task); }
};

TEST_F(UploadBarTest, BoxStaysOnTopAndTheListFillsTheRestBelowIt) {
    // In a window of its own, where nothing but the test sizes it (a frame
    // would stretch its only child).
    auto* pHost =
        new wxFrame(nullptr, wxID_ANY, "Upload Bar test", wxDefaultPosition, wxSize(700, 800));
    // The panel takes up the frame's stretching; the bar inside it keeps the size that SetSize
    // gives it.
    auto* pPanel = new wxPanel(pHost);
    CRecordingReporter reporter;
    CAppEvents events;
    // Declared after the reporter and the events it is given, so it is destroyed before them.
    CSiteSession session(reporter, events);
    auto* pBar = new CUploadBar;
    ASSERT_TRUE(pBar->Create(pPanel, wxID_ANY, pHost, session));
    pHost->Show();
    EXPECT_EQ(pBar->m_wndFolderBox->GetStringSelection(), "Root");
    for (wxSize size : {wxSize(300, 400), wxSize(220, 640), wxSize(500, 150)}) {
        pBar->SetSize(wxRect(wxPoint(0, 0), size));
        // A resize may need some event handling before it shows, so the geometry is read only once
        // the new size is there.
        ASSERT_TRUE(PumpUntil([&] { return pBar->GetClientSize() == size; }, 2000));
        wxSize client = pBar->GetClientSize();
        wxRect box = pBar->m_wndFolderBox->GetRect();
        wxRect list = pBar->m_wndRemoteList->GetRect();
        EXPECT_EQ(box.GetPosition(), wxPoint(0, 0));
        EXPECT_EQ(box.width, client.x);
        EXPECT_EQ(list.x, 0);
        // The gap between box and list is 8 pixels: a box 30 high puts the top of the list at y =
        // 38.
        EXPECT_EQ(list.y, box.height + 8);
        EXPECT_EQ(list.width, client.x);
        // GetBottom is the last row of pixels inside the rectangle, so one more gives the edge:
        // 399 + 1 for a bar 400 high.
        EXPECT_EQ(list.GetBottom() + 1, client.y) << client.x << "x" << client.y;
    }
    // The toolkit deletes a top-level window later, from its event loop, and its children with it.
    pHost->Destroy();
}

TEST_F(UploadBarTest, DoubleClickOpensTheFilesPublicAddress) {
    namespace fs = std::filesystem;
    const fs::path root = m_pathHome / "site";
    fs::create_directories(root / "images");
    fs::create_directories(root / "文档");
    std::ofstream(root / "index.htm") << "home";
    std::ofstream(root / "images" / "index.htm") << "images";
    // Space, '#' and '?' would end or split an address if left as they are, so this name shows
    // whether they are escaped.
    std::ofstream(root / "文档" / "文档 1#2?.txt") << "notes";
    auto service = StartEmulatedService(root);

    CRecordingPauseClock clock;
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    CSiteSession& session = pFrame->Session();
    session.SetPauseClock(clock);
    StoredSettings settings;
    settings.strLoginName = kEmulatedUser;
    settings.strLoginPassword = kEmulatedPassword;
    settings.strMemberHost = service->HostPort();
    ASSERT_EQ(session.ApplySettings(settings), "");
    CUploadBar* pBar = pFrame->m_wndUploadBar;
    std::vector<std::string> arrOpened;
    // Takes the place of opening the address, so no browser starts and the finished text can be
    // compared.
    pBar->m_fnOpenAddress = [&](const std::string& url) { arrOpened.push_back(url); };

    // Takes an index into the session's listing and maps it through ShownRow to the model's row. A
    // negative index gives an invalid item, which stands for a double-click beside the rows.
    auto doubleClick = [&](int nRow) {
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, pBar->m_wndRemoteList, nullptr,
                              nRow < 0 ? wxDataViewItem()
                                       : pBar->GetModel()->GetItem(pBar->GetModel()->ShownRow(
                                             static_cast<size_t>(nRow))));
        pBar->m_wndRemoteList->GetEventHandler()->ProcessEvent(event);
    };
    // Listed names are in the service's encoding, so they are converted before comparing. A
    // missing name gives -1, which doubleClick turns into no item; the check for one opened
    // address then fails.
    auto rowOf = [&](const std::string& utf8) {
        const auto& rows = session.Listing().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (ServiceToUtf8(rows[i].entry.strName) == utf8)
                return static_cast<int>(i);
        return -1;
    };
    // Both calls only start the work, hence the wait for an idle session. Root is reached by a
    // refresh, other folders by their text in the service's encoding. A failed ASSERT leaves this
    // lambda, not the whole test.
    auto list = [&](const std::string& folderUtf8) {
        std::string folder;
        ASSERT_TRUE(Utf8ToService(folderUtf8, folder));
        ASSERT_TRUE(folderUtf8 == "Root"
                        ? session.StartRefresh()
                        : session.StartListFolder(CRemoteFolder::FromText(folder)));
        ASSERT_TRUE(PumpUntil([&] { return !session.IsBusy(); }, 30000));
    };
    struct Case {
        const char* pszUser;
        const char* pszFolder;
        const char* pszName;
        const char* pszAddress;
    };
    // Names are escaped byte by byte from UTF-8: 文 becomes %E6%96%87, a space %20, '#' %23 and '?'
    // %3F, while the slashes between segments stay. Root adds no segment of its own.
    const Case cases[] = {
        {"ann", "Root", "index.htm", "http://127.0.0.1:8080/ann/index.htm"},
        {"ann", "images/", "index.htm", "http://127.0.0.1:8080/ann/images/index.htm"},
        {"ann", "文档/", "文档 1#2?.txt",
         "http://127.0.0.1:8080/ann/%E6%96%87%E6%A1%A3/%E6%96%87%E6%A1%A3%201%232%3F.txt"},
        // Before any settings were stored the user segment is empty.
        {"", "Root", "index.htm", "http://127.0.0.1:8080//index.htm"},
    };
    Config().Write("/Setup/PublicSiteAddress", "http://127.0.0.1:8080/");
    for (const Case& c : cases) {
        // The user changes while the frame stays open, so the address has to follow the stored
        // value, not one kept from start-up.
        Config().Write("/Setup/LogUser", wxString::FromUTF8(c.pszUser));
        list(c.pszFolder);
        EXPECT_EQ(pBar->m_wndFolderBox->GetStringSelection().utf8_string(), c.pszFolder);
        arrOpened.clear();
        doubleClick(rowOf(c.pszName));
        ASSERT_EQ(arrOpened.size(), 1u) << c.pszAddress;
        EXPECT_EQ(arrOpened[0], c.pszAddress);
    }
    arrOpened.clear();
    doubleClick(-1);
    EXPECT_TRUE(arrOpened.empty()) << "a double-click on no row opens nothing";
    EXPECT_TRUE(m_arrMessages.empty());
    // The frame goes before the service, so its session does not outlast the server it talks to.
    CloseFrame(pFrame);
    service->Stop();
}

TEST_F(UploadBarTest, OpeningAnAddressWithNoBrowserSaysSo) {
    const std::filesystem::path root = m_pathHome / "site";
    std::filesystem::create_directories(root);
    std::ofstream(root / "index.htm") << "home";
    auto service = StartEmulatedService(root);

    CRecordingPauseClock clock;
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    CSiteSession& session = pFrame->Session();
    session.SetPauseClock(clock);
    StoredSettings settings;
    settings.strLoginName = kEmulatedUser;
    settings.strLoginPassword = kEmulatedPassword;
    settings.strMemberHost = service->HostPort();
    ASSERT_EQ(session.ApplySettings(settings), "");
    ASSERT_TRUE(session.StartRefresh());
    ASSERT_TRUE(PumpUntil([&] { return !session.IsBusy(); }, 30000));
    // The double-click below takes model row 0 directly, which is clear only with a single row.
    ASSERT_EQ(session.Listing().rows.size(), 1u);

    CUploadBar* pBar = pFrame->m_wndUploadBar;
    std::vector<std::string> arrLaunched;
    std::vector<std::string> arrMessages;
    bool bBrowser = false;
    // m_fnOpenAddress is left alone here, so the bar's own opening code runs and reaches this
    // hook. The result says whether a browser started; bBrowser is captured by reference, so the
    // test can change the answer later.
    pBar->m_fnLaunchBrowser = [&](const std::string& url) {
        arrLaunched.push_back(url);
        return bBrowser;
    };
    pBar->m_fnShowMessage = [&](const wxString& text) {
        arrMessages.push_back(text.utf8_string());
    };
    Config().Write("/Setup/PublicSiteAddress", "http://127.0.0.1:8080/");
    Config().Write("/Setup/LogUser", "ann");
    auto doubleClick = [&] {
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, pBar->m_wndRemoteList, nullptr,
                              pBar->GetModel()->GetItem(0));
        pBar->m_wndRemoteList->GetEventHandler()->ProcessEvent(event);
    };

    doubleClick();
    ASSERT_EQ(arrLaunched, (std::vector<std::string>{"http://127.0.0.1:8080/ann/index.htm"}));
    ASSERT_EQ(arrMessages.size(), 1u);
    EXPECT_NE(arrMessages[0].find("浏览器"), std::string::npos) << arrMessages[0];
    EXPECT_NE(arrMessages[0].find("http://127.0.0.1:8080/ann/index.htm"), std::string::npos);

    // A browser that starts: nothing to say.
    bBrowser = true;
    arrMessages.clear();
    doubleClick();
    EXPECT_TRUE(arrMessages.empty());
    CloseFrame(pFrame);
    service->Stop();
}

} // namespace
