#pragma once

#include "ops/EditedFiles.h"
#include "ops/KeepUpToDate.h"
#include "ops/MessageLog.h"
#include "ops/QueueAndMarks.h"
#include "ops/RemoteFolder.h"
#include "ops/SessionEvents.h"
#include "ops/SessionLog.h"
#include "ops/UploadQueue.h"
#include "ops/check/SiteCheck.h"
#include "ops/sync/FolderComparison.h"
#include "ops/sync/MirrorRecord.h"
#include "ops/sync/Publisher.h"
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncPlan.h"
#include "ops/sync/UploadRecord.h"
#include "platform/Translation.h"
#include "site/RemoteEntry.h"
#include "site/SiteErrorReporter.h"
#include "site/SiteManager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct StoredSettings;
class IPauseClock;

// What the last run came to, for its one summary: one outcome for each upload
// it tried (as its row ended), deletion, move and failure it met; the numbers
// are counted from that one list.
struct RunSummary {
    bool bUploads = false; // Execute or Retry (not a refresh, a listing, a comparison)
    std::vector<LogOutcome> arrOutcomes;
    size_t nUploads = 0;        // uploads it tried
    size_t nUploadsNotDone = 0; // of them, failed or with an outcome still unknown
    size_t nFailures = 0;       // failed uploads, deletions, moves, and other failures
    size_t nUnknown = 0;        // uploads, deletions and moves whose outcome is unknown
    size_t nWithheld = 0;       // planned deletions held back, still queued
    size_t nKept = 0;           // downloads not saved: the local file was kept
};

// Everything a run reads or writes, the site client and the one worker. Its
// state belongs to the UI thread: the worker reads and changes it only through
// calls it posts there and waits for, so the window never sees it half-made.
class CSiteSession : private ISiteErrorReporter {
public:
    // Every failure goes to the log. `reporter` is told, besides, those of a
    // refresh, a listing or a comparison, which stop the run before it starts,
    // on the UI thread while the worker waits for it to return; an upload
    // run's failures go to the log and the rows only.
    CSiteSession(ISiteErrorReporter& reporter, ISessionEvents& events);
    // Ends a run still going and waits for its worker.
    ~CSiteSession() override;
    CSiteSession(const CSiteSession&) = delete;
    CSiteSession& operator=(const CSiteSession&) = delete;

    // Account (converted to the service's code page), proxy, time-out and
    // member host. An error text when a value cannot be converted, else "".
    std::string ApplySettings(const StoredSettings& settings);
    // The settings applied last name a login and its password: without both a
    // login can only fail.
    bool HasAccount() const { return m_bHasAccount; }
    // The fixed pauses of the exchanges; tests give a clock that only records them.
    void SetPauseClock(IPauseClock& clock) { m_site.SetPauseClock(clock); }
    const CSiteManager& Site() const { return m_site; }

    const RemoteListing& Listing() const { return m_queue.Listing(); }
    // How many listings the service has given so far; a new number is a
    // listing taken at the end of the last run.
    size_t ListingsTaken() const { return m_nListingsTaken; }
    const std::vector<UploadItem>& Uploads() const { return m_queue.Uploads(); }
    // The log of every run; kept only in memory until OpenLog names its file.
    const CMessageLog& Log() const { return m_log.Log(); }
    void OpenLog(const std::string& path) { m_log.Open(path); }
    void ClearLog() { m_log.Clear(); }
    const RunSummary& LastRunSummary() const { return m_lastSummary; }
    bool IsBusy() const { return m_bBusy; }
    // Failed, unknown or aborted rows: what Retry sends again.
    bool HasFailedUploads() const { return m_queue.HasFailedUploads(); }
    // Rows not done yet, or marks: what quitting would lose unless kept.
    bool HasUnfinishedWork() const { return m_queue.HasUnfinishedWork(); }
    bool HasMarks() const { return m_queue.HasMarks(); }
    // The listed entry of `folder` that a file of this name (UTF-8) would
    // replace, when that folder is the one listed; else null.
    const RemoteEntry* ListedEntryNamed(const CRemoteFolder& folder,
                                        const std::string& utf8Name) const;

    // Appends one row per path, all into `folder`.
    void QueueFiles(const std::vector<std::string>& arrLocalPaths, const CRemoteFolder& folder) {
        m_queue.Append(arrLocalPaths, folder);
    }
    // The selected actions of a plan: its uploads queued into their folders, its
    // deletions marked on the listing's rows or, in other folders, kept beside
    // them. Not during a run. The number of uploads and deletions queued.
    std::pair<size_t, size_t> QueuePlan(const SyncPlan& plan);
    const std::vector<PlannedDeletion>& PlannedDeletions() const {
        return m_queue.PlannedDeletions();
    }

    // Where the upload record is kept; CUploadRecord::DefaultPath() unless set.
    // Before the first comparison or recorded upload.
    // Another path closes the record in use: the next run opens this one.
    void SetUploadRecordPath(const std::string& path);

    // Where the queue and the marks are kept between sessions, rewritten as
    // they change; nothing is kept until it is set. Restores what the file
    // holds (rows that were sending come back waiting) and returns "" or, for
    // a file that cannot be read, why, and where it was put aside (UTF-8).
    std::string KeepQueueIn(const std::string& path);
    bool KeepsQueue() const { return m_queue.Keeps(); }
    // Before another site's state is taken up: the queue, the marks and the
    // listing are left in their file and emptied here, keeping folders up to
    // date stops and the login is forgotten.
    // Not during a run; false then.
    bool LeaveSite();
    // Empties the queue and takes off the marks, and keeps nothing for next time.
    void DiscardQueueAndMarks();
    // Not during a run.
    void RemoveUploads(std::vector<size_t> arrRows);
    void ClearUploads();

    // Marks on rows of the listing; not during a run.
    void MarkDelete(const std::vector<size_t>& arrRows);
    // Each row gets the target "/" + folder part of `target` + `newName`, or
    // its own name when `newName` (service bytes) is empty.
    void MarkMove(const std::vector<size_t>& arrRows, const CRemoteFolder& target,
                  const std::string& newName);
    // Takes the marks off these rows; not during a run.
    void Unmark(const std::vector<size_t>& arrRows);

    // The runs. False when one is still going. Each ends on the UI thread:
    // listing applied, busy cleared, OnRunEnded.
    bool StartRefresh();
    bool StartListFolder(const CRemoteFolder& folder);
    // Lists `folder` to learn what it holds, the listing shown and its marks
    // left as they are; until the next run starts, ListedEntryNamed answers
    // for that folder too. It logs in first when this session has not.
    bool StartLookUpFolder(const CRemoteFolder& folder);
    // Whether ListedEntryNamed can tell what `folder` holds.
    bool KnowsEntriesOf(const CRemoteFolder& folder) const {
        return folder == Listing().folder || (m_lookedUp && m_lookedUp->folder == folder);
    }
    bool StartExecute();
    // Settles the unknown rows by their folders' listings, uploads the failed,
    // aborted and still unknown rows again, then lists the listing's folder.
    bool StartRetryFailed();
    // Logs in and compares a local folder with a remote one, then checks the
    // local folder's pages against what the comparison found; both go to
    // OnComparisonEnded. The listing and its marks stay as they are.
    bool StartCompare(const CompareOptions& options);
    // Uploads just these rows, no marks; the listing is renewed only when one of
    // them went to its folder and none of its rows is marked.
    bool StartUploadRows(const std::vector<size_t>& arrRows);
    // Reads these files and folders of the site (paths from the root in the
    // service's code page, as MirrorOptions::arrSelection) into `localFolder`
    // (UTF-8) through the public address, by the mirror's rules: a local file
    // of the user's that differs is replaced, saved beside or kept as
    // AskAboutDifferingFile answers. Each file it reaches gets a row in the
    // queue and a line in the log. The listing and its marks stay as they are.
    bool StartDownload(const std::vector<std::string>& arrSelection,
                       const std::string& localFolder);
    // Where the mirror's record is kept; CMirrorRecord::DefaultPath() unless
    // set. Not during a run: the next download opens it.
    void SetMirrorRecordPath(const std::string& path);
    // The file the download in hand is reading (UTF-8, below its folder), or ""; any thread.
    std::string DownloadInHand() const {
        std::lock_guard<std::mutex> lock(m_downloadMutex);
        return m_strDownloadInHand;
    }
    // Keeping local folders up to date on the site: the watcher's changes go
    // to KeptFileChanged; a timer calls KeepUpToDateTick, which queues and
    // starts the files that have gone quiet (true when it started a run).
    CKeepUpToDate& KeptFolders() { return m_keepUpToDate; }
    const CKeepUpToDate& KeptFolders() const { return m_keepUpToDate; }
    void KeptFileChanged(const std::string& path);
    bool KeepUpToDateTick();
    // After a run: why keeping up to date had to stop (UTF-8), or "" while it goes on.
    std::string TakeKeepFailure();

    // Editing site files in private local copies, each save uploaded with proof.
    CEditedFiles& Edits() { return m_edits; }
    const CEditedFiles& Edits() const { return m_edits; }
    // Reads `name` (the service's bytes) of `folder` through the public address
    // into a new private folder; once read, the edit is taken up and
    // OnEditOpened told. False when a run is going or the folder cannot be made
    // (the reporter is told why then).
    bool StartOpenEdit(const CRemoteFolder& folder, const std::string& name);
    // The watcher saw `path` written or renamed onto.
    void EditSaved(const std::string& path) { m_edits.Saved(path, CEditedFiles::Clock::now()); }
    // One edit whose save has gone quiet with other bytes in its copy, logged
    // as seen; 0 for none. Nothing is taken during a run: a save waits for it.
    int TakeEditSave();
    // The desktop could not open the edit's copy (`why`, UTF-8); its saves are still watched.
    void EditorFailed(int id, const std::string& why);
    // The user chose not to upload the save of this edit.
    void DeclineEditUpload(int id);
    // Lists the edit's folder and, when the listed size is the one it knows,
    // reads the site's copy back: a copy changed meanwhile is replaced only
    // when ISessionEvents::ReplaceChangedSiteCopy says so. Then uploads the
    // local copy through the engine, which proves it.
    bool StartUploadEdit(int id);

    // Ends the network operation in hand; the run goes on with its next step.
    // An upload it ends is aborted, not failed.
    void Abort() {
        ++m_nAborts;
        m_site.AbortTransfer();
    }
    // Ends the network operation in hand and skips the rest of the run.
    void Stop();

    // Copies the progress of the upload or the download in hand into its row
    // (a timer of the UI thread).
    void PollProgress();
    // The bytes of the upload in hand that have gone out; any thread.
    int64_t BytesSentOfUploadInHand() const { return m_site.m_progress.nBytesSent; }
    // The comparison in hand has gone on to check the local folder's pages; any thread.
    bool IsCheckingPages() const { return m_bCheckingPages; }
    // The uploads of the run as a whole (the last run's once it ended); any thread.
    RunProgressSnapshot RunProgress() const { return m_runProgress.Read(); }

private:
    enum class Run {
        Refresh,
        ListFolder,
        LookUpFolder,
        Execute,
        RetryFailed,
        Compare,
        UploadRows,
        Download,
        OpenEdit,
        UploadEdit
    };
    struct Waits;
    struct RunResult;
    class CRowObserver;
    class CDownloadObserver;

    bool Start(Run run, const CRemoteFolder& folder);
    void Work(Run run, CRemoteFolder folder, RunResult& result);
    void PostEnd(RunResult result);
    // The download's files through the mirror, each logged.
    void Download();
    void OpenEdit(RunResult& result);
    void UploadEdit();
    // The edit run's file is left in `state`, logged with `outcome` and `why`.
    void EndEdit(int id, EditState state, LogOutcome outcome, const std::string& why);
    void SetDownloadInHand(const std::string& relative) {
        std::lock_guard<std::mutex> lock(m_downloadMutex);
        m_strDownloadInHand = relative;
    }
    // The pages of the folder just compared, judged against the site it showed.
    SiteCheckReport CheckComparedFolder(const FolderComparison& comparison);
    // Uploads the run's rows through the engine, the listing's folder listed last;
    // true when any went to `folder`.
    bool Uploads(Run run, const CRemoteFolder& folder);
    // With `bSend`, the moves, then the marks' and the planned deletions through
    // the engine, which lists and proves them; then the listing of `folder` into
    // `result` when `bList`, by which each move is logged.
    void Marks(const CRemoteFolder& folder, bool bSend, bool bList, RunResult& result);
    CUploadRecord& Record();
    bool LogIn();
    bool List(const CRemoteFolder& folder, RunResult& result);
    // Takes the site client's last listing, of `folder`, into `result`.
    void TakeListing(const CRemoteFolder& folder, RunResult& result);
    // Settles the unknown rows of `folder`, and the aborted ones that may have
    // been kept, by its listing just taken.
    void SettleUnknownUploads(const CRemoteFolder& folder);
    // Lists the folders other than `folder` of such rows, settling them.
    void SettleUnknownElsewhere(const CRemoteFolder& folder);
    void EndRun(RunResult result);
    // After keeping up to date failed to upload into a sub-folder: why, when
    // the site lacks that folder (for TakeKeepFailure).
    void ExplainMissingFolder();
    // A row as the engine left it; `why` is what the row's tip says.
    static void Show(UploadItem& item, const PublishResult& result, const std::string& why);
    // Runs `fn` on the UI thread and waits; throws once the session is going away.
    void CallOnUiThread(const std::function<void()>& fn);
    void ReportError(const std::string& message) override;
    // CallOnUiThread, but a session going away only stops the run: false then.
    bool CallOnUiThreadOrStop(const std::function<void()>& fn);
    // From the worker: `fn` adds to the log on the UI thread.
    void LogFromWorker(const std::function<void(CSessionLog&)>& fn);

    ISiteErrorReporter& m_reporter;
    ISessionEvents& m_events;
    CSiteManager m_site;
    CKeepUpToDate m_keepUpToDate;
    std::vector<size_t> m_arrKeptRows; // the rows the last tick queued
    std::string m_strKeepFailure;      // why keeping up to date stopped, until taken

    // UI thread only.
    CQueueAndMarks m_queue{m_events};
    CSessionLog m_log{m_events};
    bool m_bBusy = false;
    bool m_bHasAccount = false;
    size_t m_nListingsTaken = 0;
    int m_nUploadRow = -1; // the row whose upload is in hand, or -1

    std::vector<size_t> m_arrRunRows;                // UploadRows: the rows it uploads
    CompareOptions m_compareOptions;                 // Compare: what it compares
    std::vector<std::string> m_arrDownloadSelection; // Download: what it reads
    std::string m_strDownloadFolder;                 // Download: where to (UTF-8)
    PublicSite m_downloadSite;                       // Download: where it reads
    std::optional<RemoteListing> m_lookedUp;         // the last LookUpFolder's, until a run starts
    PublicSite m_publicSite;                         // where kept files are read back
    CEditedFiles m_edits;
    EditedFile m_editOpening;    // OpenEdit: what it reads, and where to
    int m_nEditRun = 0;          // UploadEdit: the edit it uploads
    CPublicReadRun m_publicRead; // what this run met of the public address

    // The worker's, one run at a time.
    CUploadRecord m_record;
    CPublisher m_publisher{m_site, m_record};
    std::string m_strRecordPath;
    bool m_bRecordOpened = false;
    std::atomic<unsigned> m_nAborts{0};
    bool m_bLoggedIn = false; // the worker's: a login of this session went through
    // The worker's: the aborts counted when the upload in hand started.
    bool m_bUploadInHand = false;
    unsigned m_nAbortsAtUploadStart = 0;
    CRunProgress m_runProgress;
    CMirrorRecord m_mirrorRecord;
    std::string m_strMirrorRecordPath;
    bool m_bMirrorRecordOpened = false;
    mutable std::mutex m_downloadMutex;
    std::string m_strDownloadInHand; // under m_downloadMutex
    int m_nDownloadRow = -1;         // UI thread: the queue's row of the file a download reads
    // The worker's word on the file it reads, for PollProgress.
    std::atomic<uint64_t> m_nDownloadBytes{0}, m_nDownloadListed{0};

    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCheckingPages{false};
    std::shared_ptr<Waits> m_pWaits;
    // The worker's: what the site client last reported.
    std::string m_strLastError;
    // The worker's: an upload is going out, and its own line will carry the
    // site client's words.
    bool m_bSendingUpload = false;
    Run m_run = Run::Refresh;

    RunSummary m_runSummary; // UI thread: the run going on
    RunSummary m_lastSummary;
    std::vector<size_t> m_arrTriedRows; // UI thread: the rows the run uploaded
};

// What a run leaves for the UI thread.
struct CSiteSession::RunResult {
    bool bListed = false;
    RemoteListing listing;
    bool bKeepMarks = false; // the run carried none out: rows still marked stay so
    std::string strFailure;  // what ended the run before its time
    std::optional<FolderComparison> comparison;
    std::optional<SiteCheckReport> check;  // of the compared local folder
    std::optional<RemoteListing> lookedUp; // LookUpFolder: what it listed
    std::optional<EditedFile> openedEdit;  // OpenEdit: the copy it read
    // Planned deletions the run's error held back: they stay queued.
    std::vector<PlannedDeletion> withheld;
};

// The text the delete mark shows; the service never sees it.
inline constexpr const char* kDeleteMark = TR_NOOP("删除");
