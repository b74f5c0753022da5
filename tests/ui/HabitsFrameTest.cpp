// What users of a transfer client reach for, in the real window against the
// emulation of the service: lists sorted by a heading, the order kept, keys
// for Execute and Abort, Unmark, a folder's row entered by double-click.
#include "UiTestSupport.h"

#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedAccount.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "ui/RemoteListModel.h"
#include "ui/Resources.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>
#include <wx/menu.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Drives the real main window against an emulated service and checks what sorting, keys, unmarking
// and folder double-clicks do to the lists and to the session behind them. The fixture fills a
// site folder, starts the service on it and opens a frame; each test then refreshes first, because
// the remote rows come from that listing. Two row numberings meet here: the session's listing has
// its own order, while the model's shown rows follow the sort, so the helpers translate between
// them. Events go straight to the window's handlers, and the event loop is pumped until the work
// they start is over.
class HabitsFrameTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        m_root = m_pathHome / "site";
        m_local = m_pathHome / "local";
        fs::create_directories(m_root / "images");
        fs::create_directories(m_root / "文档");
        fs::create_directories(m_local);
        // Sizes whose texts sort the other way round as text or as numbers.
        const std::pair<const char*, size_t> files[] = {
            {"a-large.htm", 1536 * 1024}, // "1.50 MB"
            {"b-999.htm", 999},           // "999 bytes"
            {"c-2k.htm", 2000},           // "1.95 KB"
            {"d-1023k.htm", 1000 * 1024}, // "0.97 MB"
            {"e-10k.htm", 10 * 1024},     // "10.0 KB"
        };
        // Sorted as text the size cells would run 0.97 MB, 1.50 MB, 1.95 KB, 10.0 KB, 999 bytes;
        // by size the files run b, c, e, d, a. The two orders differ from each other and from the
        // order of the names, so a sort by the wrong key shows.
        for (const auto& [name, size] : files)
            std::ofstream(m_root / name, std::ios::binary) << std::string(size, 'x');
        m_pService = StartEmulatedService(m_root);
        StartTheFrame();
    }

    void TearDown() override {
        // The pointer is still null when SetUp failed before a frame existed. The window is closed
        // before the service it talks to is stopped.
        if (m_pFrame)
            CloseFrame(m_pFrame);
        m_pService->Stop();
        CUiTest::TearDown();
    }

    // Apart from SetUp so that a test can close the window and start a second one on the same home
    // and service. The account and the pause clock belong to the frame's session, so each new
    // frame needs them again. ApplySettings answers with an empty string on success.
    void StartTheFrame() {
        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        ASSERT_EQ(m_pFrame->Session().ApplySettings(EmulatedAccountSettings(*m_pService)), "");
        m_pFrame->Session().SetPauseClock(m_clock);
    }

    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        m_pFrame->ProcessWindowEvent(event);
    }

    // Relies on the command having made the frame busy by the time Command returns; otherwise the
    // wait would end at once. A failed ASSERT leaves only this helper, and the calling test runs
    // on.
    void RunToEnd(int id) {
        Command(id);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }

    // A key as the toolkit hands it out: to the focused list first, then up.
    void PressKey(wxWindow* pWindow, int nKey, int nModifiers = wxMOD_NONE) {
        pWindow->SetFocus();
        // Focus may arrive only after events have been pumped, and it may land on a child window
        // inside the list control, so a descendant counts as well.
        ASSERT_TRUE(PumpUntil([pWindow] {
            wxWindow* pFocus = wxWindow::FindFocus();
            return pFocus && (pFocus == pWindow || pWindow->IsDescendant(pFocus));
        }));
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = nKey;
        event.SetControlDown((nModifiers & wxMOD_CONTROL) != 0);
        event.SetEventObject(pWindow);
        // At the full propagation level a key the list leaves unhandled climbs to its parents,
        // which is how a shortcut of the frame is reached from the list.
        event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
        pWindow->GetEventHandler()->ProcessEvent(event);
    }

    // A click on a heading as the toolkit takes it: the arrow turned or
    // moved, then the list told.
    void ClickHeading(wxDataViewCtrl* pList, unsigned nColumn) {
        wxDataViewColumn* pColumn = pList->GetColumn(nColumn);
        // A heading that is not the sort key, or is sorted descending, turns ascending; one
        // already ascending turns descending. Two clicks on a fresh heading therefore end in
        // descending order.
        const bool bAscending = !(pColumn->IsSortKey() && pColumn->IsSortOrderAscending());
        for (unsigned i = 0; i < pList->GetColumnCount(); ++i)
            if (i != nColumn && pList->GetColumn(i)->IsSortKey())
                pList->GetColumn(i)->UnsetAsSortKey();
        pColumn->SetSortOrder(bAscending);
        wxDataViewEvent event(wxEVT_DATAVIEW_COLUMN_SORTED, pList, pColumn);
        pList->GetEventHandler()->ProcessEvent(event);
    }

    // The names the remote list shows, top to bottom (UTF-8).
    std::vector<std::string> ShownRemoteNames() {
        // Reads the rows through the model, in the order it presents them, so the result reflects
        // the current sort. The name cell holds an icon together with its text, hence the
        // unpacking through wxDataViewIconText.
        std::vector<std::string> names;
        const CRemoteListModel* pModel = m_pFrame->m_wndUploadBar->GetModel();
        for (unsigned i = 0; i < pModel->GetCount(); ++i) {
            wxVariant value;
            pModel->GetValueByRow(value, i, CRemoteListModel::ColName);
            wxDataViewIconText text;
            text << value;
            names.push_back(text.GetText().utf8_string());
        }
        return names;
    }

    // The listing's row of a name.
    size_t ListingRowOf(const std::string& utf8) {
        // The result counts in the session's listing, not in the sorted view; pass it through the
        // model's ShownRow before selecting anything. Listed names are in the service's encoding
        // and are converted before they are compared.
        const auto& rows = m_pFrame->Session().Listing().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (ServiceToUtf8(rows[i].entry.strName) == utf8)
                return i;
        // The failure is recorded without ending the test, so callers carry on with row 0.
        ADD_FAILURE() << utf8 << " is not listed";
        return 0;
    }

    // Selects shown rows of the remote list.
    void SelectShown(const std::vector<unsigned>& arrShown) {
        wxDataViewItemArray items;
        for (unsigned nShown : arrShown)
            items.Add(m_pFrame->m_wndUploadBar->GetModel()->GetItem(nShown));
        m_pFrame->m_wndUploadBar->m_wndRemoteList->SetSelections(items);
    }

    // Looks the file up by name in the session, so the answer does not depend on how the list is
    // sorted or what its cells show.
    PendingOperation::Kind MarkOf(const std::string& utf8) {
        return m_pFrame->Session().Listing().rows[ListingRowOf(utf8)].operation.kind;
    }

    fs::path m_root, m_local;
    std::unique_ptr<CServiceEmulator> m_pService;
    CRecordingPauseClock m_clock; // outlives the frame
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(HabitsFrameTest, RemoteListSortsBySizeRangesFoldersFirstAndKeepsTheOrder) {
    RunToEnd(ID_REFRESH_DIR);
    wxDataViewCtrl* pList = m_pFrame->m_wndUploadBar->m_wndRemoteList;
    ClickHeading(pList, CRemoteListModel::ColSize);
    const std::vector<std::string> ascending = {
        "images", "文档", "b-999.htm", "c-2k.htm", "e-10k.htm", "d-1023k.htm", "a-large.htm"};
    EXPECT_EQ(ShownRemoteNames(), ascending);
    ClickHeading(pList, CRemoteListModel::ColSize);
    EXPECT_EQ(ShownRemoteNames(),
              (std::vector<std::string>{"文档", "images", "a-large.htm", "d-1023k.htm", "e-10k.htm",
                                        "c-2k.htm", "b-999.htm"}))
        << "descending, folders still first";

    // What is done to a shown row is done to that file, in any order.
    SelectShown({2, 3});
    PressKey(pList, WXK_DELETE);
    EXPECT_EQ(MarkOf("a-large.htm"), PendingOperation::Kind::Delete);
    EXPECT_EQ(MarkOf("d-1023k.htm"), PendingOperation::Kind::Delete);
    EXPECT_EQ(MarkOf("e-10k.htm"), PendingOperation::Kind::None);

    // A new start shows the same order.
    CloseFrame(m_pFrame);
    // The configuration is reopened between the two windows and no heading is clicked in the new
    // one, so the order it shows has to come from what the first one stored.
    ReopenConfig();
    StartTheFrame();
    RunToEnd(ID_REFRESH_DIR);
    EXPECT_EQ(m_pFrame->m_wndUploadBar->GetModel()->GetSortOrder(),
              (ListSortOrder{CRemoteListModel::ColSize, false}));
    // Rows 0 and 1 are the two folders, so row 2 is the first file, the largest in descending
    // order.
    EXPECT_EQ(ShownRemoteNames().at(2), "a-large.htm");
}

TEST_F(HabitsFrameTest, QueueSortsByNameAndRowsQueuedLaterTakeTheirPlace) {
    RunToEnd(ID_REFRESH_DIR);
    auto queue = [this](const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            std::ofstream(m_local / name) << name;
            paths.push_back((m_local / name).string());
        }
        // Posted before QueueFiles because that call asks for the folder in a dialog and does not
        // return until it is answered. The posted call runs from the dialog's own event loop and
        // presses OK.
        wxTheApp->CallAfter([] {
            auto* pDialog = FindTopLevel<CUploadFolderDlg>();
            ASSERT_NE(pDialog, nullptr);
            ClickButton(pDialog, wxID_OK);
        });
        m_pFrame->QueueFiles(paths);
    };
    auto shown = [this] {
        std::vector<std::string> names;
        CUploadQueueModel* pModel = m_pFrame->m_wndView->GetModel();
        for (unsigned i = 0; i < pModel->GetCount(); ++i) {
            wxVariant value;
            pModel->GetValueByRow(value, i, CUploadQueueModel::ColFileName);
            wxDataViewIconText text;
            text << value;
            names.push_back(text.GetText().utf8_string());
        }
        return names;
    };
    queue({"m.txt", "z.txt"});
    ClickHeading(m_pFrame->m_wndView->m_wndQueue, CUploadQueueModel::ColFileName);
    // The first click sorts ascending, this second one descending: z.txt before m.txt.
    ClickHeading(m_pFrame->m_wndView->m_wndQueue, CUploadQueueModel::ColFileName);
    EXPECT_EQ(shown(), (std::vector<std::string>{"z.txt", "m.txt"}));
    queue({"a.txt", "q.txt"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"z.txt", "q.txt", "m.txt", "a.txt"}));

    // Removing the selected shown rows removes those files from the queue.
    wxDataViewItemArray items;
    items.Add(m_pFrame->m_wndView->GetModel()->GetItem(1)); // q.txt
    items.Add(m_pFrame->m_wndView->GetModel()->GetItem(3)); // a.txt
    m_pFrame->m_wndView->m_wndQueue->SetSelections(items);
    m_pFrame->RemoveSelectedUploads();
    EXPECT_EQ(shown(), (std::vector<std::string>{"z.txt", "m.txt"}));
    // The session keeps the order of queueing, m.txt before z.txt, while the list shows the
    // reverse. Removal must therefore map shown rows 1 and 3 to the right uploads; taken as
    // session rows they would be z.txt and q.txt.
    ASSERT_EQ(m_pFrame->Session().Uploads().size(), 2u);
    EXPECT_EQ(m_pFrame->Session().Uploads()[0].strFileName, "m.txt");
    EXPECT_EQ(m_pFrame->Session().Uploads()[1].strFileName, "z.txt");
}

TEST_F(HabitsFrameTest, EscapeAbortsTheRunAndCtrlEStartsIt) {
    RunToEnd(ID_REFRESH_DIR);
    const fs::path big = m_local / "big.bin";
    std::ofstream(big, std::ios::binary) << RandomBytes(32 << 20, 7);
    wxTheApp->CallAfter([] {
        auto* pDialog = FindTopLevel<CUploadFolderDlg>();
        ASSERT_NE(pDialog, nullptr);
        ClickButton(pDialog, wxID_OK);
    });
    m_pFrame->QueueFiles({big.string()});
    // 32 MiB at 256 KiB a second would take 128 seconds, and one percent a little over one. That
    // leaves ample time to see progress and press Escape while the upload is still under way.
    m_pService->SetUploadBytesPerSecond(256 * 1024);
    wxDataViewCtrl* pQueue = m_pFrame->m_wndView->m_wndQueue;
    PressKey(pQueue, 'E', wxMOD_CONTROL);
    ASSERT_TRUE(m_pFrame->IsBusy()) << "Ctrl+E executes";
    ASSERT_TRUE(PumpUntil([this] { return m_pFrame->Session().Uploads()[0].nPercent > 0; }, 30000));
    m_pService->SetUploadBytesPerSecond(0);
    PressKey(pQueue, WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    // Neither finished nor back to waiting: the upload had begun and was cut short.
    EXPECT_NE(m_pFrame->Session().Uploads()[0].state, UploadState::Done);
    EXPECT_NE(m_pFrame->Session().Uploads()[0].state, UploadState::Waiting);
    EXPECT_LT(m_pFrame->Session().Uploads()[0].nPercent, 100) << "it stopped where it was";
}

TEST_F(HabitsFrameTest, DeleteAgainOrUnmarkTakesTheMarkOff) {
    RunToEnd(ID_REFRESH_DIR);
    wxDataViewCtrl* pList = m_pFrame->m_wndUploadBar->m_wndRemoteList;
    CRemoteListModel* pModel = m_pFrame->m_wndUploadBar->GetModel();
    auto select = [&](const std::vector<std::string>& names) {
        std::vector<unsigned> arrShown;
        // Names become listing rows and then shown rows, because the selection is made in the
        // view's numbering.
        for (const std::string& name : names)
            arrShown.push_back(pModel->ShownRow(ListingRowOf(name)));
        SelectShown(arrShown);
    };
    select({"b-999.htm"});
    PressKey(pList, WXK_DELETE);
    EXPECT_EQ(MarkOf("b-999.htm"), PendingOperation::Kind::Delete);
    // A selection not all marked is marked; all marked, the marks go.
    select({"b-999.htm", "c-2k.htm"});
    // b-999.htm is already marked and c-2k.htm is not. If Delete flipped each row by itself,
    // b-999.htm would lose its mark here.
    PressKey(pList, WXK_DELETE);
    EXPECT_EQ(MarkOf("b-999.htm"), PendingOperation::Kind::Delete);
    EXPECT_EQ(MarkOf("c-2k.htm"), PendingOperation::Kind::Delete);
    // Nothing is selected anew, so this press also needs both rows to have stayed selected after
    // the marking.
    PressKey(pList, WXK_DELETE);
    EXPECT_EQ(MarkOf("b-999.htm"), PendingOperation::Kind::None);
    EXPECT_EQ(MarkOf("c-2k.htm"), PendingOperation::Kind::None);
    wxVariant cell;
    pModel->GetValueByRow(cell, pModel->ShownRow(ListingRowOf("b-999.htm")),
                          CRemoteListModel::ColOperation);
    EXPECT_EQ(cell.GetString(), "");

    // Unmark takes a move off too, and is offered only for marked rows.
    select({"e-10k.htm"});
    // Menu items take their enabled state from update events; sending them now keeps the check
    // from reading an older state.
    m_pFrame->DoMenuUpdates();
    EXPECT_FALSE(m_pFrame->GetMenuBar()->IsEnabled(ID_UNMARK));
    // MarkMove takes rows of the listing, not shown rows, so the looked-up row goes in
    // untranslated.
    m_pFrame->Session().MarkMove({ListingRowOf("e-10k.htm")}, CRemoteFolder::FromText("images/"),
                                 "");
    m_pFrame->DoMenuUpdates();
    EXPECT_TRUE(m_pFrame->GetMenuBar()->IsEnabled(ID_UNMARK));
    Command(ID_UNMARK);
    EXPECT_EQ(MarkOf("e-10k.htm"), PendingOperation::Kind::None);
    // Forgets the requests made so far, so that the loop below sees only those of the run.
    m_pService->ClearRequests();
    RunToEnd(ID_EXECUTE_OPS);
    for (const auto& request : m_pService->Requests())
        EXPECT_EQ(request.strTarget.find("e-10k"), std::string::npos)
            << "an unmarked row is not sent";
}

TEST_F(HabitsFrameTest, DoubleClickOnAFolderRowListsThatFolder) {
    RunToEnd(ID_REFRESH_DIR);
    std::vector<std::string> opened;
    // Stands in for opening a browser and records each address, so the test can tell that a folder
    // row opened none.
    m_pFrame->m_wndUploadBar->m_fnOpenAddress = [&](const std::string& url) {
        opened.push_back(url);
    };
    CRemoteListModel* pModel = m_pFrame->m_wndUploadBar->GetModel();
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, m_pFrame->m_wndUploadBar->m_wndRemoteList,
                          nullptr, pModel->GetItem(pModel->ShownRow(ListingRowOf("文档"))));
    m_pFrame->m_wndUploadBar->m_wndRemoteList->GetEventHandler()->ProcessEvent(event);
    // Being idle is not enough, since the frame may be idle before the new listing starts; the
    // listed folder must have changed too.
    ASSERT_TRUE(PumpUntil(
        [this] {
            return !m_pFrame->IsBusy() &&
                   ServiceToUtf8(m_pFrame->Session().Listing().folder.Text()) == "文档/";
        },
        30000));
    EXPECT_TRUE(opened.empty()) << "no browser for a folder";
    EXPECT_EQ(m_pFrame->m_wndUploadBar->m_wndFolderBox->GetStringSelection().utf8_string(),
              "文档/");
}

} // namespace
