// The main window's first start and the state it keeps from one start to the next.
#include "UiTestSupport.h"

#include "ui/LocalFileList.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"
#include "ui/WindowPlacement.h"

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

// Starts the main window, inspects its panes, lists, menu and status bar, and closes it again; two
// tests do so twice to check that the second start takes up what the first one stored. Those
// follow a fixed order: StartFrame, change the window, CloseFrame, read the stored placement,
// ReopenConfig, StartFrame. Moves and resizes take effect through the event loop, so tests pump
// events until the awaited state appears before relying on it. ColumnWidths gathers the first
// three widths into one array, which lets a single expectation compare them all; the list must
// have at least three columns.
std::array<int, 3> ColumnWidths(wxDataViewCtrl* pList) {
    return {pList->GetColumn(0)->GetWidth(), pList->GetColumn(1)->GetWidth(),
            pList->GetColumn(2)->GetWidth()};
}

class MainFrameTest : public CUiTest {};

TEST_F(MainFrameTest, FirstStartHasTheDefaultLayoutWidthsAndEnabling) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);

    EXPECT_EQ(pFrame->GetTitle(), "Sitedock");
    EXPECT_EQ(pFrame->GetSize(), DefaultFrameRect(GetPrimaryScreenMetrics()).GetSize());
    EXPECT_FALSE(pFrame->IsMaximized());

    // GetPane returns a reference even for a window the manager doesn't know, so IsOk has to hold
    // before any field of the pane means something.
    wxAuiPaneInfo& upload = pFrame->m_mgr.GetPane(pFrame->m_wndUploadBar);
    wxAuiPaneInfo& shell = pFrame->m_mgr.GetPane(pFrame->m_wndShellTreeBar);
    ASSERT_TRUE(upload.IsOk());
    ASSERT_TRUE(shell.IsOk());
    EXPECT_EQ(upload.dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(shell.dock_direction, wxAUI_DOCK_BOTTOM);
    for (wxAuiPaneInfo* pPane : {&upload, &shell}) {
        EXPECT_TRUE(pPane->IsShown() && pPane->IsDocked());
        EXPECT_TRUE(pPane->IsFloatable() && pPane->IsLeftDockable() && pPane->IsRightDockable() &&
                    pPane->IsTopDockable() && pPane->IsBottomDockable());
    }
    EXPECT_EQ(upload.caption, "Upload Bar");
    EXPECT_EQ(shell.caption, "Shell Tree Bar");
    EXPECT_TRUE(pFrame->m_wndToolBar->IsShown());

    // At least the classic widths, and wide enough for the headings and a
    // size text such as "1023 bytes" at the desktop's font.
    auto fits = [](wxDataViewCtrl* pList, std::array<int, 3> arrLeast, const char* pszSize) {
        for (unsigned i = 0; i < 3; ++i) {
            wxDataViewColumn* pColumn = pList->GetColumn(i);
            EXPECT_GE(pColumn->GetWidth(), arrLeast[i]) << i;
            EXPECT_GT(pColumn->GetWidth(), pList->GetTextExtent(pColumn->GetTitle()).x) << i;
        }
        // The sample size is measured against column 1 only where one is given; the queue's call
        // passes null and skips this check.
        if (pszSize) {
            EXPECT_GT(pList->GetColumn(1)->GetWidth(), pList->GetTextExtent(pszSize).x);
        }
    };
    fits(pFrame->m_wndView->m_wndQueue, {120, 60, 120}, nullptr);
    fits(pFrame->m_wndUploadBar->m_wndRemoteList, {120, 60, 60}, "1023 bytes");
    EXPECT_EQ(pFrame->m_wndUploadBar->m_wndFolderBox->GetStringSelection(), "Root");
    EXPECT_EQ(pFrame->m_wndUploadBar->GetModel()->GetCount(), 0u);

    ASSERT_EQ(pFrame->m_wndStatusBar->GetFieldsCount(), 6);
    EXPECT_EQ(pFrame->m_wndStatusBar->GetStatusText(0).utf8_string(), "就绪");
    EXPECT_EQ(pFrame->m_wndStatusBar->GetStatusText(1), "");

    // Idle, with an empty remote list: what may be started and what not.
    pFrame->DoMenuUpdates();
    // Enabled states are normally refreshed in idle time. Forcing the update here makes the
    // toolbar current before the table below is compared with it.
    pFrame->m_wndToolBar->UpdateWindowUI();
    struct Case {
        int nId;
        bool bEnabled;
        bool bButton; // the toolbar has a button for it
    };
    for (Case c : {Case{ID_REFRESH_DIR, true, true}, Case{ID_EXECUTE_OPS, false, true},
                   Case{ID_ABORT_OP, false, true}, Case{ID_MARK_DELETE, false, true},
                   Case{ID_MOVE_RENAME, false, true}, Case{ID_CLEAR_UPLOADS, true, false},
                   Case{ID_SETTINGS, true, false}}) {
        EXPECT_EQ(pFrame->GetMenuBar()->IsEnabled(c.nId), c.bEnabled) << "command " << c.nId;
        // Checked in both directions: a command listed without a button must not have one. It is
        // an ASSERT because the enabled state below can only be asked of a tool that exists.
        ASSERT_EQ(pFrame->m_wndToolBar->FindById(c.nId) != nullptr, c.bButton)
            << "button " << c.nId;
        if (c.bButton) {
            EXPECT_EQ(pFrame->m_wndToolBar->GetToolEnabled(c.nId), c.bEnabled)
                << "button " << c.nId;
        }
    }
    CloseFrame(pFrame);
}

TEST_F(MainFrameTest, SecondStartRestoresPlacementBarLayoutAndWidths) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    const wxRect rect(140, 90, 760, 520);
    pFrame->SetSize(rect);
    // The window manager may apply the new size late, and the stored values further down are
    // compared with this rectangle, so the test stops if it is never reached.
    ASSERT_TRUE(PumpUntil([&] { return pFrame->GetNormalRect() == rect; }));

    // All six widths differ, so a mix-up of columns or of the two lists would show. Some lie below
    // the first start's minimum, such as 59 against 60 and 95 against 120, and must come back
    // unraised.
    pFrame->m_wndView->m_wndQueue->GetColumn(0)->SetWidth(150);
    pFrame->m_wndView->m_wndQueue->GetColumn(1)->SetWidth(61);
    pFrame->m_wndView->m_wndQueue->GetColumn(2)->SetWidth(95);
    pFrame->m_wndUploadBar->m_wndRemoteList->GetColumn(0)->SetWidth(121);
    pFrame->m_wndUploadBar->m_wndRemoteList->GetColumn(1)->SetWidth(77);
    pFrame->m_wndUploadBar->m_wndRemoteList->GetColumn(2)->SetWidth(59);
    // One pane changes its dock side and the other floats, which covers both kinds of layout
    // change. The pane settings reach the windows only with the manager's Update call.
    pFrame->m_mgr.GetPane(pFrame->m_wndUploadBar).Right();
    pFrame->m_mgr.GetPane(pFrame->m_wndShellTreeBar).Float().FloatingPosition(300, 200);
    pFrame->m_mgr.Update();
    PumpEvents(200);
    CloseFrame(pFrame);

    StoredPlacement stored = ReadStoredPlacement(Config());
    wxRect workArea = GetPrimaryScreenMetrics().rectWorkArea;
    EXPECT_EQ(stored.nStatus, kShowNormal);
    // Edges are stored relative to the work area's origin, not the screen's. With a work area
    // starting at y = 30, the top of 90 is stored as 60 and the bottom as 580, still 520 apart.
    EXPECT_EQ(stored.nLeft, rect.x - workArea.x);
    EXPECT_EQ(stored.nTop, rect.y - workArea.y);
    EXPECT_EQ(stored.nRight - stored.nLeft, rect.width);
    EXPECT_EQ(stored.nBottom - stored.nTop, rect.height);

    ReopenConfig();
    pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    // The result of the wait is ignored on purpose: if it runs out, the expectation that follows
    // reports the rectangle actually reached.
    PumpUntil([&] { return pFrame->GetRect() == rect; });
    EXPECT_EQ(pFrame->GetRect(), rect);
    EXPECT_FALSE(pFrame->IsMaximized());
    EXPECT_EQ(ColumnWidths(pFrame->m_wndView->m_wndQueue), (std::array<int, 3>{150, 61, 95}));
    // Stored widths are taken as stored, also below what the content needs.
    EXPECT_EQ(ColumnWidths(pFrame->m_wndUploadBar->m_wndRemoteList),
              (std::array<int, 3>{121, 77, 59}));
    wxAuiPaneInfo& upload = pFrame->m_mgr.GetPane(pFrame->m_wndUploadBar);
    wxAuiPaneInfo& shell = pFrame->m_mgr.GetPane(pFrame->m_wndShellTreeBar);
    EXPECT_TRUE(upload.IsDocked());
    EXPECT_EQ(upload.dock_direction, wxAUI_DOCK_RIGHT);
    EXPECT_TRUE(shell.IsFloating());
    EXPECT_TRUE(shell.IsShown());
    // Both profiles hold the layout.
    EXPECT_EQ(Config().Read("/FileListBarState/Layout"), Config().Read("/UploadBarState/Layout"));
    CloseFrame(pFrame);
}

// On a first start the local list has a good part of the window's height:
// more than a handful of rows, with the queue still the larger part.
TEST_F(MainFrameTest, FirstStartGivesTheLocalListAShareOfTheHeight) {
    const std::string folder = (m_pathHome / "rows").string();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 30; ++i)
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << "x";
    // Written before the frame starts, because the list takes its first folder from this key.
    Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(folder));
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    CLocalFileList* pList = pFrame->m_wndShellTreeBar->m_wndList;
    ASSERT_EQ(pList->GetItemCount(), 31);
    // A row has no height until the list is laid out, and the height is the divisor below, so a
    // zero must not get past this point.
    ASSERT_TRUE(PumpUntil([&] { return pList->GetRowNameRect(0).height > 0; }));
    const int nRowHeight = pList->GetRowNameRect(0).height;
    // Integer division counts whole rows only: 150 pixels at 24 each give 6.
    const int nRows = pList->GetMainWindow()->GetClientSize().y / nRowHeight;
    const int nClient = pFrame->GetClientSize().y;
    // Two fifths of the client height, less an allowance of 24 scaled pixels. At a height of 700
    // and normal scaling that is 280 - 24 = 256.
    EXPECT_GE(pFrame->m_wndShellTreeBar->GetSize().y, nClient * 2 / 5 - pFrame->FromDIP(24))
        << nClient;
    EXPECT_GE(nRows, 6) << "of " << nRowHeight << " pixels each";
    EXPECT_GT(pFrame->m_wndView->GetSize().y, pFrame->m_wndShellTreeBar->GetSize().y);
    CloseFrame(pFrame);
}

TEST_F(MainFrameTest, ListsNarrowerThanTheirColumnsLayOutWithoutToolkitWarnings) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    // Warnings logged up to here, during the start, are left out; only those added after this
    // count are judged.
    size_t nBefore = ToolkitWarnings().size();
    for (wxDataViewCtrl* pList :
         {pFrame->m_wndUploadBar->m_wndRemoteList, pFrame->m_wndView->m_wndQueue}) {
        for (unsigned i = 0; i < 3; ++i)
            pList->GetColumn(i)->SetWidth(500);
    }
    // Three columns of 500 need 1500 pixels, more than even the widest of these frames. The pump
    // after each size lets that layout happen before the next one replaces it.
    for (wxSize size : {wxSize(700, 500), wxSize(640, 480), wxSize(900, 600)}) {
        pFrame->SetSize(size);
        PumpEvents(150);
    }
    std::vector<std::string> arrNew(ToolkitWarnings().begin() + nBefore, ToolkitWarnings().end());
    EXPECT_EQ(arrNew, std::vector<std::string>());
    CloseFrame(pFrame);
}

TEST_F(MainFrameTest, WindowClosedMaximisedOpensMaximisedKeepingItsRestoredRect) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    const wxRect rect(60, 70, 640, 480);
    pFrame->SetSize(rect);
    ASSERT_TRUE(PumpUntil([&] { return pFrame->GetNormalRect() == rect; }));
    pFrame->Maximize(true);
    // The maximised state can be reported before the geometry follows, so the wait also asks for a
    // rectangle other than the restored one.
    ASSERT_TRUE(PumpUntil([&] { return pFrame->IsMaximized() && pFrame->GetRect() != rect; }));
    EXPECT_EQ(pFrame->GetNormalRect(), rect);
    CloseFrame(pFrame);

    StoredPlacement stored = ReadStoredPlacement(Config());
    wxRect workArea = GetPrimaryScreenMetrics().rectWorkArea;
    EXPECT_EQ(stored.nStatus, kShowMaximized);
    EXPECT_EQ(stored.nLeft, rect.x - workArea.x);
    EXPECT_EQ(stored.nBottom - stored.nTop, rect.height);

    ReopenConfig();
    pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return pFrame->IsMaximized(); }));
    EXPECT_EQ(pFrame->GetNormalRect(), rect);
    CloseFrame(pFrame);
    // Closed maximised again: the restored rectangle is still the one stored.
    StoredPlacement again = ReadStoredPlacement(Config());
    // The second run never set a size itself, so equal edges show that closing while maximised
    // stored the restored rectangle and not the maximised one.
    EXPECT_EQ(again.nStatus, kShowMaximized);
    EXPECT_EQ(again.nLeft, stored.nLeft);
    EXPECT_EQ(again.nTop, stored.nTop);
    EXPECT_EQ(again.nRight, stored.nRight);
    EXPECT_EQ(again.nBottom, stored.nBottom);
}

} // namespace
