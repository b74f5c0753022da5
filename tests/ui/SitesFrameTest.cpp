// Two sites against two emulations in the real window: switching takes up the
// other site's queue, log and settings, and never during a run.
#include "UiTestSupport.h"

#include "ops/KeptQueue.h"
#include "ops/MessageLog.h"
#include "platform/TextCodec.h"
#include "platform/settings/Sites.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedAccount.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "ui/LocalFileList.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/ShellTreeBar.h"
#include "ui/SitesDlg.h"

#include <wx/button.h>

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The fixture gives each test two emulated services, each serving its own folder with one
// differently named page, so a listing alone tells which site answered: a.htm is the first site,
// b.htm is B. The helpers drive the window through its own events and then pump until it is idle.
// An ASSERT inside a helper ends only that helper; the test itself goes on.
class SitesFrameTest : public CUiTest {
protected:
    // The base comes first because it makes m_pathHome and the config. Both sites must be stored
    // before StartFrame, so that the window finds them when it starts. A fatal failure here skips
    // the test body but still runs TearDown.
    void SetUp() override {
        CUiTest::SetUp();
        ::setenv("XDG_STATE_HOME", (m_pathHome / "state").c_str(), 1);
        fs::create_directories(m_pathHome / "siteA");
        fs::create_directories(m_pathHome / "siteB");
        std::ofstream(m_pathHome / "siteA" / "a.htm") << "a";
        std::ofstream(m_pathHome / "siteB" / "b.htm") << "b";
        m_pServiceA = StartEmulatedService(m_pathHome / "siteA");
        m_pServiceB = StartEmulatedService(m_pathHome / "siteB");
        // The first site is the account of today's settings; B is added beside it.
        wxConfigBase& config = *wxConfigBase::Get();
        SaveStoredSettings(config, EmulatedAccountSettings(*m_pServiceA));
        StoredSite b;
        b.strName = "站点 B";
        b.account = EmulatedAccountSettings(*m_pServiceB);
        // The id is read only after AddSite; nothing here sets one before.
        ASSERT_EQ(AddSite(config, b).strError, "");
        m_strB = b.strId;

        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        m_pFrame->Session().SetPauseClock(m_clock);
        // As the program's start does.
        m_pFrame->OpenMessageLog(CMessageLog::DefaultPath(m_pFrame->ShownSiteId()));
        m_pFrame->KeepQueue(DefaultKeptQueuePath(m_pFrame->ShownSiteId()));
        // Every question is answered with Yes and its text kept, so a test can count how often the
        // window asked.
        m_pFrame->m_fnAsk = [this](const wxString& text, const wxString&, const wxString&, bool) {
            m_arrQuestions.push_back(text.utf8_string());
            return wxYES;
        };
        // These lie beside the two site folders, not in them, so a file that turns up in siteA can
        // only have come by an upload.
        std::ofstream(m_pathHome / "新 文件.htm") << "new";
        std::ofstream(m_pathHome / "sent.htm") << "sent";
    }
    // The frame goes while its services still run and before the base removes the home folder. It
    // is null when the start failed.
    void TearDown() override {
        if (m_pFrame)
            CloseFrame(m_pFrame);
        m_pServiceA->Stop();
        m_pServiceB->Stop();
        ::unsetenv("XDG_STATE_HOME");
        CUiTest::TearDown();
    }
    void Refresh() {
        wxCommandEvent event(wxEVT_MENU, ID_REFRESH_DIR);
        m_pFrame->ProcessWindowEvent(event);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }
    // The names in row order. Tests compare the whole vector, so a stray row from the other site
    // fails them too.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (const RemoteRow& row : m_pFrame->Session().Listing().rows)
            names.push_back(row.entry.strName);
        return names;
    }
    // Site B with a local folder and a remote folder (UTF-8), as its form keeps them.
    void GiveBFolders(const fs::path& local, const std::string& remote) {
        // Loaded, changed and saved again, so B's name and account stay as they were. This changes
        // only the store; the tests call it before they switch to B.
        StoredSite b = LoadSite(*wxConfigBase::Get(), m_strB);
        b.strLocalFolder = local.string();
        b.strRemoteFolder = remote;
        ASSERT_EQ(SaveSite(*wxConfigBase::Get(), b).strError, "");
    }
    // A remote folder is built from the service's own bytes, so UTF-8 text is converted first.
    // Comparing two such folders then compares like with like.
    static CRemoteFolder Remote(const std::string& utf8) {
        std::string bytes;
        EXPECT_TRUE(Utf8ToService(utf8, bytes));
        return CRemoteFolder::FromText(bytes);
    }
    const std::string& LocalShown() const {
        return m_pFrame->m_wndShellTreeBar->m_wndList->GetFolder();
    }
    std::string Status() const { return m_pFrame->GetStatusBar()->GetStatusText(0).utf8_string(); }
    // PumpUntil handles events before its first check, so a run that a waiting event starts is
    // waited for as well. That is why some tests call this right after Refresh.
    void WaitForRuns() {
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }
    void ListRemote(const std::string& utf8) {
        ASSERT_TRUE(m_pFrame->Session().StartListFolder(Remote(utf8)));
        WaitForRuns();
    }
    // Does not wait, so a test can see from IsBusy whether opening the folder has started a run.
    void OpenLocal(const fs::path& folder) {
        ASSERT_TRUE(m_pFrame->m_wndShellTreeBar->m_wndList->OnOpenFolder(folder.string()));
    }
    // The event's integer carries the new check state, as it does when a check item is clicked.
    void ChooseSyncedBrowsing(bool bOn) {
        wxCommandEvent event(wxEVT_MENU, ID_SYNCED_BROWSING);
        event.SetInt(bOn);
        m_pFrame->ProcessWindowEvent(event);
    }
    // Copies the entries as text, so one site's lines can still be compared after the session has
    // turned to another site's log.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const LogEntry& entry : m_pFrame->Session().Log().Entries())
            lines.push_back(CMessageLog::ToLine(entry));
        return lines;
    }

    std::unique_ptr<CServiceEmulator> m_pServiceA, m_pServiceB;
    // B's id. The first site's id is the empty string, which is what SwitchToSite("") goes back
    // to.
    std::string m_strB;
    CRecordingPauseClock m_clock; // outlives the frame
    CMainFrame* m_pFrame = nullptr;
    std::vector<std::string> m_arrQuestions;
};

// Goes from A to B and back. A's log lines are copied before the switch: none may appear under B,
// and all must stand at the start of A's log on return.
TEST_F(SitesFrameTest, EachSiteShowsOnlyItsOwnQueueLogAndListing) {
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetCount(), 2u);
    Refresh();
    ASSERT_EQ(Listed(), std::vector<std::string>{"a.htm"});
    // An upload to A is logged; a row still to do stays in A's queue.
    m_pFrame->Session().QueueFiles({(m_pathHome / "sent.htm").string()}, CRemoteFolder());
    wxCommandEvent execute(wxEVT_MENU, ID_EXECUTE_OPS);
    m_pFrame->ProcessWindowEvent(execute);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    ASSERT_TRUE(fs::exists(m_pathHome / "siteA" / "sent.htm"));
    const std::vector<std::string> logA = LogLines();
    ASSERT_FALSE(logA.empty());
    // Takes out the row already sent, so the one queued next is the only row that can come back:
    // exactly one is expected after the return.
    m_pFrame->Session().ClearUploads();
    m_pFrame->Session().QueueFiles({(m_pathHome / "新 文件.htm").string()}, CRemoteFolder());

    ASSERT_TRUE(m_pFrame->SwitchToSite(m_strB));
    // Asked as at quitting, and kept.
    ASSERT_EQ(m_arrQuestions.size(), 1u);
    EXPECT_TRUE(m_pFrame->Session().Uploads().empty());
    EXPECT_TRUE(Listed().empty());
    for (const std::string& line : LogLines())
        EXPECT_EQ(std::count(logA.begin(), logA.end(), line), 0) << line;
    EXPECT_NE(m_pFrame->GetTitle().utf8_string().find("站点 B"), std::string::npos);
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetStringSelection().utf8_string(), "站点 B");
    // B's own account, on B's emulation.
    Refresh();
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.htm"});
    // The switch also stores which site is shown, and the next start reads it.
    EXPECT_EQ(wxConfigBase::Get()->Read("/Sites/Shown", wxString()).utf8_string(), m_strB);

    ASSERT_TRUE(m_pFrame->SwitchToSite(""));
    ASSERT_EQ(m_pFrame->Session().Uploads().size(), 1u);
    EXPECT_EQ(m_pFrame->Session().Uploads()[0].strFileName, "新 文件.htm");
    const std::vector<std::string> back = LogLines();
    // Coming back may have added lines, so the log may be longer but not shorter. The ASSERT also
    // guards the std::equal below, which reads logA.size() lines from back.
    ASSERT_GE(back.size(), logA.size());
    EXPECT_TRUE(std::equal(logA.begin(), logA.end(), back.begin()));
    EXPECT_EQ(m_pFrame->ShownSiteId(), "");
}

// Nothing pumps events between the refresh command and the choice, so the run is still under way
// when the switch is tried.
TEST_F(SitesFrameTest, SwitchingDuringARunIsRefusedAndSaysSo) {
    wxCommandEvent event(wxEVT_MENU, ID_REFRESH_DIR);
    m_pFrame->ProcessWindowEvent(event);
    ASSERT_TRUE(m_pFrame->IsBusy());
    // SetSelection sends no event, so the one a user's choice would send is made by hand.
    m_pFrame->m_wndSiteChoice->SetSelection(1);
    wxCommandEvent choice(wxEVT_CHOICE, IDC_SITE_CHOICE);
    choice.SetInt(1);
    choice.SetEventObject(m_pFrame->m_wndSiteChoice);
    m_pFrame->m_wndSiteChoice->ProcessWindowEvent(choice);
    EXPECT_EQ(m_pFrame->ShownSiteId(), "");
    ASSERT_EQ(m_arrMessages.size(), 1u);
    EXPECT_NE(m_arrMessages[0].find("切换站点"), std::string::npos);
    // The switcher still shows the site the window shows.
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetSelection(), 0);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // The refused switch left the run alone: it ended with the first site's listing.
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.htm"});
}

TEST_F(SitesFrameTest, TheShownSiteIsTakenUpAgainAtTheNextStart) {
    // A row in the first site's queue makes the empty queue after the restart mean something.
    m_pFrame->Session().QueueFiles({(m_pathHome / "新 文件.htm").string()}, CRemoteFolder());
    ASSERT_TRUE(m_pFrame->SwitchToSite(m_strB));
    CloseFrame(m_pFrame);
    m_pFrame = StartFrame();
    ASSERT_NE(m_pFrame, nullptr);
    EXPECT_EQ(m_pFrame->ShownSiteId(), m_strB);
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetStringSelection().utf8_string(), "站点 B");
    // The program's start keeps B's queue, where A's row is not.
    m_pFrame->KeepQueue(DefaultKeptQueuePath(m_pFrame->ShownSiteId()));
    EXPECT_TRUE(m_pFrame->Session().Uploads().empty());
    // The clock belongs to a session, and the new frame has its own, so it is set again before
    // anything runs.
    m_pFrame->Session().SetPauseClock(m_clock);
    Refresh();
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.htm"});
}

// Selects a row as a click would: SetSelection alone sends no event, and the dialog would not
// learn of it.
void Select(CSitesDlg& dlg, int n) {
    dlg.m_wndList->SetSelection(n);
    wxCommandEvent event(wxEVT_LISTBOX, CSitesDlg::IDC_SITE_LIST);
    event.SetInt(n);
    event.SetEventObject(dlg.m_wndList);
    dlg.m_wndList->ProcessWindowEvent(event);
}

TEST_F(SitesFrameTest, TheSitesDialogAddsDuplicatesAndRemovesButNeverTheFirst) {
    // This hook gets the dialog in place of a modal showing and runs while the ID_SITES command is
    // handled. The switcher is therefore checked only after ProcessWindowEvent returns.
    m_pFrame->m_fnShowSites = [this](CSitesDlg& dlg) {
        dlg.m_fnShowForm = [](CSettingsDlg&) { return true; };
        dlg.m_fnConfirm = [](const wxString&) { return true; };
        Select(dlg, 1);
        dlg.Duplicate();
        ASSERT_EQ(dlg.m_arrSites.size(), 3u);
        EXPECT_EQ(dlg.m_arrSites[2].strName, "站点 B 的副本");
        EXPECT_EQ(dlg.m_arrSites[2].strMemberHost, m_pServiceB->HostPort());
        Select(dlg, 0);
        EXPECT_FALSE(dlg.m_wndRemove->IsEnabled());
        // Called past the disabled button, to show that Remove itself also spares the first site.
        // The list goes from first, B, copy to the same three, and then, with row 1 removed, to
        // first and copy.
        dlg.Remove();
        Select(dlg, 1);
        dlg.Remove();
        EXPECT_EQ(dlg.m_arrSites.size(), 2u);
        if (const char* shot = std::getenv("SITEDOCK_SITES_SHOT")) {
            // The dialog as the user gets it, over the window and its switcher,
            // then the form of a site.
            auto showWithShot = [](wxDialog& shown, const std::string& path) {
                // The timer fires inside ShowModal's own event loop and ends it; without it the
                // dialog would wait for a user.
                wxTimer timer;
                timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                    const std::string command = "timeout 20 import -window root '" + path + "'";
                    EXPECT_EQ(std::system(command.c_str()), 0);
                    shown.EndModal(wxID_CANCEL);
                });
                timer.StartOnce(1000);
                shown.ShowModal();
            };
            showWithShot(dlg, shot);
            dlg.m_fnShowForm = [&](CSettingsDlg& form) {
                // For "sites.png" the form's picture is "sites-form.png". Without ".png" in the
                // name, rfind gives npos and substr keeps the whole name.
                showWithShot(form, std::string(shot).substr(0, std::string(shot).rfind(".png")) +
                                       "-form.png");
                return false;
            };
            Select(dlg, 1);
            dlg.Edit();
        }
    };
    wxCommandEvent event(wxEVT_MENU, ID_SITES);
    m_pFrame->ProcessWindowEvent(event);
    ASSERT_EQ(m_pFrame->m_wndSiteChoice->GetCount(), 2u);
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetString(0).utf8_string(),
              ListSites(*wxConfigBase::Get())[0].strName);
    // B was removed, so its copy has moved up from row 2 to row 1.
    EXPECT_EQ(m_pFrame->m_wndSiteChoice->GetString(1).utf8_string(), "站点 B 的副本");
}

// The site's own folders: the local one at once, the remote one after the
// login; one that is gone is said so and the last or the root is shown.
TEST_F(SitesFrameTest, ASwitchOpensTheSitesFoldersOrSaysWhichIsGone) {
    const fs::path local = m_pathHome / "本地 B";
    fs::create_directories(local);
    fs::create_directories(m_pathHome / "siteB" / "文档 一");
    GiveBFolders(local, "文档 一/");
    // The site's folder comes before the last one.
    wxConfigBase::Get()->Write(wxString::FromUTF8(SiteKey(m_strB, "LastVisitFolder")),
                               wxString::FromUTF8(m_pathHome.string()));
    ASSERT_TRUE(m_pFrame->SwitchToSite(m_strB));
    EXPECT_EQ(LocalShown(), local.string());
    // Refresh logs in and lists; the site's remote folder is opened after that, and the second
    // wait covers it.
    Refresh();
    WaitForRuns();
    EXPECT_EQ(m_pFrame->Session().Listing().folder, Remote("文档 一/"));
    EXPECT_TRUE(m_arrMessages.empty());

    // Both gone by the next turn of the site: the last local folder, the root.
    ASSERT_TRUE(m_pFrame->SwitchToSite(""));
    fs::remove_all(local);
    fs::remove_all(m_pathHome / "siteB" / "文档 一");
    ASSERT_TRUE(m_pFrame->SwitchToSite(m_strB));
    // The missing local folder is named right after the switch, before any run; the remote one can
    // only be missed after the refresh below.
    EXPECT_NE(Status().find("本地 B"), std::string::npos) << Status();
    EXPECT_NE(LocalShown(), local.string());
    Refresh();
    WaitForRuns();
    EXPECT_TRUE(m_pFrame->Session().Listing().folder.IsRoot());
    EXPECT_NE(Status().find("文档 一"), std::string::npos) << Status();
    EXPECT_TRUE(m_arrMessages.empty());
}

TEST_F(SitesFrameTest, SyncedBrowsingFollowsBothWaysBelowTheSitesFoldersAndNeverBack) {
    const fs::path local = m_pathHome / "本地 B";
    // One folder pair has blanks, quotes and non-ASCII letters in its name, one is plain, and each
    // side has one folder the other lacks. The site's own folders are the two starting points:
    // "网站/图片/" matches "图片" below the local one.
    for (const char* folder : {"文档 一/it's \"引号\"", "图片", "只在本地"})
        fs::create_directories(local / folder);
    for (const char* folder : {"网站/文档 一/it's \"引号\"", "网站/图片", "网站/只在网站"})
        fs::create_directories(m_pathHome / "siteB" / folder);
    // The first site has no folders: nothing to synchronize.
    m_pFrame->DoMenuUpdates();
    EXPECT_FALSE(m_pFrame->GetMenuBar()->IsEnabled(ID_SYNCED_BROWSING));
    GiveBFolders(local, "网站/");
    ASSERT_TRUE(m_pFrame->SwitchToSite(m_strB));
    m_pFrame->DoMenuUpdates();
    EXPECT_TRUE(m_pFrame->GetMenuBar()->IsEnabled(ID_SYNCED_BROWSING));
    ChooseSyncedBrowsing(true);
    EXPECT_TRUE(m_pFrame->IsSyncedBrowsing());
    EXPECT_TRUE(wxConfigBase::Get()->ReadBool(wxString::FromUTF8(SiteKey(m_strB, "SyncedBrowsing")),
                                              false));
    Refresh();
    WaitForRuns();
    ASSERT_EQ(m_pFrame->Session().Listing().folder, Remote("网站/"));

    // A remote folder entered: the local list follows, and nothing is listed back.
    const size_t nListings = m_pFrame->Session().ListingsTaken();
    ListRemote("网站/文档 一/it's \"引号\"/");
    EXPECT_EQ(LocalShown(), (local / "文档 一" / "it's \"引号\"").string());
    EXPECT_FALSE(m_pFrame->IsBusy());
    EXPECT_EQ(m_pFrame->Session().ListingsTaken(), nListings + 1);
    // A local folder entered: the remote list follows, and the local list stays.
    OpenLocal(local / "文档 一");
    ASSERT_TRUE(m_pFrame->IsBusy());
    // Moved on while it lists: its listing does not take the local list back.
    OpenLocal(local / "图片");
    EXPECT_NE(Status().find("没有跟到"), std::string::npos) << Status();
    WaitForRuns();
    EXPECT_EQ(m_pFrame->Session().Listing().folder, Remote("网站/文档 一/"));
    EXPECT_EQ(LocalShown(), (local / "图片").string());
    // Only "文档 一" was added. "图片" was opened while the list was busy and was not fetched later.
    EXPECT_EQ(m_pFrame->Session().ListingsTaken(), nListings + 2);

    // No match on the other side: said so, the other list left where it is.
    ListRemote("网站/只在网站/");
    EXPECT_EQ(LocalShown(), (local / "图片").string());
    EXPECT_NE(Status().find("本地没有"), std::string::npos) << Status();
    OpenLocal(local / "只在本地");
    // Not busy right after opening, so no run was started for a folder without a match.
    EXPECT_FALSE(m_pFrame->IsBusy());
    EXPECT_EQ(m_pFrame->Session().Listing().folder, Remote("网站/只在网站/"));
    EXPECT_NE(Status().find("网站上没有"), std::string::npos) << Status();
    // Outside the site's folders, and once it is off, neither list follows.
    OpenLocal(m_pathHome);
    EXPECT_FALSE(m_pFrame->IsBusy());
    ChooseSyncedBrowsing(false);
    // This folder and the remote one below do have matches, so only the toggle can keep the other
    // list still.
    OpenLocal(local);
    EXPECT_FALSE(m_pFrame->IsBusy());
    ListRemote("网站/文档 一/");
    EXPECT_EQ(LocalShown(), local.string());
    EXPECT_TRUE(m_arrMessages.empty());
}

} // namespace
