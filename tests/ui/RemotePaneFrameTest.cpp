// The remote list as a file pane, in the real window against the emulation:
// the ".." row and the keys that go up, the right-click menu and F2, files
// dropped on the list, the toolbar's Abort and the dialogs' Cancel.
#include "EmulatedFrameTest.h"

#include "platform/TextCodec.h"
#include "ui/DifferingFileDlg.h"
#include "ui/DownloadDropTarget.h"
#include "ui/LocalFileList.h"
#include "ui/OverwriteDlg.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/RemoteListModel.h"
#include "ui/RenameMoveDlg.h"
#include "ui/ShellTreeBar.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dnd.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Drives the real frame against the emulated service by sending its windows the events a user
// would cause. SetUp puts files on the emulated site; a test then refreshes, so that the session's
// listing has rows, and acts on them through the list, the menu or a drop. Work goes on after an
// event returns, so the tests pump events until the frame is idle before they read the session,
// the queue's model or the disk. Modal dialogs block the code that opens them, so their answers
// are arranged beforehand with a timer or CallAfter.
class RemotePaneFrameTest : public CEmulatedFrameTest {
protected:
    // The base class goes first: the site's root and the frame used here must already exist.
    void SetUp() override {
        CEmulatedFrameTest::SetUp();
        // Gives a file at the root, one in a folder and one two levels down. All hold the single
        // byte "x", which the download tests look for in the local copies.
        for (const char* name : {"a.htm", "文档/旧.htm", "文档/图片/logo.gif"}) {
            const fs::path path = m_root / fs::u8path(name);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << "x";
        }
        // These pointers are borrowed from the frame and its bar; the fixture does not delete
        // them.
        m_pBar = m_pFrame->m_wndUploadBar;
        m_pList = m_pBar->m_wndRemoteList;
        m_pModel = m_pBar->GetModel();
    }

    // The wait ends as soon as the frame is idle, so the command must have made it busy before
    // Command returns. On a timeout the assertion leaves this helper, not the test that called it.
    void RunToEnd(int id) {
        Command(id);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }
    // Waits for the listing of `folder` (its box text, UTF-8) to be shown.
    void WaitForListing(const std::string& folder) {
        // Being idle is not enough, since the frame may still show the folder it listed before.
        // The folder's text has to match as well.
        ASSERT_TRUE(
            PumpUntil([&] { return !m_pFrame->IsBusy() && ListedFolder() == folder; }, 30000))
            << "listed: " << ListedFolder();
    }
    std::string ListedFolder() {
        return ServiceToUtf8(m_pFrame->Session().Listing().folder.Text());
    }
    // Goes from the name to the listing's row, then through ShownRow to the row on the screen.
    // Sorting and the ".." row make these two numbers differ, so a listing index must not be
    // passed to GetItem directly.
    wxDataViewItem ItemOf(const std::string& utf8) {
        const auto& rows = m_pFrame->Session().Listing().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (ServiceToUtf8(rows[i].entry.strName) == utf8)
                return m_pModel->GetItem(m_pModel->ShownRow(i));
        ADD_FAILURE() << utf8 << " is not listed";
        return wxDataViewItem();
    }
    // The name column holds an icon and a text in one variant, which is unpacked before the text
    // can be read. Row 0 is the top row as sorted, ".." included.
    std::string ShownName(unsigned nShown) {
        wxVariant value;
        m_pModel->GetValueByRow(value, nShown, CRemoteListModel::ColName);
        wxDataViewIconText text;
        text << value;
        return text.GetText().utf8_string();
    }
    // Stands for a double click or Enter. The handler has run when this returns, but the new
    // listing comes later, so callers follow it with WaitForListing.
    void Activate(const wxDataViewItem& item) {
        wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, m_pList, nullptr, item);
        m_pList->GetEventHandler()->ProcessEvent(event);
    }
    // A key as the toolkit hands it out: to the focused list first, then up.
    void PressKey(int nKey, int nModifiers = wxMOD_NONE) {
        m_pList->SetFocus();
        // The focus can sit on the list's inner window, so a descendant counts too. The key is not
        // sent before the focus is there.
        ASSERT_TRUE(PumpUntil([this] {
            wxWindow* pFocus = wxWindow::FindFocus();
            return pFocus && (pFocus == m_pList || m_pList->IsDescendant(pFocus));
        }));
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = nKey;
        // Alt is the one modifier passed on; any other in nModifiers has no effect.
        event.SetAltDown((nModifiers & wxMOD_ALT) != 0);
        event.SetEventObject(m_pList);
        event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
        m_pList->GetEventHandler()->ProcessEvent(event);
    }
    // Looks the row up afresh and returns a copy, so the result stays valid when the listing
    // changes. An item without a listing row gives an empty operation.
    PendingOperation MarkOf(const std::string& utf8) {
        const int nRow = m_pModel->ListingRowOfItem(ItemOf(utf8));
        return nRow < 0 ? PendingOperation() : m_pFrame->Session().Listing().rows[nRow].operation;
    }
    // Writes "new" over any file of that name in the local folder and returns its path, ready to
    // be dropped or queued.
    std::string LocalFile(const std::string& name) {
        const fs::path path = m_local / fs::u8path(name);
        std::ofstream(path, std::ios::binary) << "new";
        return path.string();
    }
    // The toolkit places the rows of a new listing once it is drawn: until
    // then no point is on any row.
    void WaitForRowsLaidOut() {
        // Tries a point 10 pixels into the top row at half its height, until the list itself
        // reports that row there. The list must have at least one row, or the wait runs out.
        ASSERT_TRUE(PumpUntil([this] {
            const wxRect rect = m_pList->GetItemRect(m_pModel->GetItem(0));
            wxDataViewItem item;
            wxDataViewColumn* pColumn = nullptr;
            m_pList->HitTest(wxPoint(rect.x + 10, rect.y + rect.height / 2), item, pColumn);
            return item == m_pModel->GetItem(0);
        }));
    }
    // A reference to the model's own rows, not a copy: each call sees the queue as it is then.
    const std::vector<UploadItem>& QueueRows() { return m_pFrame->m_wndView->GetModel()->Rows(); }

    CUploadBar* m_pBar = nullptr;
    wxDataViewCtrl* m_pList = nullptr;
    CRemoteListModel* m_pModel = nullptr;
};

TEST_F(RemotePaneFrameTest, TheParentRowAndBackspaceAndAltUpGoUp) {
    RunToEnd(ID_REFRESH_DIR);
    EXPECT_FALSE(m_pModel->HasParentRow()) << "the root has nothing above it";
    EXPECT_EQ(m_pModel->GetCount(), m_pModel->Rows().size());
    PressKey(WXK_BACK);
    // Checked at once, without pumping, because a listing started by the key would show as busy
    // here.
    EXPECT_FALSE(m_pFrame->IsBusy()) << "Backspace at the root lists nothing";

    Activate(ItemOf("文档"));
    WaitForListing("文档/");
    ASSERT_TRUE(m_pModel->HasParentRow());
    // The parent row adds one to the count but is missing from Rows(): the folder's two entries
    // make three shown rows.
    ASSERT_EQ(m_pModel->GetCount(), m_pModel->Rows().size() + 1);
    // First in every order, and no entry of the listing.
    for (int nColumn : {CRemoteListModel::ColName, CRemoteListModel::ColSize}) {
        // Reversing the order would send an ordinary row from the top to the bottom, so both
        // directions are tried.
        for (bool bAscending : {true, false}) {
            m_pBar->SortBy({nColumn, bAscending});
            EXPECT_EQ(ShownName(0), "..");
        }
    }
    // ".." can be selected in the control but stands for no listing row, so the bar reports an
    // empty selection and the commands that need one are disabled.
    m_pList->SetSelections(wxDataViewItemArray(1, m_pModel->GetItem(0)));
    EXPECT_TRUE(m_pBar->GetSelectedRows().empty());
    // Runs the menu's update handlers now; they would otherwise wait for idle time.
    m_pFrame->DoMenuUpdates();
    EXPECT_FALSE(m_pFrame->GetMenuBar()->IsEnabled(ID_MARK_DELETE));
    EXPECT_FALSE(m_pFrame->GetMenuBar()->IsEnabled(ID_MOVE_RENAME));

    // Activating ".." lists the folder above; Backspace and Alt+Up do the same.
    Activate(m_pModel->GetItem(0));
    WaitForListing("Root");
    EXPECT_EQ(m_pBar->m_wndFolderBox->GetStringSelection(), "Root");
    Activate(ItemOf("文档"));
    WaitForListing("文档/");
    // Goes two levels down so that Backspace and Alt+Up each have a level of their own to climb.
    Activate(ItemOf("图片"));
    WaitForListing("文档/图片/");
    PressKey(WXK_BACK);
    WaitForListing("文档/");
    PressKey(WXK_UP, wxMOD_ALT);
    WaitForListing("Root");
}

TEST_F(RemotePaneFrameTest, TheContextMenuAndF2AreTheFramesOwnCommands) {
    RunToEnd(ID_REFRESH_DIR);
    std::vector<std::string> arrOpened;
    // Replaces the opening of an address with a record of it, so no browser starts and the address
    // can be compared.
    m_pBar->m_fnOpenAddress = [&](const std::string& url) { arrOpened.push_back(url); };
    m_pList->SetSelections(wxDataViewItemArray(1, ItemOf("a.htm")));

    // The menu is created for the caller, who must delete it; the unique_ptr does so.
    std::unique_ptr<wxMenu> pMenu(m_pBar->CreateContextMenu());
    pMenu->UpdateUI(m_pBar->GetEventHandler());
    struct Entry {
        int nId;
        bool bEnabled;
    };
    // Nothing is marked yet, so of these entries Unmark alone is disabled.
    for (Entry e :
         {Entry{ID_OPEN_ADDRESS, true}, Entry{ID_COPY_ADDRESS, true}, Entry{ID_MOVE_RENAME, true},
          Entry{ID_MARK_DELETE, true}, Entry{ID_UNMARK, false}, Entry{ID_REFRESH_DIR, true}}) {
        // Asserted first, because IsEnabled needs an entry that exists.
        ASSERT_NE(pMenu->FindItem(e.nId), nullptr) << e.nId;
        EXPECT_EQ(pMenu->IsEnabled(e.nId), e.bEnabled) << e.nId;
    }
    // An entry's command goes from the bar to where the toolbar's goes.
    auto choose = [this](int nId) {
        // A command event climbs from the bar through its parents, and so reaches the frame's
        // handlers without the menu being popped up.
        wxCommandEvent command(wxEVT_MENU, nId);
        command.SetEventObject(m_pBar);
        m_pBar->GetEventHandler()->ProcessEvent(command);
    };
    choose(ID_MARK_DELETE);
    EXPECT_EQ(MarkOf("a.htm").kind, PendingOperation::Kind::Delete);
    // The menu keeps the states it was last given, so it is updated again before Unmark is read.
    pMenu->UpdateUI(m_pBar->GetEventHandler());
    EXPECT_TRUE(pMenu->IsEnabled(ID_UNMARK));
    choose(ID_UNMARK);
    EXPECT_EQ(MarkOf("a.htm").kind, PendingOperation::Kind::None);

    // Taken from the selected row once; both the opened and the copied address must equal it.
    const std::string address = m_pBar->MakeAddressOfRow(m_pBar->GetSelectedRows().at(0));
    ASSERT_FALSE(address.empty());
    choose(ID_OPEN_ADDRESS);
    EXPECT_EQ(arrOpened, std::vector<std::string>{address});
    choose(ID_COPY_ADDRESS);
    {
        // The locker holds the clipboard open until this block ends, so it is released before the
        // test goes on.
        wxClipboardLocker lock;
        ASSERT_TRUE(!!lock);
        wxTextDataObject text;
        ASSERT_TRUE(wxTheClipboard->GetData(text));
        EXPECT_EQ(text.GetText().utf8_string(), address);
    }

    // Emptied first, so that any request found afterwards belongs to this refresh.
    m_pService->ClearRequests();
    choose(ID_REFRESH_DIR);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    EXPECT_FALSE(m_pService->Requests().empty()) << "the refresh listed the site";
    // The refresh brought a new listing, so the row is looked up and selected again.
    m_pList->SetSelections(wxDataViewItemArray(1, ItemOf("a.htm")));

    // F2 opens the rename dialog; its Cancel leaves the row as it was, OK marks it.
    std::string strAnswer;
    // Tells a dialog that was cancelled from one that never opened: both leave the row unmarked.
    bool bAsked = false;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* pDialog = FindTopLevel<CRenameMoveDlg>();
        if (!pDialog || !pDialog->IsModal())
            return;
        bAsked = true;
        // An empty answer cancels; any other text is typed as the new name and confirmed.
        if (strAnswer.empty()) {
            ClickButton(pDialog, wxID_CANCEL);
        } else {
            pDialog->m_wndNewName->SetValue(wxString::FromUTF8(strAnswer));
            ClickButton(pDialog, wxID_OK);
        }
    });
    // Must be running before the key is sent: F2 opens a modal dialog, and PressKey does not
    // return until the timer has closed it.
    answer.Start(20);
    PressKey(WXK_F2);
    EXPECT_TRUE(bAsked);
    EXPECT_EQ(MarkOf("a.htm").kind, PendingOperation::Kind::None);
    bAsked = false;
    strAnswer = "新名.htm";
    choose(ID_MOVE_RENAME);
    answer.Stop();
    EXPECT_TRUE(bAsked);
    EXPECT_EQ(MarkOf("a.htm").kind, PendingOperation::Kind::Move);
    // The target is a path from the site's root, with a leading slash, not just the new name.
    EXPECT_EQ(ServiceToUtf8(MarkOf("a.htm").strTargetPath), "/新名.htm");
}

TEST_F(RemotePaneFrameTest, FilesDroppedOnTheListGoToTheFolderTheyFallOn) {
    RunToEnd(ID_REFRESH_DIR);
    // The target sits on the list's inner window, not on the control itself.
    auto* pTarget = dynamic_cast<wxFileDropTarget*>(m_pList->GetMainWindow()->GetDropTarget());
    ASSERT_NE(pTarget, nullptr);
    // No folder is asked for: the place of the drop names it.
    bool bFolderAsked = false;
    std::vector<std::string> arrAskedOverwrite;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Still answered if it should appear, so that the test fails at its end by the flag
        // instead of blocking here.
        if (auto* pDialog = FindTopLevel<CUploadFolderDlg>(); pDialog && pDialog->IsModal()) {
            bFolderAsked = true;
            ClickButton(pDialog, wxID_CANCEL);
        }
        if (auto* pDialog = FindTopLevel<COverwriteDlg>(); pDialog && pDialog->IsModal()) {
            arrAskedOverwrite.push_back(pDialog->GetTitle().utf8_string());
            ClickButton(pDialog, COverwriteDlg::IDC_SKIP);
        }
    });
    answer.Start(20);
    auto drop = [&](const wxPoint& point, const std::vector<std::string>& arrPaths) {
        wxArrayString names;
        for (const std::string& path : arrPaths)
            names.Add(wxString::FromUTF8(path));
        // Noted before the drop, so the wait below can tell a new row or a new question from
        // earlier ones.
        const size_t nBefore = QueueRows().size(), nAskedBefore = arrAskedOverwrite.size();
        EXPECT_TRUE(pTarget->OnDropFiles(point.x, point.y, names));
        // The questions come once the drop has ended; a skipped file is
        // settled once its question is gone.
        EXPECT_TRUE(PumpUntil([&] {
            // A drop ends in one of two ways: a row is added, or the file is skipped and the queue
            // stays as it was. Without the second condition a skipped file would run into the
            // timeout.
            return QueueRows().size() > nBefore ||
                   (arrAskedOverwrite.size() > nAskedBefore && !FindTopLevel<COverwriteDlg>());
        }));
    };
    auto centreOf = [this](const wxDataViewItem& item) {
        const wxRect rect = m_pList->GetItemRect(item);
        return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
    };

    WaitForRowsLaidOut();
    drop(centreOf(ItemOf("文档")), {LocalFile("on-folder.htm")});
    ASSERT_EQ(QueueRows().size(), 1u);
    EXPECT_EQ(ServiceToUtf8(QueueRows()[0].folder.Text()), "文档/");

    // Below the last row, and on a file's row: the listed folder, the root.
    const wxRect last = m_pList->GetItemRect(m_pModel->GetItem(m_pModel->GetCount() - 1));
    const wxPoint below(last.x + 10, last.GetBottom() + 20);
    // Guards the test's own point: in a list too short for its rows it would fall outside the
    // window.
    ASSERT_LT(below.y, m_pList->GetClientSize().y) << "the list has room below its rows";
    drop(below, {LocalFile("below.htm")});
    // A file's row is no folder to upload into, so the file goes to the folder on show.
    drop(centreOf(ItemOf("a.htm")), {LocalFile("on-file.htm")});
    ASSERT_EQ(QueueRows().size(), 3u);
    EXPECT_EQ(QueueRows()[1].folder.Text(), "Root");
    EXPECT_EQ(QueueRows()[2].folder.Text(), "Root");

    // A name the folder lists is asked about first: skipped, it is not queued.
    drop(below, {LocalFile("a.htm")});
    // One question in all, so the earlier drops, whose names the folders did not list, were queued
    // without asking.
    EXPECT_EQ(arrAskedOverwrite.size(), 1u);
    EXPECT_EQ(QueueRows().size(), 3u);

    // In a folder, on "..": the folder above.
    Activate(ItemOf("文档"));
    WaitForListing("文档/");
    WaitForRowsLaidOut();
    // Row 0 is ".." here. The list shows "文档/", so "Root" as the target can come only from that
    // row.
    drop(centreOf(m_pModel->GetItem(0)), {LocalFile("on-parent.htm")});
    ASSERT_EQ(QueueRows().size(), 4u);
    EXPECT_EQ(QueueRows()[3].folder.Text(), "Root");
    drop(below, {LocalFile("in-folder.htm")});
    ASSERT_EQ(QueueRows().size(), 5u);
    EXPECT_EQ(ServiceToUtf8(QueueRows()[4].folder.Text()), "文档/");
    answer.Stop();
    EXPECT_FALSE(bFolderAsked);
}

TEST_F(RemotePaneFrameTest, TheToolbarsAbortStopsARunAndTheFolderDialogCancels) {
    RunToEnd(ID_REFRESH_DIR);
    wxToolBar* pToolBar = m_pFrame->m_wndToolBar;
    const wxToolBarToolBase* pAbort = pToolBar->FindById(ID_ABORT_OP);
    ASSERT_NE(pAbort, nullptr);
    EXPECT_TRUE(pAbort->GetNormalBitmap().IsOk());
    EXPECT_EQ(pAbort->GetShortHelp().utf8_string(), "中止操作");
    // The tool's state follows the frame's only after events have been handled, so it is waited
    // for rather than read once.
    ASSERT_TRUE(PumpUntil([&] { return !pToolBar->GetToolEnabled(ID_ABORT_OP); }));

    // Cancel in the folder dialog queues nothing and keeps the last choice.
    Config().Write("/Setup/LastUploadFolderName", "images/");
    const std::string big = LocalFile("big.bin");
    // 16 MiB in place of the few bytes LocalFile wrote. At the 256 KiB per second set below it
    // would need about 64 seconds, so the run cannot finish before Abort is pressed.
    std::ofstream(big, std::ios::binary) << std::string(16 << 20, 'b');
    for (int nButton : {wxID_CANCEL, wxID_OK}) {
        // Put in the event queue before QueueFiles opens the dialog, and run by the dialog's own
        // event loop.
        wxTheApp->CallAfter([nButton] {
            auto* pDialog = FindTopLevel<CUploadFolderDlg>();
            ASSERT_NE(pDialog, nullptr);
            pDialog->m_wndFolder->SetSelection(0);
            ClickButton(pDialog, nButton);
        });
        m_pFrame->QueueFiles({big});
        if (nButton == wxID_CANCEL) {
            EXPECT_TRUE(QueueRows().empty());
            EXPECT_EQ(Config().Read("/Setup/LastUploadFolderName", "").utf8_string(), "images/");
        }
    }
    ASSERT_EQ(QueueRows().size(), 1u);

    m_pService->SetUploadBytesPerSecond(256 * 1024);
    Command(ID_EXECUTE_OPS);
    // Waits until bytes have really gone out, so that the abort meets an upload under way. One per
    // cent takes roughly two thirds of a second at this speed.
    ASSERT_TRUE(PumpUntil([this] { return m_pFrame->Session().Uploads()[0].nPercent > 0; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return pToolBar->GetToolEnabled(ID_ABORT_OP); }));
    m_pService->SetUploadBytesPerSecond(0);
    // Sent from the toolbar itself, so it travels the same way as a real click on the tool.
    wxCommandEvent click(wxEVT_TOOL, ID_ABORT_OP);
    click.SetEventObject(pToolBar);
    pToolBar->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // Aborted, not failed or done; the row stays in the queue.
    EXPECT_EQ(QueueRows()[0].state, UploadState::Aborted);
}

} // namespace

// The menu's Download reads the selection into the folder the local list
// shows: a differing file of the user's is asked about, and the answer done;
// each file shows as a download row in the queue and is logged.
TEST_F(RemotePaneFrameTest, DownloadFromTheMenuReadsTheSelectionIntoTheShownLocalFolder) {
    // Downloads need the site's public address, which here is the emulated service's own host and
    // port. ApplySettings answers with an empty text when it has taken the settings.
    StoredSettings settings = EmulatedAccountSettings(*m_pService);
    settings.strPublicSiteAddress = "http://" + m_pService->HostPort();
    ASSERT_EQ(m_pFrame->Session().ApplySettings(settings), "");
    m_pFrame->Session().SetMirrorRecordPath((m_pathHome / "mirror.sqlite3").string());
    // Both local files differ from the site's "x", so each leads to a question. "logo.gif" has no
    // local copy and is read without one.
    std::ofstream(m_local / "a.htm") << "mine";
    fs::create_directories(m_local / fs::u8path("文档"));
    std::ofstream(m_local / fs::u8path("文档/旧.htm")) << "mine old";
    ASSERT_TRUE(m_pFrame->m_wndShellTreeBar->m_wndList->OnOpenFolder(m_local.string()));
    RunToEnd(ID_REFRESH_DIR);
    // One file and one folder; the folder stands for everything below it, down to
    // "文档/图片/logo.gif".
    wxDataViewItemArray selection;
    selection.Add(ItemOf("a.htm"));
    selection.Add(ItemOf("文档"));
    m_pList->SetSelections(selection);

    // Keep both for a.htm, Replace for the other.
    std::vector<std::string> asked;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* pDialog = FindTopLevel<CDifferingFileDlg>();
        if (!pDialog || !pDialog->IsModal())
            return;
        // The answers go by order and not by name, so the test relies on "a.htm" being asked about
        // first. The file contents checked below would show a change of order.
        const bool bFirst = asked.empty();
        asked.push_back(pDialog->GetTitle().utf8_string());
        ClickButton(pDialog,
                    bFirst ? CDifferingFileDlg::IDC_KEEP_BOTH : CDifferingFileDlg::IDC_REPLACE);
    });
    answer.Start(20);
    std::unique_ptr<wxMenu> pMenu(m_pBar->CreateContextMenu());
    pMenu->UpdateUI(m_pBar->GetEventHandler());
    ASSERT_NE(pMenu->FindItem(ID_DOWNLOAD), nullptr);
    EXPECT_TRUE(pMenu->IsEnabled(ID_DOWNLOAD));
    wxCommandEvent command(wxEVT_MENU, ID_DOWNLOAD);
    command.SetEventObject(m_pBar);
    m_pBar->GetEventHandler()->ProcessEvent(command);
    // The handler returns while the download is still going on; the questions come up during the
    // wait that follows.
    EXPECT_TRUE(m_pFrame->IsBusy());
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    answer.Stop();

    EXPECT_EQ(asked, (std::vector<std::string>{"替换本地文件？", "替换本地文件？"}));
    EXPECT_EQ(ReadFile(m_local / fs::u8path("文档/图片/logo.gif")), "x");
    // Keeping both leaves the user's file under its name and puts the site's copy beside it as "a
    // (2).htm".
    EXPECT_EQ(ReadFile(m_local / "a.htm"), "mine");
    EXPECT_EQ(ReadFile(m_local / "a (2).htm"), "x");
    EXPECT_EQ(ReadFile(m_local / fs::u8path("文档/旧.htm")), "x");
    EXPECT_TRUE(m_arrMessages.empty());
    std::vector<std::string> logged;
    for (const LogEntry& entry : m_pFrame->Session().Log().Entries())
        if (entry.kind == LogKind::Download)
            logged.push_back(entry.strFile +
                             (entry.outcome == LogOutcome::Done ? "" : " not done"));
    // Sorted, so the order in which the files were finished does not matter. An entry with another
    // outcome would carry " not done" and fail the comparison.
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{"a.htm", "文档/图片/logo.gif", "文档/旧.htm"}));

    // The queue shows them as download rows, each with what it came to.
    CUploadQueueModel* pQueue = m_pFrame->m_wndView->GetModel();
    std::vector<std::string> rows;
    // The model's values go by shown row but Rows() by queue position, so QueueRow translates
    // before the name and the progress text are put together.
    for (unsigned nShown = 0; nShown < pQueue->GetCount(); ++nShown) {
        wxVariant value;
        pQueue->GetValueByRow(value, nShown, CUploadQueueModel::ColProgress);
        const auto* pData = dynamic_cast<CProgressCellData*>(value.GetData());
        ASSERT_NE(pData, nullptr);
        rows.push_back(QueueRows()[pQueue->QueueRow(nShown)].strFileName + " " +
                       pData->m_strText.utf8_string());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (std::vector<std::string>{"a.htm 下载：两个都保留", "文档/图片/logo.gif 下载：已完成",
                                        "文档/旧.htm 下载：已替换本地文件"}));
    // Clear takes them away like any finished row.
    Command(ID_CLEAR_UPLOADS);
    EXPECT_TRUE(QueueRows().empty());
}

// Remote rows dropped on a folder's row of the local list go into that folder;
// dropped elsewhere, into the folder the list shows.
TEST_F(RemotePaneFrameTest, RemoteRowsDroppedOnALocalFolderRowLandInThatFolder) {
    StoredSettings settings = EmulatedAccountSettings(*m_pService);
    settings.strPublicSiteAddress = "http://" + m_pService->HostPort();
    ASSERT_EQ(m_pFrame->Session().ApplySettings(settings), "");
    m_pFrame->Session().SetMirrorRecordPath((m_pathHome / "mirror.sqlite3").string());
    // The name has a space and quotation marks in it, so the path must come through the drop
    // unchanged.
    const fs::path into = m_local / fs::u8path("目标 \"文件夹\"");
    fs::create_directories(into);
    CLocalFileList* pLocal = m_pFrame->m_wndShellTreeBar->m_wndList;
    // Opened after the folder was made, so that the list has a row for it.
    ASSERT_TRUE(pLocal->OnOpenFolder(m_local.string()));
    RunToEnd(ID_REFRESH_DIR);
    m_pList->UnselectAll();
    // Dropped is given just a point; what is downloaded is the remote list's selection, here this
    // one file.
    m_pList->Select(ItemOf("a.htm"));
    auto* pTarget = dynamic_cast<CDownloadDropTarget*>(pLocal->GetMainWindow()->GetDropTarget());
    ASSERT_NE(pTarget, nullptr);

    long nRow = -1;
    for (long i = 0; i < pLocal->GetItemCount(); ++i)
        if (pLocal->GetEntries()[static_cast<size_t>(i)].name == into.filename().string())
            nRow = i;
    // Without this check a folder that is not listed would leave -1 as the row for the calls
    // below.
    ASSERT_GE(nRow, 0);
    // The rows are placed once the list is drawn.
    wxPoint onFolder;
    // Keeps trying a point in the row's name until the target itself names the folder there. The
    // last point tried is left in onFolder for the drop.
    ASSERT_TRUE(PumpUntil([&] {
        const wxRect rect = pLocal->GetRowNameRect(nRow);
        onFolder = wxPoint(rect.x + 10, rect.y + rect.height / 2);
        return !rect.IsEmpty() && pTarget->FolderAt(onFolder.x, onFolder.y) == into.string();
    }));
    pTarget->Dropped(onFolder.x, onFolder.y);
    // Waits for the run to start before waiting for its end: a frame still idle would satisfy the
    // second wait at once.
    ASSERT_TRUE(PumpUntil([this] { return m_pFrame->IsBusy(); }));
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    EXPECT_EQ(ReadFile(into / "a.htm"), "x");
    EXPECT_FALSE(fs::exists(m_local / "a.htm"));

    // Below the last row: the shown folder.
    const wxSize size = pLocal->GetMainWindow()->GetClientSize();
    // Two pixels above the bottom edge, clear of the few rows at the top. The remote selection has
    // not changed, so the same file is read again, this time into the shown folder.
    pTarget->Dropped(size.x / 2, size.y - 2);
    ASSERT_TRUE(PumpUntil([this] { return m_pFrame->IsBusy(); }));
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    EXPECT_EQ(ReadFile(m_local / "a.htm"), "x");
}
