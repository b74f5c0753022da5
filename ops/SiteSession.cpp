#include "ops/SiteSession.h"
#include "ops/KeptQueue.h"
#include "ops/check/ComparedSiteCheck.h"
#include "platform/Translation.h"

#include "ops/SiteSettings.h"
#include "ops/sync/ContentHash.h"
#include "ops/sync/SyncNames.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "site/ByteSizeFormat.h"
#include "site/UploadName.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

// Shared with the calls a worker has posted: they may outlive the session.
struct CSiteSession::Waits {
    std::mutex mutex;
    std::condition_variable done;
    bool bAlive = true; // false once the session is going: posted calls do nothing
};

// What a run leaves for the UI thread.
struct CSiteSession::RunResult {
    bool bListed = false;
    RemoteListing listing;
    bool bKeepMarks = false; // the run carried none out: rows still marked stay so
    std::string strFailure;  // what ended the run before its time
    std::optional<FolderComparison> comparison;
    std::optional<SiteCheckReport> check; // of the compared local folder
};

namespace {

// Thrown in the worker when the session goes while the run waits on it.
struct RunCancelled {};

// The site client says "what failed：why"; the log shows the two apart.
void SplitReport(const std::string& message, LogEntry& entry) {
    static const std::string kColon = "：";
    const size_t colon = message.find(kColon);
    if (colon == std::string::npos || colon == 0) {
        entry.strWhat = message;
        return;
    }
    entry.strWhat = message.substr(0, colon);
    entry.strCause = message.substr(colon + kColon.size());
}

} // namespace

CSiteSession::CSiteSession(ISiteErrorReporter& reporter, ISessionEvents& events)
    : m_reporter(reporter), m_events(events), m_site(*this), m_pWaits(std::make_shared<Waits>()) {}

CSiteSession::~CSiteSession() {
    {
        std::lock_guard<std::mutex> lock(m_pWaits->mutex);
        m_pWaits->bAlive = false;
    }
    m_pWaits->done.notify_all();
    if (m_worker.joinable()) {
        Stop();
        m_worker.join();
    }
}

std::string CSiteSession::ApplySettings(const StoredSettings& settings) {
    // A name without its password would be sent with an empty one.
    m_bHasAccount = !settings.strLoginName.empty() && !settings.strLoginPassword.empty();
    m_publicSite = {settings.strPublicSiteAddress, settings.strLoginName};
    m_publisher.SetPublicSite(m_publicSite);
    return ApplyStoredSettings(m_site, settings);
}

namespace {

bool IsRetried(const UploadItem& item) {
    return (item.state == UploadState::Failed || item.state == UploadState::Unknown ||
            item.state == UploadState::Aborted) &&
           UploadNameProblemOfPath(item.strLocalPath).empty();
}

} // namespace

bool CSiteSession::HasFailedUploads() const {
    return std::any_of(m_arrUploads.begin(), m_arrUploads.end(), IsRetried);
}

bool CSiteSession::HasMarks() const {
    return !m_arrPlannedDeletions.empty() ||
           std::any_of(m_listing.rows.begin(), m_listing.rows.end(), [](const RemoteRow& row) {
               return row.operation.kind != PendingOperation::Kind::None;
           });
}

bool CSiteSession::HasUnfinishedWork() const {
    return HasMarks() ||
           std::any_of(m_arrUploads.begin(), m_arrUploads.end(),
                       [](const UploadItem& item) { return item.state != UploadState::Done; });
}

const RemoteEntry* CSiteSession::ListedEntryNamed(const CRemoteFolder& folder,
                                                  const std::string& utf8Name) const {
    std::string name;
    if (!(folder == m_listing.folder) || !Utf8ToService(utf8Name, name))
        return nullptr;
    for (const RemoteRow& row : m_listing.rows)
        if (row.entry.strName == name || DecodeEntities(row.entry.strName) == name)
            return &row.entry;
    return nullptr;
}

std::string CSiteSession::KeepQueueIn(const std::string& path) {
    m_strQueuePath.clear();
    if (LookAtPath(path) != PathKind::Missing) {
        std::string text;
        if (!ReadWholeFile(path, text))
            return TranslateWith("无法读取保存的上传队列 %1；这次运行不会保存队列。", {path});
        KeptQueue kept;
        if (!ReadKeptQueue(text, kept)) {
            // Never lost in silence: the file is put aside for the user to look at.
            // A name no earlier damaged file has: that one is kept too.
            std::string aside = path + ".damaged";
            for (int n = 1; n < 1000 && LookAtPath(aside) != PathKind::Missing; ++n)
                aside = path + ".damaged-" + std::to_string(n);
            std::string moveError;
            if (!MoveFileOver(path, aside, moveError))
                return TranslateWith("保存的上传队列 %1 已损坏，也无法把它移到一边（%2）；"
                                     "这次运行不会保存队列。",
                                     {path, moveError});
            m_strQueuePath = path;
            return TranslateWith("保存的上传队列 %1 已损坏，无法恢复；它已另存为 %2。",
                                 {path, aside});
        }
        if (!m_bBusy) {
            const size_t first = m_arrUploads.size();
            for (UploadItem& item : kept.arrUploads)
                m_arrUploads.push_back(std::move(item));
            if (m_arrUploads.size() > first)
                m_events.OnUploadsAppended(first, m_arrUploads.size() - first);
            if (kept.listing) {
                m_listing = std::move(*kept.listing);
                m_events.OnListingChanged();
            }
            m_arrPlannedDeletions = std::move(kept.arrPlannedDeletions);
        }
    }
    m_strQueuePath = path;
    SaveQueue();
    return {};
}

void CSiteSession::DiscardQueueAndMarks() {
    if (m_bBusy)
        return;
    ClearUploads();
    for (size_t i = 0; i < m_listing.rows.size(); ++i)
        m_listing.rows[i].operation = PendingOperation();
    m_arrPlannedDeletions.clear();
    m_events.OnListingChanged();
    SaveQueue();
}

void CSiteSession::SaveQueueDuringRun() {
    // A row the file still shows as to do after a crash is only sent again, so
    // a long run rewrites it once a second at most; its end rewrites it anyway.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastQueueSave >= std::chrono::seconds(1))
        SaveQueue();
}

void CSiteSession::SaveQueue() {
    if (m_bHoldQueueSaves)
        return;
    m_lastQueueSave = std::chrono::steady_clock::now();
    if (m_strQueuePath.empty())
        return;
    KeptQueue kept;
    // Done rows have nothing left to do.
    for (const UploadItem& item : m_arrUploads)
        if (item.state != UploadState::Done)
            kept.arrUploads.push_back(item);
    if (std::any_of(m_listing.rows.begin(), m_listing.rows.end(), [](const RemoteRow& row) {
            return row.operation.kind != PendingOperation::Kind::None;
        }))
        kept.listing = m_listing;
    kept.arrPlannedDeletions = m_arrPlannedDeletions;
    std::string error;
    // Nothing to keep leaves nothing behind.
    if (kept.arrUploads.empty() && !kept.listing && kept.arrPlannedDeletions.empty()) {
        if (LookAtPath(m_strQueuePath) == PathKind::Missing || RemoveFile(m_strQueuePath))
            return;
    }
    const std::string folder = LocalFolderOf(m_strQueuePath);
    if (!folder.empty())
        MakeFolderPath(folder, true, error);
    // A queue not kept is still the session's: the next change tries again.
    ReplaceFileContents(m_strQueuePath, WriteKeptQueue(kept), error);
}

void CSiteSession::QueueFiles(const std::vector<std::string>& arrLocalPaths,
                              const CRemoteFolder& folder) {
    if (arrLocalPaths.empty())
        return;
    const size_t first = m_arrUploads.size();
    for (const std::string& path : arrLocalPaths) {
        UploadItem item;
        item.strLocalPath = path;
        item.strFileName = LocalFileName(path);
        item.folder = folder;
        // Its row says why, and no run sends it: the form would carry another name.
        item.strFailure = UploadNameProblemOfPath(path);
        if (!item.strFailure.empty())
            item.state = UploadState::Failed;
        m_arrUploads.push_back(std::move(item));
    }
    m_events.OnUploadsAppended(first, arrLocalPaths.size());
    SaveQueue();
}

void CSiteSession::RemoveUploads(std::vector<size_t> arrRows) {
    if (m_bBusy)
        return;
    std::sort(arrRows.begin(), arrRows.end());
    arrRows.erase(std::unique(arrRows.begin(), arrRows.end()), arrRows.end());
    arrRows.erase(std::remove_if(arrRows.begin(), arrRows.end(),
                                 [this](size_t row) { return row >= m_arrUploads.size(); }),
                  arrRows.end());
    if (arrRows.empty())
        return;
    for (auto it = arrRows.rbegin(); it != arrRows.rend(); ++it)
        m_arrUploads.erase(m_arrUploads.begin() + static_cast<std::ptrdiff_t>(*it));
    m_events.OnUploadsRemoved(arrRows);
    SaveQueue();
}

void CSiteSession::ClearUploads() {
    if (m_bBusy || m_arrUploads.empty())
        return;
    std::vector<size_t> arrRows(m_arrUploads.size());
    for (size_t i = 0; i < arrRows.size(); ++i)
        arrRows[i] = i;
    m_arrUploads.clear();
    m_events.OnUploadsRemoved(arrRows);
    SaveQueue();
}

std::pair<size_t, size_t> CSiteSession::QueuePlan(const SyncPlan& plan) {
    std::pair<size_t, size_t> queued{0, 0};
    if (m_bBusy)
        return queued;
    // One rewrite of the kept queue for the whole plan.
    m_bHoldQueueSaves = true;
    for (const SyncAction& action : plan.arrActions) {
        if (!action.bSelected)
            continue;
        const CRemoteFolder folder = CRemoteFolder::FromText(action.item.strFolder);
        if (!action.CanBeSelected())
            continue;
        if (action.kind == SyncActionKind::Upload) {
            QueueFiles({action.item.strLocalPath}, folder);
            ++queued.first;
        } else if (action.kind == SyncActionKind::Delete) {
            ++queued.second;
            std::vector<size_t> rows;
            if (folder == m_listing.folder)
                for (size_t i = 0; i < m_listing.rows.size(); ++i)
                    if (m_listing.rows[i].entry.strName == action.item.strName)
                        rows.push_back(i);
            if (rows.empty()) {
                m_arrPlannedDeletions.push_back({folder, action.item.strName});
            } else {
                MarkDelete(rows);
                for (size_t row : rows)
                    m_listing.rows[row].operation.bPlanned = true;
            }
        }
    }
    m_bHoldQueueSaves = false;
    SaveQueue();
    return queued;
}

void CSiteSession::MarkDelete(const std::vector<size_t>& arrRows) {
    if (m_bBusy)
        return;
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        PendingOperation& operation = m_listing.rows[row].operation;
        operation.kind = PendingOperation::Kind::Delete;
        operation.strTargetPath.clear();
        operation.bDeleteColours = true;
        operation.bPlanned = false;
        m_events.OnRemoteRowChanged(row);
    }
    SaveQueue();
}

void CSiteSession::Unmark(const std::vector<size_t>& arrRows) {
    if (m_bBusy)
        return;
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        m_listing.rows[row].operation = PendingOperation();
        m_events.OnRemoteRowChanged(row);
    }
}

void CSiteSession::MarkMove(const std::vector<size_t>& arrRows, const CRemoteFolder& target,
                            const std::string& newName) {
    if (m_bBusy)
        return;
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        RemoteRow& remote = m_listing.rows[row];
        // Only the target changes: a row once marked for deletion keeps its colours.
        remote.operation.kind = PendingOperation::Kind::Move;
        remote.operation.strTargetPath =
            target.EntryPath(newName.empty() ? remote.entry.strName : newName);
        m_events.OnRemoteRowChanged(row);
    }
    SaveQueue();
}

bool CSiteSession::StartRefresh() {
    return Start(Run::Refresh, CRemoteFolder());
}

bool CSiteSession::StartListFolder(const CRemoteFolder& folder) {
    return Start(Run::ListFolder, folder);
}

bool CSiteSession::StartExecute() {
    return Start(Run::Execute, m_listing.folder);
}

bool CSiteSession::StartRetryFailed() {
    return Start(Run::RetryFailed, m_listing.folder);
}

void CSiteSession::Stop() {
    m_bStop = true;
    m_site.AbortTransfer();
}

bool CSiteSession::StartCompare(const CompareOptions& options) {
    if (m_bBusy || m_worker.joinable())
        return false;
    m_compareOptions = options;
    if (m_compareOptions.publicSite.strBase.empty())
        m_compareOptions.publicSite = m_publicSite;
    return Start(Run::Compare, m_listing.folder);
}

bool CSiteSession::StartUploadRows(const std::vector<size_t>& arrRows) {
    if (m_bBusy || m_worker.joinable() || arrRows.empty())
        return false;
    m_arrRunRows = arrRows;
    return Start(Run::UploadRows, m_listing.folder);
}

bool CSiteSession::Start(Run run, const CRemoteFolder& folder) {
    if (m_bBusy || m_worker.joinable())
        return false;
    m_runProgress.Begin(0);
    m_publisher.Reset();
    m_bBusy = true;
    m_bStop = false;
    m_bCheckingPages = false;
    m_nUploadRow = -1;
    m_run = run;
    m_bSendingUpload = false;
    m_runSummary = RunSummary();
    // Keeping up to date says itself why it stopped.
    m_runSummary.bUploads = run == Run::Execute || run == Run::RetryFailed;
    m_arrTriedRows.clear();
    m_worker = std::thread([this, run, folder] {
        RunResult result;
        try {
            Work(run, folder, result);
        } catch (const RunCancelled&) {
            return; // the session is going: nobody is left to tell
        } catch (const std::exception& e) {
            result.strFailure = e.what();
        } catch (...) {
            result.strFailure = Translate("运行中出现了未知的错误。");
        }
        PostEnd(std::move(result));
    });
    return true;
}

void CSiteSession::Work(Run run, CRemoteFolder folder, RunResult& result) {
    switch (run) {
    case Run::Refresh:
        if (LogIn())
            List(CRemoteFolder(), result);
        break;
    case Run::ListFolder:
        List(folder, result);
        break;
    case Run::Execute:
    case Run::RetryFailed:
    case Run::UploadRows: {
        // Uploads, each proven by its folder's listing (the listing's folder
        // last), then the marks, then one listing of the folder they belong to.
        // A queue kept from the last session is sent on a login of this one.
        if (!m_bLoggedIn && !LogIn()) {
            result.bKeepMarks = true;
            break;
        }
        Record();
        if (run == Run::RetryFailed)
            SettleUnknownElsewhere(folder);
        const bool bSentToFolder = Uploads(run, folder);
        result.bKeepMarks = run == Run::UploadRows;
        if (!m_bStop)
            Marks(folder, run == Run::Execute, run != Run::UploadRows || bSentToFolder, result);
        if (run == Run::UploadRows && !m_bStop)
            ExplainMissingFolder();
        break;
    }
    case Run::Compare:
        result.bKeepMarks = true;
        if (!LogIn()) {
            result.comparison.emplace();
            break;
        }
        result.comparison = CompareFolder(m_site, Record(), m_compareOptions);
        if (!m_bStop) {
            m_bCheckingPages = true;
            result.check = CheckComparedFolder(*result.comparison);
            m_bCheckingPages = false;
        }
        break;
    }
}

SiteCheckReport CSiteSession::CheckComparedFolder(const FolderComparison& comparison) {
    return CheckSite(CheckOptionsAfterComparison(m_compareOptions, comparison),
                     [this] { return m_bStop.load(); });
}

void CSiteSession::PostEnd(RunResult result) {
    // The last act: the UI thread joins this worker when it takes the end.
    std::shared_ptr<Waits> waits = m_pWaits;
    m_events.PostToUiThread([this, waits, result = std::move(result)]() mutable {
        {
            std::lock_guard<std::mutex> lock(waits->mutex);
            if (!waits->bAlive)
                return;
        }
        EndRun(std::move(result));
    });
}

// The engine's word on the rows of a run, carried to the UI thread.
class CSiteSession::CRowObserver : public IPublishObserver {
public:
    CRowObserver(CSiteSession& session, const std::vector<size_t>& rows)
        : m_session(session), m_rows(rows), m_arrSiteErrors(rows.size()) {}

    void UploadStarting(size_t index, int64_t total) override {
        const size_t row = m_rows[index];
        m_session.CallOnUiThread([&] {
            UploadItem& item = m_session.m_arrUploads[row];
            item.state = UploadState::Sending;
            item.strFailure.clear();
            item.pendingProof.reset();
            item.nPercent = 0;
            item.nBytesSent = 0;
            item.nTotal = total;
            m_session.m_nUploadRow = static_cast<int>(row);
            m_session.m_arrTriedRows.push_back(row);
            m_session.m_events.OnUploadChanged(row);
        });
        m_session.m_site.m_progress.nRow = static_cast<int>(row);
        m_session.m_strLastError.clear();
        m_nAbortsAtStart = m_session.m_nAborts;
        m_session.m_nAbortsAtUploadStart = m_nAbortsAtStart;
        m_session.m_bUploadInHand = true;
        m_session.m_bSendingUpload = true;
    }
    void UploadSent(size_t index, const PublishResult& result) override {
        const size_t row = m_rows[index];
        m_arrSiteErrors[index] = m_session.m_strLastError;
        m_session.m_bUploadInHand = false;
        if (m_session.m_nAborts != m_nAbortsAtStart && !result.upload)
            m_arrAborted.push_back(index);
        // A file that never went out was not the site client's to tell.
        if (!result.bSent && !result.strCause.empty())
            m_session.ReportError(result.strCause);
        m_session.m_bSendingUpload = false;
        m_session.CallOnUiThread([&] {
            m_session.PollProgress();
            m_session.m_nUploadRow = -1;
            UploadItem& item = m_session.m_arrUploads[row];
            // Sent, but not proven until its folder has been listed.
            item.state = result.upload ? UploadState::Unknown : UploadState::Failed;
            item.strFailure = Why(index, result);
            if (IsAborted(index))
                MarkAborted(item);
            m_session.m_events.OnUploadChanged(row);
        });
        m_session.m_site.m_progress.nRow = -1;
    }
    void UploadEnded(size_t index, const PublishResult& result) override {
        const size_t row = m_rows[index];
        m_session.CallOnUiThread([&] {
            UploadItem& item = m_session.m_arrUploads[row];
            m_session.Show(item, result, Why(index, result));
            if (IsAborted(index) && item.state == UploadState::Failed)
                MarkAborted(item);
            m_session.m_events.OnUploadChanged(row);
            m_session.SaveQueueDuringRun();
            m_session.LogUpload(item, item.strFailure);
        });
    }
    bool Stopping() override { return m_session.m_bStop; }

private:
    bool IsAborted(size_t index) const {
        return std::find(m_arrAborted.begin(), m_arrAborted.end(), index) != m_arrAborted.end();
    }
    static void MarkAborted(UploadItem& item) {
        item.state = UploadState::Aborted;
        item.strFailure = Translate("上传被中止了，没有送完。");
        item.pendingProof.reset();
    }

    std::string Why(size_t index, const PublishResult& result) const {
        const std::string& site = m_arrSiteErrors[index];
        if (site.empty() || site == result.strCause)
            return result.strCause;
        return result.strCause.empty() ? site : site + "\n" + result.strCause;
    }

    CSiteSession& m_session;
    const std::vector<size_t>& m_rows;
    std::vector<std::string> m_arrSiteErrors; // what the site client told, per upload
    std::vector<size_t> m_arrAborted;         // the uploads an abort ended before they went whole
    unsigned m_nAbortsAtStart = 0;
};

void CSiteSession::Show(UploadItem& item, const PublishResult& result, const std::string& why) {
    switch (result.outcome) {
    case PublishOutcome::Done:
        item.state = UploadState::Done;
        item.nPercent = 100;
        item.nBytesSent = item.nTotal;
        item.strFailure.clear();
        item.pendingProof.reset();
        break;
    case PublishOutcome::Failed:
        item.state = UploadState::Failed;
        item.strFailure = why;
        item.pendingProof.reset();
        break;
    case PublishOutcome::Unknown:
        item.state = UploadState::Unknown;
        item.strFailure = why;
        item.pendingProof = result.upload;
        break;
    }
}

bool CSiteSession::Uploads(Run run, const CRemoteFolder& folder) {
    auto wanted = [&](size_t i) {
        const UploadItem& item = m_arrUploads[i];
        if (!UploadNameProblemOfPath(item.strLocalPath).empty())
            return false;
        if (run == Run::UploadRows)
            return std::find(m_arrRunRows.begin(), m_arrRunRows.end(), i) != m_arrRunRows.end() &&
                   item.state != UploadState::Done;
        if (run == Run::RetryFailed)
            return IsRetried(item);
        // Execute sends what waits; failed, unknown and aborted rows wait for Retry.
        return item.state == UploadState::Waiting;
    };
    bool bSentToFolder = false;
    // A row queued while a batch goes is uploaded by the next batch of the same run.
    size_t next = 0;
    for (bool bFirst = true; !m_bStop; bFirst = false) {
        std::vector<size_t> rows;
        std::vector<PublishUpload> uploads;
        int64_t runTotal = 0;
        CallOnUiThread([&] {
            for (size_t i = next; i < m_arrUploads.size(); ++i) {
                if (!wanted(i))
                    continue;
                const UploadItem& item = m_arrUploads[i];
                PublishUpload upload{item.strLocalPath, item.folder, {}, std::nullopt};
                // Nothing judged a queued path: a link put at its last name
                // since it was queued is not followed.
                upload.bFollowFinalLink = false;
                if (!Utf8ToService(item.strFileName, upload.strName))
                    upload.strName.clear(); // the site client refuses it and says why
                rows.push_back(i);
                uploads.push_back(std::move(upload));
            }
            next = m_arrUploads.size();
        });
        if (rows.empty())
            break;
        // The run's bytes as a whole: those of the rows it uploads now.
        for (const PublishUpload& upload : uploads) {
            uint64_t size = 0;
            int64_t modifiedNs = 0;
            if (StatRegularFile(upload.strLocalPath, size, modifiedNs))
                runTotal += static_cast<int64_t>(size);
        }
        if (bFirst)
            m_runProgress.Begin(runTotal);
        CRowObserver observer(*this, rows);
        m_publisher.Upload(uploads, &observer, &m_runProgress, &folder);
        bSentToFolder = bSentToFolder || std::any_of(uploads.begin(), uploads.end(),
                                                     [&](const PublishUpload& upload) {
                                                         return upload.folder == folder;
                                                     });
    }
    return bSentToFolder;
}

void CSiteSession::Marks(const CRemoteFolder& folder, bool bSend, bool bList, RunResult& result) {
    // The marks belong to the listing's rows, so they are sent for its folder.
    CRemoteFolder marked;
    std::vector<RemoteRow> rows;
    std::vector<PlannedDeletion> planned;
    CallOnUiThread([&] {
        marked = m_listing.folder;
        rows = m_listing.rows;
        planned = m_arrPlannedDeletions;
    });
    std::vector<PublishDeletion> sent;
    bool bSentAny = false;
    auto remove = [&](const PublishDeletion& deletion) {
        const PublishResult answer = m_publisher.SendDeletion(deletion);
        bSentAny = bSentAny || answer.bSent;
        if (answer.bSent && answer.outcome != PublishOutcome::Failed)
            sent.push_back(deletion);
        else if (!answer.bSent)
            ReportError(
                TranslateWith("%1：%2", {ServiceToUtf8(deletion.folder.EntryPath(deletion.strName)),
                                         answer.strCause}));
    };
    // In row order, deletions and moves mixed; each reports its own failure.
    for (size_t j = 0; bSend && j < rows.size() && !m_bStop; ++j) {
        const RemoteRow& row = rows[j];
        switch (row.operation.kind) {
        case PendingOperation::Kind::None:
            break;
        case PendingOperation::Kind::Delete:
            remove({marked, row.entry.strName, row.operation.bPlanned});
            break;
        case PendingOperation::Kind::Move:
            bSentAny = true;
            m_site.RenameEntry(marked.EntryPath(row.entry.strName), row.operation.strTargetPath);
            break;
        }
    }
    for (size_t j = 0; bSend && j < planned.size() && !m_bStop; ++j)
        remove({planned[j].folder, planned[j].strName, true});

    // Each folder deleted from is listed once, the listing's own last.
    std::vector<CRemoteFolder> folders;
    for (const PublishDeletion& deletion : sent)
        if (!(deletion.folder == folder) &&
            std::find(folders.begin(), folders.end(), deletion.folder) == folders.end())
            folders.push_back(deletion.folder);
    if (bList)
        folders.push_back(folder);
    for (const CRemoteFolder& listed : folders) {
        if (m_bStop)
            break;
        bool bListed;
        if (listed == folder && !bSentAny && m_publisher.LastListingIs(folder)) {
            TakeListing(folder, result); // the uploads' own listing is still true
            bListed = true;
        } else {
            bListed =
                listed == folder ? List(folder, result) : m_site.ListFolder(listed.FolderPart());
        }
        for (const PublishDeletion& deletion : sent) {
            if (!(deletion.folder == listed))
                continue;
            const PublishResult proof =
                CPublisher::ProveDeletion(deletion, bListed, m_site.m_arrEntries);
            if (proof.outcome == PublishOutcome::Done)
                LogFromWorker({0, ServiceToUtf8(listed.Text()), ServiceToUtf8(deletion.strName),
                               Translate("已删除"), "", false});
            else
                ReportError(TranslateWith(
                    "%1：%2", {ServiceToUtf8(listed.EntryPath(deletion.strName)), proof.strCause}));
        }
    }
}

bool CSiteSession::LogIn() {
    const bool bIn = m_site.Login();
    // A failed login leaves the last one's state as it was.
    m_bLoggedIn = m_bLoggedIn || bIn;
    return bIn;
}

CUploadRecord& CSiteSession::Record() {
    if (!m_bRecordOpened) {
        m_bRecordOpened = true;
        m_record.Open(m_strRecordPath.empty() ? CUploadRecord::DefaultPath() : m_strRecordPath);
    }
    return m_record;
}

bool CSiteSession::List(const CRemoteFolder& folder, RunResult& result) {
    if (!m_site.ListFolder(folder.FolderPart()))
        return false;
    TakeListing(folder, result);
    return true;
}

void CSiteSession::TakeListing(const CRemoteFolder& folder, RunResult& result) {
    result.bListed = true;
    result.listing.folder = folder;
    result.listing.arrFolders = m_site.GetFolders();
    result.listing.rows.clear();
    result.listing.rows.reserve(m_site.m_arrEntries.size());
    for (const RemoteEntry& entry : m_site.m_arrEntries)
        result.listing.rows.push_back(RemoteRow{entry, {}});
    SettleUnknownUploads(folder);
}

void CSiteSession::SettleUnknownUploads(const CRemoteFolder& folder) {
    // Only a listing of a row's own folder, with the proof the engine asks for, settles it.
    std::vector<std::pair<size_t, SentUpload>> unknown;
    CallOnUiThread([&] {
        for (size_t i = 0; i < m_arrUploads.size(); ++i) {
            const UploadItem& item = m_arrUploads[i];
            if (item.state == UploadState::Unknown && item.pendingProof &&
                item.pendingProof->folder == folder)
                unknown.emplace_back(i, *item.pendingProof);
        }
    });
    if (unknown.empty())
        return;
    const std::vector<RemoteEntry> entries = m_site.m_arrEntries;
    std::vector<PublishResult> proofs;
    for (const auto& [row, sent] : unknown)
        proofs.push_back(m_publisher.Prove(sent, folder, entries));
    m_site.m_arrEntries = entries; // a read back leaves the listing as it was
    CallOnUiThread([&] {
        for (size_t k = 0; k < unknown.size(); ++k) {
            const size_t row = unknown[k].first;
            if (row >= m_arrUploads.size() || m_arrUploads[row].state != UploadState::Unknown)
                continue;
            Show(m_arrUploads[row], proofs[k], proofs[k].strCause);
            m_events.OnUploadChanged(row);
            if (m_arrUploads[row].state != UploadState::Unknown)
                LogUpload(m_arrUploads[row], m_arrUploads[row].strFailure);
        }
        SaveQueueDuringRun();
    });
}

void CSiteSession::SettleUnknownElsewhere(const CRemoteFolder& folder) {
    // The listing's own folder is listed by the uploads or at the end; any
    // other folder of an unknown row is listed here, once.
    std::vector<CRemoteFolder> folders;
    CallOnUiThread([&] {
        for (const UploadItem& item : m_arrUploads)
            if (item.state == UploadState::Unknown && item.pendingProof &&
                !(item.pendingProof->folder == folder) &&
                std::find(folders.begin(), folders.end(), item.pendingProof->folder) ==
                    folders.end())
                folders.push_back(item.pendingProof->folder);
    });
    for (const CRemoteFolder& listed : folders) {
        if (m_bStop)
            return;
        if (m_site.ListFolder(listed.FolderPart()))
            SettleUnknownUploads(listed);
    }
}

void CSiteSession::EndRun(RunResult result) {
    if (m_worker.joinable())
        m_worker.join();
    m_nUploadRow = -1;
    // A run that listed nothing keeps the listing and its folder; every end
    // clears the marks, but for a run that carried none out.
    const bool bMarked =
        std::any_of(m_listing.rows.begin(), m_listing.rows.end(), [](const RemoteRow& row) {
            return row.operation.kind != PendingOperation::Kind::None;
        });
    const bool bKeep = result.bKeepMarks && bMarked;
    if (result.bListed && !bKeep) {
        m_listing = std::move(result.listing);
    } else if (!result.bKeepMarks) {
        for (RemoteRow& row : m_listing.rows)
            row.operation = PendingOperation();
    }
    if (!result.bKeepMarks)
        m_arrPlannedDeletions.clear();
    std::sort(m_arrTriedRows.begin(), m_arrTriedRows.end());
    m_arrTriedRows.erase(std::unique(m_arrTriedRows.begin(), m_arrTriedRows.end()),
                         m_arrTriedRows.end());
    m_runSummary.nUploads = m_arrTriedRows.size();
    m_runSummary.nUploadsNotDone =
        size_t(std::count_if(m_arrTriedRows.begin(), m_arrTriedRows.end(), [this](size_t row) {
            // An abort is the user's own doing, not a failure to tell of.
            return row < m_arrUploads.size() && (m_arrUploads[row].state == UploadState::Failed ||
                                                 m_arrUploads[row].state == UploadState::Unknown);
        }));
    m_lastSummary = m_runSummary;
    m_bBusy = false;
    if (!result.strFailure.empty())
        m_reporter.ReportError(TranslateWith("运行因错误而中止：%1", {result.strFailure}));
    SaveQueue();
    if (result.bListed || !result.bKeepMarks)
        m_events.OnListingChanged();
    if (result.comparison)
        m_events.OnComparisonEnded(*result.comparison, result.check ? &*result.check : nullptr);
    m_events.OnRunEnded();
}

void CSiteSession::ExplainMissingFolder() {
    // A folder the site lacks gives no listing, which says only that the page
    // was none; the root's links tell that the folder is missing, as a comparison does.
    std::vector<std::pair<std::string, CRemoteFolder>> failed;
    CallOnUiThread([&] {
        for (size_t row : m_arrRunRows)
            if (row < m_arrUploads.size() && m_arrUploads[row].state == UploadState::Failed &&
                !m_arrUploads[row].folder.IsRoot())
                failed.emplace_back(m_arrUploads[row].strLocalPath, m_arrUploads[row].folder);
    });
    if (failed.empty() || !m_site.ListFolder(""))
        return;
    const std::vector<std::string>& folders = m_site.GetFolders();
    for (const auto& [path, folder] : failed) {
        if (std::find(folders.begin(), folders.end(), folder.Text()) != folders.end())
            continue;
        const std::string why =
            TranslateWith("%1 没有上传：网站上缺少文件夹 %2。请先在网站上建立它，再刷新目录。",
                          {path, ServiceToUtf8(folder.Text())});
        CallOnUiThread([&] {
            if (m_strKeepFailure.empty())
                m_strKeepFailure = why;
        });
        return;
    }
}

void CSiteSession::KeptFileChanged(const std::string& path) {
    if (m_keepUpToDate.IsOn())
        m_keepUpToDate.Changed(path, CKeepUpToDate::Clock::now());
}

bool CSiteSession::KeepUpToDateTick() {
    if (!m_keepUpToDate.HasPending() || m_bBusy || m_worker.joinable())
        return false;
    // One upload per file in flight: a file whose row still waits or goes waits too.
    auto inFlight = [this](const std::string& path) {
        return std::any_of(m_arrUploads.begin(), m_arrUploads.end(), [&](const UploadItem& item) {
            return item.strLocalPath == path &&
                   (item.state == UploadState::Waiting || item.state == UploadState::Sending);
        });
    };
    std::vector<std::string> unnamed;
    const std::vector<CKeepUpToDate::File> files =
        m_keepUpToDate.TakeQuiet(CKeepUpToDate::Clock::now(), inFlight, unnamed);
    if (!unnamed.empty()) {
        m_keepUpToDate.TurnAllOff();
        m_strKeepFailure = TranslateWith("%1 所在文件夹的名称无法转换成服务使用的编码（GB18030）。",
                                         {unnamed.front()});
        return false;
    }
    m_arrKeptRows.clear();
    for (const CKeepUpToDate::File& file : files) {
        // Only files go: a folder made or renamed has nothing to send itself.
        uint64_t nSize = 0;
        int64_t nModifiedNs = 0;
        if (!StatRegularFile(file.strLocalPath, nSize, nModifiedNs))
            continue;
        m_arrKeptRows.push_back(m_arrUploads.size());
        QueueFiles({file.strLocalPath}, file.folder);
    }
    return !m_arrKeptRows.empty() && StartUploadRows(m_arrKeptRows);
}

std::string CSiteSession::TakeKeepFailure() {
    std::vector<size_t> rows;
    rows.swap(m_arrKeptRows);
    if (m_strKeepFailure.empty()) {
        for (size_t row : rows) {
            if (row >= m_arrUploads.size() || m_arrUploads[row].state == UploadState::Done)
                continue;
            const UploadItem& item = m_arrUploads[row];
            m_strKeepFailure =
                TranslateWith("%1 没有上传到网站：%2",
                              {item.strLocalPath, item.strFailure.empty()
                                                      ? std::string(Translate("上传没有完成。"))
                                                      : item.strFailure});
            break;
        }
    }
    if (!m_strKeepFailure.empty())
        m_keepUpToDate.TurnAllOff();
    std::string why;
    why.swap(m_strKeepFailure);
    return why;
}

void CSiteSession::PollProgress() {
    // The worker names the row only after it has reset the numbers, and the row
    // is ours only between its start and its end.
    const int row = m_site.m_progress.nRow;
    if (row < 0 || row != m_nUploadRow || row >= static_cast<int>(m_arrUploads.size()))
        return;
    UploadItem& item = m_arrUploads[static_cast<size_t>(row)];
    const int percent = std::clamp(m_site.m_progress.nPercent.load(), 0, 100);
    const int64_t sent = m_site.m_progress.nBytesSent;
    if (item.nPercent == percent && item.nBytesSent == sent)
        return;
    item.nPercent = percent;
    item.nBytesSent = sent;
    m_events.OnUploadChanged(static_cast<size_t>(row));
}

void CSiteSession::CallOnUiThread(const std::function<void()>& fn) {
    std::shared_ptr<Waits> waits = m_pWaits;
    auto pDone = std::make_shared<bool>(false); // under waits->mutex
    std::exception_ptr thrown;                  // set before *pDone
    m_events.PostToUiThread([waits, pDone, &fn, &thrown] {
        bool bAlive;
        {
            std::lock_guard<std::mutex> lock(waits->mutex);
            bAlive = waits->bAlive;
        }
        // `fn` lives on the waiting worker's stack until *pDone is set; what it
        // throws goes back to the worker, which would wait for good otherwise.
        if (bAlive) {
            try {
                fn();
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        {
            std::lock_guard<std::mutex> lock(waits->mutex);
            *pDone = true;
        }
        waits->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(waits->mutex);
    waits->done.wait(lock, [&] { return *pDone || !waits->bAlive; });
    if (!*pDone)
        throw RunCancelled();
    if (thrown)
        std::rethrow_exception(thrown);
}

void CSiteSession::ClearLog() {
    m_log.Clear();
    m_events.OnLogCleared();
}

void CSiteSession::AddToLog(LogEntry entry) {
    if (m_bBusy && entry.bFailure)
        ++m_runSummary.nFailures;
    const size_t dropped = m_log.Add(std::move(entry));
    m_events.OnLogAdded(dropped);
}

void CSiteSession::LogFromWorker(LogEntry entry) {
    try {
        CallOnUiThread([&] { AddToLog(std::move(entry)); });
    } catch (const RunCancelled&) {
        m_bStop = true;
    }
}

void CSiteSession::LogUpload(const UploadItem& item, const std::string& why) {
    LogEntry entry;
    entry.strFolder = ServiceToUtf8(item.folder.Text());
    entry.strFile = item.strFileName;
    entry.strCause = why;
    switch (item.state) {
    case UploadState::Done:
        entry.strWhat = Translate("已上传");
        break;
    case UploadState::Failed:
        entry.strWhat = Translate("上传失败");
        entry.bFailure = true;
        break;
    case UploadState::Unknown:
        entry.strWhat = Translate("上传结果未知");
        break;
    case UploadState::Aborted:
        entry.strWhat = Translate("已中止");
        break;
    default:
        return;
    }
    AddToLog(std::move(entry));
}

void CSiteSession::ReportError(const std::string& message) {
    // The worker's own: the row that failed takes this text.
    m_strLastError = message;
    // The user ended it: its row says so, and no box is needed.
    if (m_bUploadInHand && m_nAborts != m_nAbortsAtUploadStart)
        return;
    // The upload's own line carries it, with its folder and file.
    if (m_bSendingUpload)
        return;
    // A refresh, a listing or a comparison stops at its failure: that one is
    // shown at once. An upload run goes on, and ends with one summary.
    const bool bShow =
        !(m_run == Run::Execute || m_run == Run::RetryFailed || m_run == Run::UploadRows);
    LogEntry entry;
    entry.bFailure = true;
    SplitReport(message, entry);
    try {
        CallOnUiThread([&] {
            AddToLog(entry);
            if (bShow)
                m_reporter.ReportError(message);
        });
    } catch (const RunCancelled&) {
        // Not through the site client: the run ends at its next call here.
        m_bStop = true;
    }
}
