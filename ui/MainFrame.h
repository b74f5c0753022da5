#pragma once

#include "ops/SiteSession.h"
#include "ops/sync/SyncNames.h"
#include "platform/desktop/FolderChangeWatcher.h"
#include "platform/desktop/LockKeys.h"
#include "ui/QueueFileSink.h"
#include "ui/WindowPlacement.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct StoredSettings;
class CCompareProgressDlg;
class CMessageLogPane;
class CShellTreeBar;
class CSitesDlg;
class CSyncPlanDlg;
struct StoredSite;
class wxChoice;
class CUploadBar;
class CUploadQueueView;
class wxToolBar;
class wxStatusBar;

// The one main window: menu, toolbar, status bar, the upload queue as its
// client area, and the two docking bars. It owns the session, renders its
// state and shows the site client's failures.
class CMainFrame : public wxFrame,
                   public ISiteErrorReporter,
                   public ISessionEvents,
                   public IQueueFileSink {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Restores the stored placement and builds the window, hidden. False when
    // it could not be made.
    bool Create();
    // Shows the window as it was at the last close (normal, maximised...).
    void ShowWithStoredCommand();

    // Hands the settings to the session's site client (time-out 30 s).
    void ApplySettings(const StoredSettings& settings);
    void BindPasswordGuard();
    // The window's rectangle when neither maximised nor minimised.
    wxRect GetNormalRect() const { return m_rectNormal; }
    // Closing the window: the column widths, the bar layout and the placement.
    void SaveWindowState();

    // A box on the UI thread; the session's worker waits until it is dismissed.
    void ReportError(const std::string& message) override;

    // Commands and their enabling.
    void OnRefreshDir(wxCommandEvent& event);
    void OnExecuteOps(wxCommandEvent& event);
    void OnAbortOp(wxCommandEvent& event);
    void OnMarkDelete(wxCommandEvent& event);
    void OnMoveRename(wxCommandEvent& event);
    void OnClearUploads(wxCommandEvent& event);
    void OnRetryFailed(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    // Shows the settings dialog; true when it ended with OK and was stored.
    bool EditSettings();
    void OnUpdateRefreshDir(wxUpdateUIEvent& event);
    void OnUpdateExecuteOps(wxUpdateUIEvent& event);
    void OnUpdateAbortOp(wxUpdateUIEvent& event);
    void OnUpdateMarkDelete(wxUpdateUIEvent& event);
    void OnUpdateMoveRename(wxUpdateUIEvent& event);
    void OnUpdateClearUploads(wxUpdateUIEvent& event);
    void OnUpdateRetryFailed(wxUpdateUIEvent& event);
    void OnUpdateSettings(wxUpdateUIEvent& event);

    // Publishing a local folder (ui/SyncHandlers.cpp).
    void OnCompareFolder(wxCommandEvent& event);
    void OnKeepUpToDate(wxCommandEvent& event);
    void OnUpdateCompareFolder(wxUpdateUIEvent& event);
    void OnUpdateKeepUpToDate(wxUpdateUIEvent& event);
    // A file of the watched local tree was made or written.
    void OnLocalFileChanged(const std::string& strPath);
    // The status pane and the title while a run's uploads go on.
    void ShowRunProgress();
    // The local folder to compare, starting at the shown one; "" when the user
    // gives up. A folder dialog unless a test puts its own here.
    std::function<std::string(const std::string&)> m_fnChooseLocalFolder;
    // Shows the plan; true to queue it. The dialog, modal, unless a test puts its own here.
    std::function<bool(CSyncPlanDlg&)> m_fnShowPlan;
    // Asks once more before many deletions (the question given); true to go on.
    // A message box unless a test puts its own here.
    std::function<bool(const wxString&)> m_fnConfirmDeletions;

    // Downloading the remote list's selection into the shown local folder
    // (ui/DownloadHandlers.cpp).
    void OnDownload(wxCommandEvent& event);
    // The remote list's selection downloaded into `localFolder` (UTF-8).
    void DownloadInto(const std::string& localFolder);
    void OnUpdateDownload(wxUpdateUIEvent& event);
    // The status pane's words for the download in hand, or "" when none goes.
    wxString DownloadProgressText() const;

    // Editing the selected site file in place (ui/EditHandlers.cpp).
    void OnEditRemote(wxCommandEvent& event);
    void OnUpdateEditRemote(wxUpdateUIEvent& event);
    // Opens an edit's copy in the desktop's editor; "" or why not (UTF-8).
    // The desktop's editor unless a test puts its own here.
    std::function<std::string(const std::string&)> m_fnOpenEditor;
    // Quitting (or, with false, switching sites) with edited files not yet
    // uploaded: false when the user stays.
    bool AskToLeaveEdits(bool bQuitting);

    // The messages between the bars, the session and the frame.
    void OnListFolder(wxCommandEvent& event);
    // A run has ended: the remote side is enabled again.
    void OnListReady();
    void OnQueueFile(const std::string& strLocalPath);
    // Queues files with one choice of remote folder for all of them (a drop,
    // or a selection of the local list).
    void QueueFiles(const std::vector<std::string>& arrLocalPaths) override;
    // Into `folder`, each file whose name it lists only once the user said so;
    // at once when the session knows what it holds, else after a listing of it.
    void QueueFilesTo(const std::vector<std::string>& arrLocalPaths, const CRemoteFolder& folder);
    // Files chosen for a folder the window does not show wait here until that
    // folder was listed and each replacement answered (ui/QueueKeepingHandlers.cpp).
    bool IsQueueing() const { return !m_arrPendingQueueing.empty(); }
    // Keeps the queue and the marks in `path` from now on, restoring what it
    // holds (ui/QueueKeepingHandlers.cpp).
    void KeepQueue(const std::string& path);
    // How the frame asks a question: yes, no or (with `bCancel`) cancel, as
    // wxYES, wxNO or wxCANCEL. A message box unless a test puts its own here.
    std::function<int(const wxString& text, const wxString& yes, const wxString& no, bool bCancel)>
        m_fnAsk;
    // The Delete key in the upload queue list.
    void RemoveSelectedUploads();
    // The Delete key in the remote list: marks the selection for deletion, or
    // takes the mark off when every selected row has it already.
    void ToggleDeleteMark();
    void EnableOperations(bool bEnable);

    // The sites (ui/SiteSwitching.cpp). Takes up that site's settings, queue,
    // log, record and last folder; refused during a run, and when the user
    // cancels the question about unfinished work. True when it is shown.
    bool SwitchToSite(const std::string& siteId);
    const std::string& ShownSiteId() const { return m_strSiteId; }
    // The site the window showed last, if it still exists; else the first ("").
    static std::string StoredShownSite();
    void OnSites(wxCommandEvent& event);
    // Synchronized browsing (ui/SyncedBrowsingHandlers.cpp): while it is on
    // and the shown site has both folders, the local list and the remote list
    // follow each other below them.
    bool IsSyncedBrowsing() const;
    // How the sites dialog is shown; modal unless a test puts its own here.
    std::function<void(CSitesDlg&)> m_fnShowSites;
    wxChoice* m_wndSiteChoice = nullptr;

    CSiteSession& Session() { return m_session; }
    bool IsBusy() const { return m_session.IsBusy(); }

    wxStatusBar* m_wndStatusBar = nullptr;
    wxToolBar* m_wndToolBar = nullptr;
    CUploadQueueView* m_wndView = nullptr;
    CShellTreeBar* m_wndShellTreeBar = nullptr;
    CUploadBar* m_wndUploadBar = nullptr;
    CMessageLogPane* m_wndMessageLog = nullptr;
    wxAuiManager m_mgr;

    // Set once passwords could be kept for this session only.
    bool m_bPasswordsSessionOnly = false;
    // Which stored password could not be read and where to give it; while it is
    // set, no run starts (it would log in with an empty password).
    std::string m_strPasswordProblem;
    // How the frame tells the user something (text, wxICON_* style); a message
    // box unless a test puts its own here.
    std::function<void(const wxString&, long)> m_fnShowMessage;

    static constexpr const char* kUploadBarPane = "UploadBar";
    static constexpr const char* kShellTreeBarPane = "ShellTreeBar";
    static constexpr const char* kMessageLogPane = "MessageLog";
    // Keeps the log in its file of the state folder from now on, with what
    // earlier runs kept (the program's start; tests keep it in memory).
    void OpenMessageLog(const std::string& path);
    // The run state's pane after a run: done, or what did not get done.
    static wxString RunStateText(const RunSummary& summary);

protected:
    // Commands go to the view first, then to the frame's own handlers.
    bool TryBefore(wxEvent& event) override;

private:
    // What the session tells the window.
    void PostToUiThread(std::function<void()> task) override;
    void OnUploadsAppended(size_t nFirst, size_t nCount) override;
    void OnUploadsRemoved(const std::vector<size_t>& arrRows) override;
    void OnUploadChanged(size_t nRow) override;
    void OnListingChanged() override;
    void OnRemoteRowChanged(size_t nRow) override;
    void OnRunEnded() override;
    void OnLogAdded(size_t nDropped) override;
    void OnLogCleared() override;
    std::optional<DifferingFileAnswer>
    AskAboutDifferingFile(const DifferingFileQuestion& question) override;
    // The status pane, and the one box of a run that met failures.
    void ShowRunSummary();
    void OnComparisonEnded(const FolderComparison& comparison,
                           const SiteCheckReport* pCheck) override;
    void OnEditOpened(const EditedFile& file) override;
    bool ReplaceChangedSiteCopy(const EditedFile& file, const std::string& why) override;

    void CreateRunner();
    void CreateSync();
    void CreateDownload();
    void CreateHabits();
    void CreateEdit();
    // The selected row when it is one file, else -1.
    int EditableRow() const;
    // A save gone quiet is asked about and its upload started.
    void EditTick();
    // After a run: what became of the edit it uploaded.
    void ShowEditOutcome();
    // No more saves are watched for (the edits end with the session or the site).
    void StopEditing();
    void OnHabitKey(wxKeyEvent& event);
    void OnUnmark(wxCommandEvent& event);
    void OnUpdateUnmark(wxUpdateUIEvent& event);
    void ShowPlan(const FolderComparison& comparison, const SiteCheckReport* pCheck);
    void KeepUpToDateTick();
    // After a run: a kept file that did not reach the service stops keeping.
    void CheckKeptUploads();
    void StopKeepingUpToDate(const wxString& why);
    // Locks the remote side once the session took the run.
    void StartedRun(bool bStarted);
    void EndRunForClose();
    int Ask(const wxString& text, const wxString& yes, const wxString& no, bool bCancel);
    // Quitting: keep the unfinished rows and the marks, or discard them; false to stay.
    bool AskToKeepWork();
    bool ConfirmRefreshClearsMarks();
    struct PendingQueueing {
        std::vector<std::string> arrPaths;
        CRemoteFolder folder;
        bool bListing = false; // its folder's listing has been started
    };
    std::vector<PendingQueueing> m_arrPendingQueueing;
    // After a run: the first waiting files are asked about and queued, or
    // their folder's listing started.
    void ContinueQueueing();
    // The paths to queue once each one whose name `folder` lists was answered.
    std::vector<std::string>
    WithoutSkippedReplacements(const std::vector<std::string>& arrLocalPaths,
                               const CRemoteFolder& folder);

    void CreateSiteSwitcher();
    void FillSiteSwitcher();
    // The switcher's choice and the title name the shown site.
    void ShowShownSite();
    wxString SiteTitle() const;
    // Opens the site's folders, or says why not; the status pane's note, or "".
    wxString TakeUpSiteFolders(const StoredSite& site);

    void CreateSyncedBrowsing();
    void OnSyncedBrowsing(wxCommandEvent& event);
    void OnUpdateSyncedBrowsing(wxUpdateUIEvent& event);
    // The local list shows another folder: the remote list follows.
    void LocalFolderEntered(const std::string& folder);
    // After a run: a listing of another folder has the local list follow, and
    // the first listing after the login goes on to the site's remote folder.
    void FollowRemoteListing();
    void NoteFollowing(const wxString& text);
    // The shown site's folders: its local one, and its remote one when chosen.
    FolderPair m_siteFolders;
    bool m_bSiteHasFolders = false;
    bool m_bSyncedBrowsing = false;
    bool m_bLocalIgnoresCase = false;
    // The site's remote folder, to be listed once the service gave a listing.
    std::optional<CRemoteFolder> m_siteRemotePending;
    // The listing started by following the local list: not followed back.
    std::optional<CRemoteFolder> m_followedRemote;
    // The listings of this site's turn so far, and the folder of the last.
    size_t m_nListingsAtTakeUp = 0, m_nListingsSeen = 0;
    CRemoteFolder m_lastListedFolder;
    // Set while the local list opens a folder for the remote list's sake.
    bool m_bFollowingRemote = false;
    std::string m_strSiteId, m_strSiteName;
    std::vector<std::string> m_arrSiteIds; // the switcher's, in its order

    void CreateMenu();
    void CreateToolbar();
    void CreateStatusPanes();
    void CreateBars();
    void RestoreBarLayout();
    void BindCommands();
    void ShowMessage(const wxString& text, long style);
    void RememberNormalRect();

    void OnClose(wxCloseEvent& event);
    void OnAppExit(wxCommandEvent& event);
    void OnViewToolbar(wxCommandEvent& event);
    void OnViewStatusBar(wxCommandEvent& event);
    void OnUpdateViewToolbar(wxUpdateUIEvent& event);
    void OnUpdateViewStatusBar(wxUpdateUIEvent& event);
    void OnBarCharHook(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnSizeOrMove(wxEvent& event);

    int m_nShowCommand = kShowNormal;
    int m_nUploadBarWidth = 0; // the Upload Bar's width with all its columns whole
    // The window's last rectangle while neither maximised nor minimised.
    wxRect m_rectNormal;
    bool m_bNormalRectPending = false;
    // The stored position, held against the window manager's first placement.
    wxPoint m_ptStored;
    bool m_bPlacementPending = false;
    bool m_bCheckPlacement = false;
    std::chrono::steady_clock::time_point m_timePlacementDeadline;
    LockKeyState m_lockKeys;
    bool m_bLockKeysShown = false;
    bool m_bRoutingToView = false;

    wxTimer m_timerProgress;
    wxTimer m_timerKeep;
    wxTimer m_timerEdit;
    std::unique_ptr<FolderChangeWatcher> m_pEditWatcher;
    std::unique_ptr<FolderChangeHandler> m_pEditChanges;
    int m_nEditApproved = 0;  // an edit the user said to upload, waiting for a run to end
    int m_nEditUploading = 0; // the edit the run in hand uploads
    bool m_bAskingEdit = false;
    // The rows the last keep-up-to-date run uploads.
    CCompareProgressDlg* m_pCompareProgress = nullptr;
    std::string m_strComparedLocal;
    bool m_bTitleShowsProgress = false;
    // Last, so that it goes first: its worker ends before any window does.
    CSiteSession m_session;
    // Set while a close that cannot wait ends the run: no more boxes then.
    bool m_bClosing = false;
};
