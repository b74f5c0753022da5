/*
 * Builds the main window, binds its commands and carries its state from one start to the next.
 * Create makes the frame from the stored rectangle, adds the view and bars, restores their layout
 * and loads the shown site into m_session. Commands pass through TryBefore to the queue view, then
 * to the handlers from BindCommands, with a password guard ahead of refresh, execute and folder
 * listing. Move and size events only set flags, which OnIdle acts on later. SaveWindowState has to
 * run while the child windows still exist.
 */
#include "ui/MainFrame.h"
#include "ui/ListColumns.h"
#include "ui/MessageLogPane.h"
#include "ui/NativeWindowSupport.h"
#include "ui/Translation.h"

#include "ops/sync/MirrorRecord.h"
#include "ops/sync/UploadRecord.h"
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"
#include "platform/settings/Sites.h"
#include "ui/UploadDropTarget.h"

#include "platform/settings/StoredSettings.h"
#include "ui/ResourceImages.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/ShellTreeBar.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"

#include <wx/config.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

wxString U(const char* text) {
    return wxString::FromUTF8(text);
}

// The status-bar prompt (before "\n") and the tooltip (after it) of a command.
wxString PromptPart(int nId, bool bTooltip) {
    for (const CommandPrompt& prompt : kCommandPrompts) {
        if (prompt.nId != nId)
            continue;
        // Translated before it is split, so a translation has to keep the line break: without one
        // AfterFirst gives an empty tooltip and BeforeFirst the whole text.
        wxString text = Tr(prompt.pszText);
        return bTooltip ? text.AfterFirst('\n') : text.BeforeFirst('\n');
    }
    return wxString();
}

wxString LayoutKey(const char* pszProfile) {
    return wxString("/") + pszProfile + "/Layout";
}

// The order is that of the widths in CreateStatusPanes, and ui/LogHandlers.cpp repeats
// PaneRunState as its own constant 1: inserting a pane before it means changing both places.
enum StatusPane { PaneMessage, PaneRunState, PaneSync, PaneCaps, PaneNum, PaneScroll, PaneCount };

} // namespace

CMainFrame::CMainFrame() : m_session(*this, *this) {
    m_fnShowMessage = [this](const wxString& text, long style) {
        wxMessageBox(text, kAppTitle, wxOK | style, this);
    };
}

// Runs before the base class deletes the child windows, while the members are still whole. These
// timers stop first, so that their ticks start no work during the teardown, and the layout manager
// has to let go of the frame before the frame is gone. The pointers are tested because Create can
// fail before it has made these windows.
CMainFrame::~CMainFrame() {
    m_timerProgress.Stop();
    m_timerKeep.Stop();
    StopEditing();
    m_mgr.UnInit();
    // The lists outlive the session, which goes with the frame's members.
    if (m_wndView)
        m_wndView->GetModel()->Detach();
    if (m_wndUploadBar)
        m_wndUploadBar->GetModel()->Detach();
    if (m_wndMessageLog)
        m_wndMessageLog->Detach();
}

bool CMainFrame::Create() {
    ScreenMetrics metrics = GetPrimaryScreenMetrics();
    wxRect rectDefault = DefaultFrameRect(metrics);
    wxPoint position = rectDefault.GetPosition();
    wxSize size = rectDefault.GetSize();
    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        StoredPlacement placement = ReadStoredPlacement(*pConfig);
        // A rectangle of no size can only be a damaged value: keep the default.
        if (placement.IsComplete() && placement.nRight > placement.nLeft &&
            placement.nBottom > placement.nTop) {
            // A complete, non-empty rectangle was stored. Its show state waits for
            // ShowWithStoredCommand, and m_ptStored for the one correction OnIdle may make if the
            // window manager puts the window elsewhere.
            m_nShowCommand = placement.nStatus;
            wxRect rect = PlacementToScreen(placement, metrics);
            position = rect.GetPosition();
            size = rect.GetSize();
            m_bPlacementPending = true;
            m_ptStored = position;
        }
    }
    if (!wxFrame::Create(nullptr, wxID_ANY, kAppTitle, position, size, wxDEFAULT_FRAME_STYLE))
        return false;
    // A default position holds no real coordinates, so the frame is asked where it ended up; a
    // stored one is taken as requested.
    m_rectNormal = wxRect(position == wxDefaultPosition ? GetPosition() : position, GetSize());
    SetIcons(GetAppIcons());

    // The order matters: CreateBars docks the view made here, RestoreBarLayout needs the panes to
    // exist, and BindCommands binds to the bars' own windows. BindPasswordGuard has to follow
    // BindCommands to be asked ahead of its handlers.
    CreateMenu();
    m_wndView = new CUploadQueueView;
    if (!m_wndView->Create(this, IDW_PANE_FIRST, m_session))
        return false;
    CreateToolbar();
    CreateSiteSwitcher();
    CreateStatusPanes();
    CreateBars();
    RestoreBarLayout();
    BindCommands();
    BindPasswordGuard();
    CreateRunner();
    CreateSync();
    CreateDownload();
    CreateHabits();
    CreateSyncedBrowsing();
    CreateEdit();
    m_wndShellTreeBar->SetQueueFileSink(this);
    // The control takes ownership of its drop target. The remote list's target also picks the
    // folder under the pointer, which this one does not.
    m_wndView->m_wndQueue->GetMainWindow()->SetDropTarget(new CUploadDropTarget(*this, *this));
    m_wndUploadBar->m_wndRemoteList->GetMainWindow()->SetDropTarget(new CUploadDropTarget(
        *this, [this](const wxPoint& point) { return m_wndUploadBar->DropFolderAt(point); },
        [this](const std::vector<std::string>& arrPaths, const CRemoteFolder& folder) {
            QueueFilesTo(arrPaths, folder);
        }));

    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        // Without a config object the window still comes up, with no site loaded. The id is set
        // first, since the site's settings and both record paths are derived from it.
        m_strSiteId = StoredShownSite();
        const StoredSite site = LoadSite(*pConfig, m_strSiteId);
        ApplySettings(site.account);
        m_session.SetUploadRecordPath(CUploadRecord::DefaultPath(m_strSiteId));
        m_session.SetMirrorRecordPath(CMirrorRecord::DefaultPath(m_strSiteId));
        const wxString note = TakeUpSiteFolders(site);
        if (!note.empty())
            SetStatusText(note, 0);
        FillSiteSwitcher();
        // The last save of any site found no secret service: the settings
        // dialogs say so from the start.
        for (const SiteSummary& stored : ListSites(*pConfig))
            for (const char* key : {kKeyLogPass, kKeyProxyPassword}) {
                const wxString value =
                    pConfig->Read(wxString::FromUTF8(SiteKey(stored.strId, key)), wxString());
                if (CPasswordStore::IsSessionMarker(value.utf8_string()))
                    m_bPasswordsSessionOnly = true;
            }
    }
    return true;
}

void CMainFrame::ShowWithStoredCommand() {
    // Set before Show, because OnSizeOrMove compares the move events that follow with this
    // deadline.
    m_timePlacementDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (m_nShowCommand == kShowMaximized)
        Maximize(true);
    else if (m_nShowCommand == kShowMinimized)
        Iconize(true);
    SizeBeforeShowing(*this);
    Show(true);
    m_wndView->SetFocus();
}

void CMainFrame::CreateMenu() {
    // The desktop's standard keys stand beside the program's own.
    auto append = [](wxMenu* pMenu, int nId, const char* pszText, const char* pszKey = nullptr) {
        wxString label = Tr(pszText);
        if (pszKey)
            label << '\t' << pszKey;
        pMenu->Append(nId, label, PromptPart(nId, false));
    };
    auto* pFile = new wxMenu;
    append(pFile, ID_SITES, TR_NOOP("站点管理…"));
    append(pFile, ID_SETTINGS, TR_NOOP("参数设置"));
    pFile->AppendSeparator();
    append(pFile, ID_APP_EXIT, TR_NOOP("退出(&X)"), "Ctrl+Q");

    auto* pOperations = new wxMenu;
    append(pOperations, ID_REFRESH_DIR, TR_NOOP("刷新目录"), "F5");
    append(pOperations, ID_EXECUTE_OPS, TR_NOOP("执行操作"));
    append(pOperations, ID_ABORT_OP, TR_NOOP("中止操作"));
    pOperations->AppendSeparator();
    append(pOperations, ID_MARK_DELETE, TR_NOOP("标记为删除"));
    append(pOperations, ID_MOVE_RENAME, TR_NOOP("移动或重命名"));
    pOperations->AppendSeparator();
    append(pOperations, ID_CLEAR_UPLOADS, TR_NOOP("清空上传列表"));
    append(pOperations, ID_RETRY_FAILED, TR_NOOP("重试失败的上传"));

    auto* pView = new wxMenu;
    pView->AppendCheckItem(ID_VIEW_TOOLBAR, Tr("工具栏(&T)"), PromptPart(ID_VIEW_TOOLBAR, false));
    pView->AppendCheckItem(ID_VIEW_STATUS_BAR, Tr("状态栏(&S)"),
                           PromptPart(ID_VIEW_STATUS_BAR, false));

    auto* pHelp = new wxMenu;
    append(pHelp, ID_APP_ABOUT, TR_NOOP("关于 Sitedock(&A)..."));

    auto* pMenuBar = new wxMenuBar;
    pMenuBar->Append(pFile, Tr("文件(&F)"));
    pMenuBar->Append(pOperations, Tr("操作(&C)"));
    pMenuBar->Append(pView, Tr("查看(&V)"));
    pMenuBar->Append(pHelp, Tr("帮助(&H)"));
    SetMenuBar(pMenuBar);
}

void CMainFrame::CreateToolbar() {
    m_wndToolBar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL, wxID_ANY);
    // Abort beside Execute: the red cross further on marks for deletion.
    for (int nId : {int(ID_REFRESH_DIR), int(ID_EXECUTE_OPS), int(ID_ABORT_OP), 0,
                    int(ID_MARK_DELETE), int(ID_MOVE_RENAME)}) {
        // Zero stands for a separator; the casts to int give the other entries its type, as a
        // braced list needs one.
        if (nId == 0) {
            m_wndToolBar->AddSeparator();
            continue;
        }
        m_wndToolBar->AddTool(nId, PromptPart(nId, true), GetToolbarImage(nId),
                              PromptPart(nId, true));
        m_wndToolBar->SetToolLongHelp(nId, PromptPart(nId, false));
    }
    m_wndToolBar->Realize();
}

void CMainFrame::CreateStatusPanes() {
    m_wndStatusBar = CreateStatusBar(PaneCount);
    auto width = [this](const char* pszText) {
        return m_wndStatusBar->GetTextExtent(Tr(pszText)).x + FromDIP(16);
    };
    // Wide enough for a run that ended with failures, too.
    const int nFailedWidth =
        m_wndStatusBar
            ->GetTextExtent(RunStateText({false, {}, 0, 0, size_t(9999), size_t(999), size_t(99)}))
            .x +
        FromDIP(16);
    // Entries follow StatusPane. The -1 lets the message pane take what the fixed widths leave;
    // the run pane takes the widest of the busy text, the done text and the sample with large
    // counts.
    int arrWidths[PaneCount] = {-1,
                                std::max({width(kStatusBusy), width(kStatusDone), nFailedWidth}),
                                FromDIP(360),
                                width(kStatusCaps),
                                width(kStatusNum),
                                width(kStatusScroll)};
    m_wndStatusBar->SetStatusWidths(PaneCount, arrWidths);
    SetStatusBarPane(PaneMessage);
    SetStatusText(Tr(kStatusReady), PaneMessage);
}

void CMainFrame::CreateBars() {
    m_wndShellTreeBar = new CShellTreeBar;
    m_wndShellTreeBar->Create(this, IDW_SHELL_TREE_BAR);
    m_wndUploadBar = new CUploadBar;
    m_wndUploadBar->Create(this, IDW_UPLOAD_BAR, this, m_session);

    // The pane names below are the keys by which a saved layout finds its panes again, so renaming
    // one loses its stored place.
    m_mgr.SetManagedWindow(this);
    // The bottom bars take a good part of the height: the local list shows
    // more than a handful of rows beside the queue.
    // (The toolkit holds a dock to a third of the height unless told otherwise.)
    const int nBottomHeight = std::max(FromDIP(200), GetClientSize().y * 2 / 5);
    // The Upload Bar shows its columns whole where the language's headings need
    // more than a third of the width (up to half of it).
    const int nUploadBarWidth = m_nUploadBarWidth =
        std::max(FromDIP(280), m_wndUploadBar->ColumnsWidth());
    const int nClientWidth = std::max(GetClientSize().x, 1);
    // With a client width of 1200 pixels, a bar needing 500 gets a limit of 0.42; one needing 280
    // (0.23) is raised to a third, and one needing 800 (0.67) is cut to a half. The second
    // argument lets the bottom dock reach half the height, which leaves room for the two fifths
    // asked for above.
    m_mgr.SetDockSizeConstraint(std::clamp(double(nUploadBarWidth) / nClientWidth, 1.0 / 3, 0.5),
                                0.5);
    KeepCaptionsReadable(m_mgr);
    // The bottom bar spans the whole width, the left one sits above it.
    m_mgr.AddPane(m_wndShellTreeBar, wxAuiPaneInfo()
                                         .Name(kShellTreeBarPane)
                                         .Caption("Shell Tree Bar")
                                         .Bottom()
                                         .Layer(1)
                                         .BestSize(FromDIP(600), nBottomHeight)
                                         .MinSize(FromDIP(wxSize(100, 60)))
                                         .FloatingSize(FromDIP(wxSize(600, 240)))
                                         .CloseButton(false));
    m_mgr.AddPane(m_wndUploadBar, wxAuiPaneInfo()
                                      .Name(kUploadBarPane)
                                      .Caption("Upload Bar")
                                      .Left()
                                      .Layer(0)
                                      .BestSize(nUploadBarWidth, FromDIP(300))
                                      .MinSize(FromDIP(wxSize(120, 80)))
                                      .FloatingSize(FromDIP(wxSize(300, 400)))
                                      .CloseButton(false));
    // Beside the Shell Tree Bar, so that the queue keeps its height.
    m_wndMessageLog = new CMessageLogPane(this, m_session);
    m_mgr.AddPane(m_wndMessageLog, wxAuiPaneInfo()
                                       .Name(kMessageLogPane)
                                       .Caption(Tr("消息日志"))
                                       .Bottom()
                                       .Layer(1)
                                       .Position(1)
                                       .BestSize(FromDIP(400), nBottomHeight)
                                       .MinSize(FromDIP(wxSize(100, 60)))
                                       .FloatingSize(FromDIP(wxSize(700, 240)))
                                       .CloseButton(false));
    m_mgr.AddPane(m_wndView, wxAuiPaneInfo().Name("UploadQueue").CenterPane());
}

namespace {

// A saved layout with the dock whose size follows `key` at least `nWidth` wide.
wxString WidenedDock(const wxString& layout, const wxString& key, int nWidth) {
    // RestoreBarLayout passes the key of the left dock's size. With a width of 340,
    // "dock_size(4,0,0)=250|" becomes "dock_size(4,0,0)=340|", while a saved 400 stays. A missing
    // key returns the text unchanged.
    const size_t at = layout.find(key);
    if (at == wxString::npos)
        return layout;
    const size_t start = at + key.length();
    size_t end = start;
    while (end < layout.length() && wxIsdigit(layout[end]))
        ++end;
    long nSaved = 0;
    // No digits, a number too large for a long and a width already sufficient all leave the layout
    // as it was.
    if (end == start || !layout.Mid(start, end - start).ToLong(&nSaved) || nSaved >= nWidth)
        return layout;
    return layout.Left(start) + wxString::Format("%d", nWidth) + layout.Mid(end);
}

} // namespace

void CMainFrame::RestoreBarLayout() {
    // strLayout stays empty without a config object or a stored layout, which leads to the
    // first-start arrangement below. The second key is read when the first is missing;
    // SaveWindowState writes the same text to both.
    wxConfigBase* pConfig = wxConfigBase::Get();
    wxString strLayout;
    if (pConfig && !pConfig->Read(LayoutKey(kUploadBarState), &strLayout))
        pConfig->Read(LayoutKey(kFileListBarState), &strLayout);
    // A saved layout holds the captions of the language it was saved in: the
    // catalog's stay.
    std::map<wxString, wxString> captions;
    wxAuiPaneInfoArray& arrPanes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < arrPanes.GetCount(); ++i)
        captions[arrPanes[i].name] = arrPanes[i].caption;
    // Saved for the texts of another language, the Upload Bar still gets the
    // room its columns need in this one, as the columns do.
    if (!ListColumnsFitTheirTexts())
        strLayout = WidenedDock(strLayout, "dock_size(4,0,0)=", m_nUploadBarWidth);
    // A layout that does not load leaves the first-start one.
    if (strLayout.empty() || !m_mgr.LoadPerspective(strLayout, false)) {
        m_mgr.Update();
        return;
    }
    for (size_t i = 0; i < arrPanes.GetCount(); ++i)
        if (auto found = captions.find(arrPanes[i].name); found != captions.end())
            arrPanes[i].Caption(found->second);
    // Both bars are always there, whatever an edited layout says.
    m_mgr.GetPane(kUploadBarPane).Show();
    m_mgr.GetPane(kShellTreeBarPane).Show();
    m_mgr.GetPane(kMessageLogPane).Show();
    // LoadPerspective was told not to update, so the restored captions and the forced visibility
    // reach the screen together here.
    m_mgr.Update();
}

// Toolbar clicks arrive as wxEVT_MENU with the menu items' ids, so one binding serves both. The
// update handlers run again and again and have to stay cheap.
void CMainFrame::BindCommands() {
    Bind(wxEVT_MENU, &CMainFrame::OnRefreshDir, this, ID_REFRESH_DIR);
    Bind(wxEVT_MENU, &CMainFrame::OnExecuteOps, this, ID_EXECUTE_OPS);
    Bind(wxEVT_MENU, &CMainFrame::OnAbortOp, this, ID_ABORT_OP);
    Bind(wxEVT_MENU, &CMainFrame::OnMarkDelete, this, ID_MARK_DELETE);
    Bind(wxEVT_MENU, &CMainFrame::OnMoveRename, this, ID_MOVE_RENAME);
    Bind(wxEVT_MENU, &CMainFrame::OnClearUploads, this, ID_CLEAR_UPLOADS);
    Bind(wxEVT_MENU, &CMainFrame::OnRetryFailed, this, ID_RETRY_FAILED);
    Bind(wxEVT_MENU, &CMainFrame::OnSettings, this, ID_SETTINGS);
    Bind(wxEVT_MENU, &CMainFrame::OnAppExit, this, ID_APP_EXIT);
    Bind(wxEVT_MENU, &CMainFrame::OnViewToolbar, this, ID_VIEW_TOOLBAR);
    Bind(wxEVT_MENU, &CMainFrame::OnViewStatusBar, this, ID_VIEW_STATUS_BAR);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateRefreshDir, this, ID_REFRESH_DIR);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateExecuteOps, this, ID_EXECUTE_OPS);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateAbortOp, this, ID_ABORT_OP);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateMarkDelete, this, ID_MARK_DELETE);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateMoveRename, this, ID_MOVE_RENAME);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateClearUploads, this, ID_CLEAR_UPLOADS);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateRetryFailed, this, ID_RETRY_FAILED);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateSettings, this, ID_SETTINGS);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateViewToolbar, this, ID_VIEW_TOOLBAR);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateViewStatusBar, this, ID_VIEW_STATUS_BAR);
    Bind(EVT_APP_LISTFOLDER, &CMainFrame::OnListFolder, this);

    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_SET_FOCUS, &CMainFrame::OnSetFocus, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    Bind(wxEVT_SIZE, &CMainFrame::OnSizeOrMove, this);
    Bind(wxEVT_MOVE, &CMainFrame::OnSizeOrMove, this);
    // The key comes to the bars' own windows first, also when they float.
    m_wndUploadBar->Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnBarCharHook, this);
    m_wndView->Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnBarCharHook, this);
}

// Offers a command to the queue view before the frame's own handlers. ProcessEventLocally keeps an
// unhandled event from climbing back to this frame, and m_bRoutingToView stops a command raised
// while the view is handling one from being routed there again.
bool CMainFrame::TryBefore(wxEvent& event) {
    wxEventType type = event.GetEventType();
    if (m_wndView && !m_bRoutingToView && (type == wxEVT_MENU || type == wxEVT_UPDATE_UI)) {
        m_bRoutingToView = true;
        bool bHandled = m_wndView->GetEventHandler()->ProcessEventLocally(event);
        m_bRoutingToView = false;
        if (bHandled)
            return true;
    }
    return wxFrame::TryBefore(event);
}

void CMainFrame::ApplySettings(const StoredSettings& settings) {
    std::string strError = m_session.ApplySettings(settings);
    if (!strError.empty())
        ShowMessage(U(strError.c_str()), wxICON_ERROR);
    // Recomputed on each call, so settings whose passwords can be read clear the text and thereby
    // release the commands held by BindPasswordGuard.
    m_strPasswordProblem = UnreadablePasswordText(settings, PasswordRemedy::SettingsDialog);
    // At start-up the box comes once the window is there to own it.
    if (!m_strPasswordProblem.empty())
        CallAfter([this] { ShowMessage(U(m_strPasswordProblem.c_str()), wxICON_WARNING); });
}

// Skip passes the event on to the handler bound earlier; without it processing ends here and the
// command does not run. The text is looked at when the event comes, so changed settings need no
// rebinding.
void CMainFrame::BindPasswordGuard() {
    // Bound after the run handlers, so it is asked first.
    auto guard = [this](wxEvent& event) {
        if (m_strPasswordProblem.empty())
            event.Skip();
        else
            ShowMessage(U(m_strPasswordProblem.c_str()), wxICON_WARNING);
    };
    Bind(wxEVT_MENU, guard, ID_REFRESH_DIR);
    Bind(wxEVT_MENU, guard, ID_EXECUTE_OPS);
    Bind(EVT_APP_LISTFOLDER, guard);
}

void CMainFrame::SaveWindowState() {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return;
    m_wndView->SaveColumnWidths();
    m_wndUploadBar->SaveColumnWidths();
    wxString strLayout = m_mgr.SavePerspective();
    pConfig->Write(LayoutKey(kFileListBarState), strLayout);
    pConfig->Write(LayoutKey(kUploadBarState), strLayout);
    // Catches a move or resize whose idle pass has not come yet. While maximised or minimised it
    // changes nothing, so the last normal rectangle is what gets stored beside the state.
    RememberNormalRect();
    int nStatus = IsMaximized() ? kShowMaximized : IsIconized() ? kShowMinimized : kShowNormal;
    WriteStoredPlacement(*pConfig,
                         PlacementFromScreen(m_rectNormal, nStatus, GetPrimaryScreenMetrics()));
    pConfig->Flush();
}

void CMainFrame::ShowMessage(const wxString& text, long style) {
    if (m_fnShowMessage)
        m_fnShowMessage(text, style);
}

void CMainFrame::ReportError(const std::string& message) {
    // The session calls this on the UI thread while its worker waits.
    if (!m_bClosing)
        ShowMessage(U(message.c_str()), wxICON_ERROR);
}

void CMainFrame::RememberNormalRect() {
    // In these states the current position and size are not the normal ones, so the last good
    // rectangle stays. Before the first Show that is the one Create worked out.
    if (IsMaximized() || IsIconized() || IsFullScreen() || !IsShown())
        return;
    wxRect rect(GetPosition(), GetSize());
    m_rectNormal = rect;
}

void CMainFrame::OnSizeOrMove(wxEvent& event) {
    event.Skip();
    // A window manager may place a new window where it likes despite the
    // position asked for: right after the start the stored placement wins, once.
    if (m_bPlacementPending && event.GetEventType() == wxEVT_MOVE) {
        // A move 0.4 seconds after ShowWithStoredCommand has OnIdle compare the position; one
        // after 1.5 seconds ends the correction for good.
        if (std::chrono::steady_clock::now() < m_timePlacementDeadline)
            m_bCheckPlacement = true;
        else
            m_bPlacementPending = false;
    }
    // The desktop may report a maximised window's new size before its new
    // state: the rectangle is taken once the events of the moment are in.
    m_bNormalRectPending = true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // A close that can be refused is turned down during a run. One that cannot be refused skips
    // this and the questions below, and the run is ended for it instead.
    if (IsBusy() && event.CanVeto()) {
        ShowMessage(Tr("操作正在进行中。请先中止操作或等它完成，再关闭窗口。"), wxICON_INFORMATION);
        event.Veto();
        return;
    }
    if (!IsBusy() && event.CanVeto() && (!AskToLeaveEdits(true) || !AskToKeepWork())) {
        event.Veto();
        return;
    }
    // No worker may outlive the window, nor wait on it in vain.
    if (IsBusy())
        EndRunForClose();
    // Has to come before Destroy, as it reads the column widths, the panes and the window's state
    // from live windows.
    SaveWindowState();
    Destroy();
}

// Close without force sends a close event that can be vetoed, so this command meets the same
// checks in OnClose as closing the window.
void CMainFrame::OnAppExit(wxCommandEvent&) {
    Close();
}

void CMainFrame::OnViewToolbar(wxCommandEvent&) {
    m_wndToolBar->Show(!m_wndToolBar->IsShown());
    // Showing or hiding the bar does not lay the frame out again by itself; the size event hands
    // the freed or taken room to the client area.
    SendSizeEvent();
}

void CMainFrame::OnViewStatusBar(wxCommandEvent&) {
    m_wndStatusBar->Show(!m_wndStatusBar->IsShown());
    SendSizeEvent();
}

void CMainFrame::OnUpdateViewToolbar(wxUpdateUIEvent& event) {
    event.Check(m_wndToolBar->IsShown());
}

void CMainFrame::OnUpdateViewStatusBar(wxUpdateUIEvent& event) {
    event.Check(m_wndStatusBar->IsShown());
}

void CMainFrame::OnBarCharHook(wxKeyEvent& event) {
    event.Skip();
    if (event.GetKeyCode() != WXK_DELETE)
        return;
    wxWindow* pFocus = FindFocus();
    // The focus may sit in an inner window of a list, so descendants count as well; with no focus
    // neither list matches.
    auto within = [pFocus](wxWindow* pWindow) {
        return pFocus && (pFocus == pWindow || pWindow->IsDescendant(pFocus));
    };
    // EnableOperations disables the remote list but not the queue list, so the queue's branch
    // tests IsBusy itself.
    if (within(m_wndUploadBar->m_wndRemoteList)) {
        ToggleDeleteMark();
    } else if (within(m_wndView->m_wndQueue) && !IsBusy()) {
        RemoveSelectedUploads();
    }
}

void CMainFrame::OnSetFocus(wxFocusEvent&) {
    m_wndView->SetFocus();
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
    event.Skip();
    // The pending flag drops before Move, so the move event this causes does not start another
    // check. A maximised or minimised window is left alone, with the correction still armed.
    if (m_bCheckPlacement) {
        m_bCheckPlacement = false;
        if (!IsMaximized() && !IsIconized() && GetPosition() != m_ptStored) {
            m_bPlacementPending = false;
            Move(m_ptStored);
        }
    }
    if (m_bNormalRectPending) {
        m_bNormalRectPending = false;
        RememberNormalRect();
    }
    // The first pass writes the panes whatever the keys are; after that an unchanged state returns
    // early. Idle work added below that return would run just when a lock key changes.
    LockKeyState keys = GetLockKeyState();
    if (m_bLockKeysShown && keys == m_lockKeys)
        return;
    m_lockKeys = keys;
    m_bLockKeysShown = true;
    SetStatusText(keys.bCaps ? Tr(kStatusCaps) : wxString(), PaneCaps);
    SetStatusText(keys.bNum ? Tr(kStatusNum) : wxString(), PaneNum);
    SetStatusText(keys.bScroll ? Tr(kStatusScroll) : wxString(), PaneScroll);
}

void CMainFrame::OnSettings(wxCommandEvent&) {
    EditSettings();
}

bool CMainFrame::EditSettings() {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return false;
    // The shown site's account.
    const std::string section = SiteSection(m_strSiteId);
    // PutInto later writes into this same object, so a stored value the dialog leaves alone is
    // saved back as it was. Cancelling returns before anything is stored.
    StoredSettings settings = LoadStoredSettings(*pConfig, section);
    CSettingsDlg dlg(this, m_bPasswordsSessionOnly);
    dlg.SetFrom(settings);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    dlg.PutInto(settings);
    // A failed save does not end the edit: the user is told, the flag makes later settings dialogs
    // open with that knowledge, and the function still returns true.
    if (!SaveStoredSettings(*pConfig, section, settings)) {
        m_bPasswordsSessionOnly = true;
        ShowMessage(Tr("没有可用的密钥服务（桌面的密码保管）：密码只在本次运行中保留，"
                       "没有写入磁盘。下次启动后请重新输入密码。"),
                    wxICON_WARNING);
    }
    // What was stored, read back: a password still unreadable stays named.
    ApplySettings(LoadStoredSettings(*pConfig, section));
    return true;
}

// Enabling of the commands.

void CMainFrame::OnUpdateRefreshDir(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy());
}

// Uploads waiting in the queue do not count here: without a row in the Upload Bar's model the
// command stays disabled.
void CMainFrame::OnUpdateExecuteOps(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && !m_wndUploadBar->GetModel()->Rows().empty());
}

void CMainFrame::OnUpdateAbortOp(wxUpdateUIEvent& event) {
    event.Enable(IsBusy());
}

void CMainFrame::OnUpdateMarkDelete(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && !m_wndUploadBar->GetSelectedRows().empty());
}

void CMainFrame::OnUpdateMoveRename(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && !m_wndUploadBar->GetSelectedRows().empty());
}

void CMainFrame::OnUpdateClearUploads(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy());
}

void CMainFrame::OnUpdateRetryFailed(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy() && m_session.HasFailedUploads());
}

void CMainFrame::OnUpdateSettings(wxUpdateUIEvent& event) {
    event.Enable(!IsBusy());
}

// The queue and the marks are handled in ui/OperationHandlers.cpp, the runs in
// ui/RunnerHandlers.cpp.

void CMainFrame::EnableOperations(bool bEnable) {
    // Locks or frees the remote side; the local tree and the queue list are not touched.
    // ShowRunSummary writes to the same status pane, so the later of the two decides what the user
    // reads there.
    m_wndUploadBar->m_wndFolderBox->Enable(bEnable);
    m_wndUploadBar->m_wndRemoteList->Enable(bEnable);
    SetStatusText(Tr(bEnable ? kStatusDone : kStatusBusy), PaneRunState);
}
