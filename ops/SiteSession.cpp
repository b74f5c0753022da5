#include "ops/SiteSession.h"
#include "platform/Translation.h"

#include "ops/SiteSettings.h"
#include "ops/sync/ContentHash.h"
#include "ops/sync/LocalTree.h"
#include "ops/sync/SyncNames.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "site/ByteSizeFormat.h"
#include "site/UploadName.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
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
    std::optional<FolderComparison> comparison;
};

// A recorded upload the service answered: what was sent, to be confirmed.
struct CSiteSession::SentRecord {
    size_t nRow = 0;
    CRemoteFolder folder;
    std::string strName; // the service's bytes
    RecordedUpload sent;
};

namespace {

// Thrown in the worker when the session goes while the run waits on it.
struct RunCancelled {};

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
    m_bHasAccount = !settings.strLoginName.empty();
    return ApplyStoredSettings(m_site, settings);
}

bool CSiteSession::HasFailedUploads() const {
    return std::any_of(m_arrUploads.begin(), m_arrUploads.end(),
                       [](const UploadItem& item) { return item.state == UploadState::Failed; });
}

void CSiteSession::QueueFiles(const std::vector<std::string>& arrLocalPaths,
                              const CRemoteFolder& folder, bool bRecord) {
    if (arrLocalPaths.empty())
        return;
    const size_t first = m_arrUploads.size();
    for (const std::string& path : arrLocalPaths) {
        UploadItem item;
        item.strLocalPath = path;
        size_t slash = path.find_last_of('/');
        item.strFileName = slash == std::string::npos ? path : path.substr(slash + 1);
        item.folder = folder;
        item.bRecord = bRecord;
        // Its row says why, and no run sends it: the form would carry another name.
        item.strFailure = UploadNameProblemOfPath(path);
        if (!item.strFailure.empty())
            item.state = UploadState::Failed;
        m_arrUploads.push_back(std::move(item));
    }
    m_events.OnUploadsAppended(first, arrLocalPaths.size());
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
}

void CSiteSession::ClearUploads() {
    if (m_bBusy || m_arrUploads.empty())
        return;
    std::vector<size_t> arrRows(m_arrUploads.size());
    for (size_t i = 0; i < arrRows.size(); ++i)
        arrRows[i] = i;
    m_arrUploads.clear();
    m_events.OnUploadsRemoved(arrRows);
}

std::pair<size_t, size_t> CSiteSession::QueuePlan(const SyncPlan& plan) {
    std::pair<size_t, size_t> queued{0, 0};
    if (m_bBusy)
        return queued;
    for (const SyncAction& action : plan.arrActions) {
        if (!action.bSelected)
            continue;
        const CRemoteFolder folder = CRemoteFolder::FromText(action.item.strFolder);
        if (!action.CanBeSelected())
            continue;
        if (action.kind == SyncActionKind::Upload) {
            QueueFiles({action.item.strLocalPath}, folder, true);
            ++queued.first;
        } else if (action.kind == SyncActionKind::Delete) {
            ++queued.second;
            std::vector<size_t> rows;
            if (folder == m_listing.folder)
                for (size_t i = 0; i < m_listing.rows.size(); ++i)
                    if (m_listing.rows[i].entry.strName == action.item.strName)
                        rows.push_back(i);
            if (rows.empty())
                m_arrPlannedDeletions.push_back({folder, action.item.strName});
            else
                MarkDelete(rows);
        }
    }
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
    m_bBusy = true;
    m_bStop = false;
    m_nUploadRow = -1;
    m_worker = std::thread([this, run, folder] {
        try {
            Work(run, folder);
        } catch (const RunCancelled&) {
            // The session is going: nobody is left to tell.
        }
    });
    return true;
}

void CSiteSession::Work(Run run, CRemoteFolder folder) {
    RunResult result;
    switch (run) {
    case Run::Refresh:
        if (m_site.Login())
            List(CRemoteFolder(), result);
        break;
    case Run::ListFolder:
        List(folder, result);
        break;
    case Run::Execute:
    case Run::RetryFailed:
    case Run::UploadRows: {
        // Uploads, then marks, then one listing of the folder the marks belong
        // to; other folders published to are listed before it.
        std::vector<SentRecord> sent;
        std::vector<PlannedDeletion> deleted;
        Uploads(run, sent);
        if (run == Run::Execute) {
            Marks();
            DeletePlanned(deleted);
        }
        result.bKeepMarks = run == Run::UploadRows;
        const bool bListFolder =
            run != Run::UploadRows ||
            std::any_of(sent.begin(), sent.end(),
                        [&](const SentRecord& record) { return record.folder == folder; });
        if (!m_bStop)
            Confirm(sent, deleted, folder, bListFolder, result);
        break;
    }
    case Run::Compare:
        if (m_site.Login())
            result.comparison = CompareFolder(m_site, Record(), m_compareOptions);
        else
            result.comparison.emplace();
        result.bKeepMarks = true;
        break;
    }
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

void CSiteSession::Uploads(Run run, std::vector<SentRecord>& sent) {
    auto wanted = [&](size_t i) {
        const UploadItem& item = m_arrUploads[i];
        if (!UploadNameProblemOfPath(item.strLocalPath).empty())
            return false;
        if (run == Run::UploadRows)
            return std::find(m_arrRunRows.begin(), m_arrRunRows.end(), i) != m_arrRunRows.end() &&
                   item.state != UploadState::Done;
        return run == Run::RetryFailed ? item.state == UploadState::Failed
                                       : item.state != UploadState::Done;
    };
    // The run's bytes as a whole: those of the rows it is to upload now.
    int64_t runTotal = 0;
    CallOnUiThread([&] {
        for (size_t i = 0; i < m_arrUploads.size(); ++i) {
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(m_arrUploads[i].strLocalPath, error);
            if (wanted(i) && !error)
                runTotal += static_cast<int64_t>(size);
        }
    });
    m_runProgress.Begin(runTotal);
    // The row count is read afresh, so a row queued meanwhile is uploaded by this run.
    for (size_t i = 0; !m_bStop; ++i) {
        bool bExists = false, bWanted = false, bRecord = false;
        std::string path, fileName;
        CRemoteFolder target;
        CallOnUiThread([&] {
            if (i >= m_arrUploads.size())
                return;
            bExists = true;
            const UploadItem& item = m_arrUploads[i];
            bWanted = wanted(i);
            path = item.strLocalPath;
            fileName = item.strFileName;
            target = item.folder;
            bRecord = item.bRecord;
        });
        if (!bExists)
            break;
        if (!bWanted)
            continue;

        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        const int64_t total = error ? 0 : static_cast<int64_t>(size);
        // The record is to hold the bytes that go out, so they are hashed now;
        // the site client refuses a file that changes while it is sent.
        SentRecord record{i, target, {}, {}};
        std::string hashError;
        bRecord = bRecord && Utf8ToService(fileName, record.strName) &&
                  StatLocalFile(path, record.sent.nSize, record.sent.nModifiedNs) &&
                  HashFile(path, record.sent.strHash, hashError);
        CallOnUiThread([&] {
            UploadItem& item = m_arrUploads[i];
            item.state = UploadState::Sending;
            item.strFailure.clear();
            item.nPercent = 0;
            item.nBytesSent = 0;
            item.nTotal = total;
            m_nUploadRow = static_cast<int>(i);
            m_events.OnUploadChanged(i);
        });
        // Reset before the row is named, so no one reads the last row's 100 % for it.
        m_site.m_progress.nPercent = 0;
        m_site.m_progress.nBytesSent = 0;
        m_site.m_progress.nRow = static_cast<int>(i);
        m_strLastError.clear();
        m_runProgress.FileStarted(m_site.m_progress, total);
        const bool bSent = m_site.UploadFile(path, target.Text());
        m_runProgress.FileEnded();
        if (bSent && bRecord)
            sent.push_back(std::move(record));
        const bool bUnknown = !bSent && m_site.LastUploadOutcomeUnknown();
        CallOnUiThread([&] {
            PollProgress();
            m_nUploadRow = -1;
            UploadItem& item = m_arrUploads[i];
            if (bSent) {
                item.state = UploadState::Done;
                item.nPercent = 100;
                item.nBytesSent = item.nTotal;
            } else {
                item.state = bUnknown ? UploadState::Unknown : UploadState::Failed;
                item.strFailure = m_strLastError;
            }
            m_events.OnUploadChanged(i);
        });
        m_site.m_progress.nRow = -1;
    }
}

void CSiteSession::Marks() {
    // The marks belong to the listing's rows, so they are sent for its folder.
    CRemoteFolder folder;
    std::vector<RemoteRow> rows;
    CallOnUiThread([&] {
        folder = m_listing.folder;
        rows = m_listing.rows;
    });
    // In row order, deletions and moves mixed; each reports its own failure.
    for (size_t j = 0; j < rows.size() && !m_bStop; ++j) {
        const RemoteRow& row = rows[j];
        switch (row.operation.kind) {
        case PendingOperation::Kind::None:
            break;
        case PendingOperation::Kind::Delete:
            m_site.DeleteEntry(row.entry.strName, folder.FolderPart());
            break;
        case PendingOperation::Kind::Move:
            m_site.RenameEntry(folder.EntryPath(row.entry.strName), row.operation.strTargetPath);
            break;
        }
    }
}

void CSiteSession::DeletePlanned(std::vector<PlannedDeletion>& deleted) {
    std::vector<PlannedDeletion> planned;
    CallOnUiThread([&] { planned = m_arrPlannedDeletions; });
    for (const PlannedDeletion& deletion : planned) {
        if (m_bStop)
            break;
        if (m_site.DeleteEntry(deletion.strName, deletion.folder.FolderPart()))
            deleted.push_back(deletion);
    }
}

void CSiteSession::Confirm(const std::vector<SentRecord>& sent,
                           const std::vector<PlannedDeletion>& deleted,
                           const CRemoteFolder& listingFolder, bool bListListingFolder,
                           RunResult& result) {
    std::vector<CRemoteFolder> folders;
    auto add = [&](const CRemoteFolder& folder) {
        if (!(folder == listingFolder) &&
            std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    for (const SentRecord& record : sent)
        add(record.folder);
    for (const PlannedDeletion& deletion : deleted)
        add(deletion.folder);
    if (bListListingFolder)
        folders.push_back(listingFolder);

    for (const CRemoteFolder& folder : folders) {
        if (m_bStop)
            break;
        const bool bListed =
            folder == listingFolder ? List(folder, result) : m_site.ListFolder(folder.FolderPart());
        auto listed = [&](const std::string& name) -> const RemoteEntry* {
            for (const RemoteEntry& entry : m_site.m_arrEntries)
                if (entry.strName == name || DecodeEntities(entry.strName) == name)
                    return &entry;
            return nullptr;
        };
        std::vector<std::pair<size_t, std::string>> failures; // row, why (UTF-8)
        const bool bAny = std::any_of(sent.begin(), sent.end(), [&](const SentRecord& record) {
            return record.folder == folder;
        });
        const bool bBatch = bListed && bAny && Record().BeginBatch();
        for (const SentRecord& record : sent) {
            if (!(record.folder == folder))
                continue;
            const RemoteEntry* entry = bListed ? listed(record.strName) : nullptr;
            const std::string size = FormatByteSize(record.sent.nSize);
            if (!bListed)
                failures.push_back(
                    {record.nRow, Translate("无法列出文件夹来确认上传，结果未知。")});
            else if (!entry)
                failures.push_back(
                    {record.nRow, Translate("上传后的文件夹列表里没有这个文件：服务没有保存它。")});
            else if (entry->strSize != size)
                failures.push_back(
                    {record.nRow, TranslateWith("上传后服务列出的大小是 %1，应为 %2。",
                                                {entry->strSize, size})});
            else
                Record().Store(MakeRecordKey(m_site, folder.Text(), record.strName), record.sent);
        }
        if (bBatch)
            Record().EndBatch();
        for (const PlannedDeletion& deletion : deleted)
            if (deletion.folder == folder && bListed && listed(deletion.strName))
                ReportError(TranslateWith("删除后 %1 仍在文件夹中：服务没有删除它。",
                                          {ServiceToUtf8(folder.EntryPath(deletion.strName))}));
        if (failures.empty())
            continue;
        CallOnUiThread([&] {
            for (const auto& [row, why] : failures) {
                UploadItem& item = m_arrUploads[row];
                item.state = bListed ? UploadState::Failed : UploadState::Unknown;
                item.strFailure = why;
                m_events.OnUploadChanged(row);
            }
        });
    }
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
    result.bListed = true;
    result.listing.folder = folder;
    result.listing.arrFolders = m_site.GetFolders();
    result.listing.rows.reserve(m_site.m_arrEntries.size());
    for (const RemoteEntry& entry : m_site.m_arrEntries)
        result.listing.rows.push_back(RemoteRow{entry, {}});
    return true;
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
        SettleUnknownUploads();
    } else if (!result.bKeepMarks) {
        for (RemoteRow& row : m_listing.rows)
            row.operation = PendingOperation();
    }
    if (!result.bKeepMarks)
        m_arrPlannedDeletions.clear();
    m_bBusy = false;
    if (result.bListed || !result.bKeepMarks)
        m_events.OnListingChanged();
    if (result.comparison)
        m_events.OnComparisonEnded(*result.comparison);
    m_events.OnRunEnded();
}

void CSiteSession::SettleUnknownUploads() {
    // The service shows a file it kept under its name, with its size.
    for (size_t i = 0; i < m_arrUploads.size(); ++i) {
        UploadItem& item = m_arrUploads[i];
        if (item.state != UploadState::Unknown || !(item.folder == m_listing.folder))
            continue;
        std::string name;
        const bool bConverted = Utf8ToService(item.strFileName, name);
        const std::string size = FormatByteSize(static_cast<uint64_t>(item.nTotal));
        const bool bListed =
            bConverted &&
            std::any_of(m_listing.rows.begin(), m_listing.rows.end(), [&](const RemoteRow& row) {
                return row.entry.strName == name && row.entry.strSize == size;
            });
        if (bListed) {
            item.state = UploadState::Done;
            item.nPercent = 100;
            item.nBytesSent = item.nTotal;
            item.strFailure.clear();
        } else {
            item.state = UploadState::Failed;
            item.strFailure +=
                (item.strFailure.empty() ? "" : "\n") +
                std::string(Translate("上传后的文件夹列表里没有这个文件（或大小不同）："
                                      "服务没有保存它。"));
        }
        m_events.OnUploadChanged(i);
    }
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
    m_events.PostToUiThread([waits, pDone, &fn] {
        bool bAlive;
        {
            std::lock_guard<std::mutex> lock(waits->mutex);
            bAlive = waits->bAlive;
        }
        // `fn` lives on the waiting worker's stack until *pDone is set.
        if (bAlive)
            fn();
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
}

void CSiteSession::ReportError(const std::string& message) {
    // The worker's own: the row that failed takes this text.
    m_strLastError = message;
    try {
        CallOnUiThread([&] { m_reporter.ReportError(message); });
    } catch (const RunCancelled&) {
        // Not through the site client: the run ends at its next call here.
        m_bStop = true;
    }
}
