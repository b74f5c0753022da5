#include "ops/SiteSession.h"

#include "ops/SiteSettings.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "platform/settings/StoredSettings.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

// Shared with the calls a worker has posted: they may outlive the session.
struct CSiteSession::Waits {
    // Guards bAlive and the finished flag of each waiting call. It is not held while a posted
    // function runs.
    std::mutex mutex;
    std::condition_variable done;
    bool bAlive = true; // false once the session is going: posted calls do nothing
};

namespace {

// Thrown in the worker when the session goes while the run waits on it.
struct RunCancelled {};

} // namespace

CSiteSession::CSiteSession(ISiteErrorReporter& reporter, ISessionEvents& events)
    : m_reporter(reporter), m_events(events), m_site(*this), m_pWaits(std::make_shared<Waits>()) {
    m_publisher.SetPublicReadRun(&m_publicRead);
}

// The order matters. A worker waiting in CallOnUiThread is woken first and leaves by RunCancelled;
// joining before that would block both threads, each waiting for the other. Stop then ends a
// network operation still in hand, so the join does not sit through a whole transfer.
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
    // Another member host's files are not read back from the service's public site.
    m_publicSite =
        PublicSiteFor(settings.strMemberHost, settings.strPublicSiteAddress, settings.strLoginName);
    m_publisher.SetPublicSite(m_publicSite);
    return ApplyStoredSettings(m_site, settings);
}

std::string CSiteSession::KeepQueueIn(const std::string& path) {
    return m_queue.KeepIn(path, !m_bBusy);
}

void CSiteSession::SetUploadRecordPath(const std::string& path) {
    if (path == m_strRecordPath || m_bBusy)
        return;
    m_strRecordPath = path;
    m_bRecordOpened = false; // the next run's Open closes the one in use
}

void CSiteSession::SetMirrorRecordPath(const std::string& path) {
    if (path == m_strMirrorRecordPath || m_bBusy)
        return;
    m_strMirrorRecordPath = path;
    m_bMirrorRecordOpened = false;
}

bool CSiteSession::LeaveSite() {
    if (m_bBusy)
        return false;
    m_queue.Forget();
    // A watched folder's changes would go to the next site.
    m_keepUpToDate.TurnAllOff();
    // An edit's upload would go to the next site.
    m_edits.EndAll();
    m_lookedUp.reset();
    m_bLoggedIn = false;
    return true;
}

void CSiteSession::DiscardQueueAndMarks() {
    if (!m_bBusy)
        m_queue.Discard();
}

void CSiteSession::RemoveUploads(std::vector<size_t> arrRows) {
    if (!m_bBusy)
        m_queue.Remove(std::move(arrRows));
}

void CSiteSession::ClearUploads() {
    if (!m_bBusy)
        m_queue.Clear();
}

std::pair<size_t, size_t> CSiteSession::QueuePlan(const SyncPlan& plan) {
    return m_bBusy ? std::pair<size_t, size_t>{0, 0} : m_queue.QueuePlan(plan);
}

void CSiteSession::MarkDelete(const std::vector<size_t>& arrRows) {
    if (!m_bBusy)
        m_queue.MarkDelete(arrRows);
}

void CSiteSession::MarkMove(const std::vector<size_t>& arrRows, const CRemoteFolder& target,
                            const std::string& newName) {
    if (!m_bBusy)
        m_queue.MarkMove(arrRows, target, newName);
}

void CSiteSession::Unmark(const std::vector<size_t>& arrRows) {
    if (!m_bBusy)
        m_queue.Unmark(arrRows);
}

bool CSiteSession::StartRefresh() {
    return Start(Run::Refresh, CRemoteFolder());
}

bool CSiteSession::StartListFolder(const CRemoteFolder& folder) {
    return Start(Run::ListFolder, folder);
}

bool CSiteSession::StartLookUpFolder(const CRemoteFolder& folder) {
    return Start(Run::LookUpFolder, folder);
}

const RemoteEntry* CSiteSession::ListedEntryNamed(const CRemoteFolder& folder,
                                                  const std::string& utf8Name) const {
    if (folder == Listing().folder)
        return m_queue.ListedEntryNamed(folder, utf8Name);
    std::string name;
    if (!m_lookedUp || !(m_lookedUp->folder == folder) || !Utf8ToService(utf8Name, name))
        return nullptr;
    return FindListedRow(*m_lookedUp, name);
}

bool CSiteSession::StartExecute() {
    return Start(Run::Execute, m_queue.Listing().folder);
}

bool CSiteSession::StartRetryFailed() {
    return Start(Run::RetryFailed, m_queue.Listing().folder);
}

void CSiteSession::Stop() {
    // The flag is set before the abort. The other way round, the worker could return from the
    // aborted upload and begin the next one before it saw the flag.
    m_bStop = true;
    m_site.AbortTransfer();
}

bool CSiteSession::StartCompare(const CompareOptions& options) {
    if (m_bBusy || m_worker.joinable())
        return false;
    m_compareOptions = options;
    if (m_compareOptions.publicSite.strBase.empty())
        m_compareOptions.publicSite = m_publicSite;
    m_compareOptions.pPublicRead = &m_publicRead;
    return Start(Run::Compare, m_queue.Listing().folder);
}

bool CSiteSession::StartUploadRows(const std::vector<size_t>& arrRows) {
    if (m_bBusy || m_worker.joinable() || arrRows.empty())
        return false;
    m_arrRunRows = arrRows;
    return Start(Run::UploadRows, m_queue.Listing().folder);
}

bool CSiteSession::StartDownload(const std::vector<std::string>& arrSelection,
                                 const std::string& localFolder) {
    if (m_bBusy || m_worker.joinable() || arrSelection.empty() || localFolder.empty())
        return false;
    SetDownloadInHand({});
    m_arrDownloadSelection = arrSelection;
    m_strDownloadFolder = localFolder;
    m_downloadSite = m_publicSite;
    return Start(Run::Download, m_queue.Listing().folder);
}

bool CSiteSession::StartOpenEdit(const CRemoteFolder& folder, const std::string& name) {
    if (m_bBusy || m_worker.joinable())
        return false;
    EditedFile file;
    file.folder = folder;
    file.strName = name;
    const std::string utf8Name = ServiceToUtf8(name);
    std::string error;
    if (!m_edits.MakeFolderFor(utf8Name, file.strFolderPath, error)) {
        m_log.AddEdit(folder, name, LogOutcome::NotOpened, error);
        m_reporter.ReportError(TranslateWith("无法打开 %1 来编辑：%2", {utf8Name, error}));
        return false;
    }
    file.strLocalPath = JoinLocalPath(file.strFolderPath, utf8Name);
    m_editOpening = std::move(file);
    return Start(Run::OpenEdit, folder);
}

int CSiteSession::TakeEditSave() {
    if (m_bBusy || m_worker.joinable())
        return 0;
    const int id = m_edits.TakeChangedSave(CEditedFiles::Clock::now());
    if (const EditedFile* file = m_edits.Find(id))
        m_log.AddEdit(file->folder, file->strName, LogOutcome::Saved, {});
    return id;
}

void CSiteSession::EditorFailed(int id, const std::string& why) {
    if (const EditedFile* file = m_edits.Find(id))
        m_log.AddEdit(file->folder, file->strName, LogOutcome::NotOpened, why);
}

void CSiteSession::DeclineEditUpload(int id) {
    if (EditedFile* file = m_edits.Find(id)) {
        file->state = EditState::Changed;
        m_log.AddEdit(file->folder, file->strName, LogOutcome::Declined, {});
    }
}

bool CSiteSession::StartUploadEdit(int id) {
    if (m_bBusy || m_worker.joinable() || !m_edits.Find(id))
        return false;
    m_nEditRun = id;
    m_edits.Find(id)->state = EditState::Uploading;
    return Start(Run::UploadEdit, m_edits.Find(id)->folder);
}

bool CSiteSession::Start(Run run, const CRemoteFolder& folder) {
    if (m_bBusy || m_worker.joinable())
        return false;
    m_runProgress.Begin(0);
    m_publisher.Reset();
    m_publicRead.Begin();
    m_lookedUp.reset();
    m_bBusy = true;
    m_bStop = false;
    m_bCheckingPages = false;
    m_nUploadRow = -1;
    m_nDownloadRow = -1;
    m_run = run;
    m_bSendingUpload = false;
    m_runSummary = RunSummary();
    m_log.BeginRun();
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

void CSiteSession::EndRun(RunResult result) {
    if (m_worker.joinable())
        m_worker.join();
    m_nUploadRow = -1;
    // A download's row the run left reading (it ended on an error) did not get its file.
    if (m_nDownloadRow >= 0 && size_t(m_nDownloadRow) < m_queue.Uploads().size() &&
        m_queue.Uploads()[size_t(m_nDownloadRow)].download == DownloadOutcome::Reading) {
        UploadItem& item = m_queue.Upload(size_t(m_nDownloadRow));
        item.download = DownloadOutcome::Failed;
        item.state = UploadState::Failed;
        item.strFailure = result.strFailure.empty() ? Translate("下载在读完这个文件之前结束了")
                                                    : result.strFailure;
        m_queue.UploadChanged(size_t(m_nDownloadRow), false);
    }
    m_nDownloadRow = -1;
    // The run is over: a row still waiting for its proof will not get it now.
    for (size_t row = 0; row < m_queue.Uploads().size(); ++row)
        if (m_queue.Uploads()[row].bAwaitingProof) {
            m_queue.Upload(row).bAwaitingProof = false;
            m_queue.UploadChanged(row, false);
        }
    const std::vector<UploadItem>& uploads = m_queue.Uploads();
    std::sort(m_arrTriedRows.begin(), m_arrTriedRows.end());
    m_arrTriedRows.erase(std::unique(m_arrTriedRows.begin(), m_arrTriedRows.end()),
                         m_arrTriedRows.end());
    m_runSummary.arrOutcomes = m_log.EndRun();
    for (size_t row : m_arrTriedRows) {
        if (row >= uploads.size())
            continue;
        // An abort is the user's own doing, not a failure to tell of.
        switch (uploads[row].state) {
        case UploadState::Done:
            m_runSummary.arrOutcomes.push_back(LogOutcome::Done);
            break;
        case UploadState::Failed:
            m_runSummary.arrOutcomes.push_back(LogOutcome::Failed);
            ++m_runSummary.nUploadsNotDone;
            break;
        case UploadState::Unknown:
            m_runSummary.arrOutcomes.push_back(LogOutcome::Unknown);
            ++m_runSummary.nUploadsNotDone;
            break;
        default:
            m_runSummary.arrOutcomes.push_back(LogOutcome::Aborted);
            break;
        }
        ++m_runSummary.nUploads;
    }
    const auto count = [&](LogOutcome outcome) {
        return size_t(
            std::count(m_runSummary.arrOutcomes.begin(), m_runSummary.arrOutcomes.end(), outcome));
    };
    m_runSummary.nFailures = count(LogOutcome::Failed);
    m_runSummary.nUnknown = count(LogOutcome::Unknown);
    m_runSummary.nWithheld = count(LogOutcome::Withheld);
    m_runSummary.nKept = count(LogOutcome::Kept);
    m_lastSummary = m_runSummary;
    m_bBusy = false;
    if (!result.strFailure.empty())
        m_reporter.ReportError(TranslateWith("运行因错误而中止：%1", {result.strFailure}));
    m_nListingsTaken += result.bListed;
    m_queue.RunEnded(result.bListed ? &result.listing : nullptr, result.bKeepMarks,
                     result.withheld);
    m_lookedUp = std::move(result.lookedUp);
    if (m_run == Run::OpenEdit) {
        if (result.openedEdit)
            m_events.OnEditOpened(*m_edits.Find(m_edits.Add(std::move(*result.openedEdit))));
        else
            CEditedFiles::RemoveFolder(m_editOpening.strFolderPath);
    }
    if (m_run == Run::UploadEdit)
        if (EditedFile* file = m_edits.Find(m_nEditRun);
            file && file->state == EditState::Uploading)
            file->state = EditState::Changed; // the run ended before it could tell
    if (result.comparison)
        m_events.OnComparisonEnded(*result.comparison, result.check ? &*result.check : nullptr);
    m_events.OnRunEnded();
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
        const std::vector<UploadItem>& uploads = m_queue.Uploads();
        return std::any_of(uploads.begin(), uploads.end(), [&](const UploadItem& item) {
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
                                         {NativeLocalPath(unnamed.front())});
        return false;
    }
    m_arrKeptRows.clear();
    for (const CKeepUpToDate::File& file : files) {
        // Only files go: a folder made or renamed has nothing to send itself.
        uint64_t nSize = 0;
        int64_t nModifiedNs = 0;
        if (!StatRegularFile(file.strLocalPath, nSize, nModifiedNs))
            continue;
        m_arrKeptRows.push_back(m_queue.Uploads().size());
        QueueFiles({file.strLocalPath}, file.folder);
    }
    return !m_arrKeptRows.empty() && StartUploadRows(m_arrKeptRows);
}

std::string CSiteSession::TakeKeepFailure() {
    std::vector<size_t> rows;
    rows.swap(m_arrKeptRows);
    if (m_strKeepFailure.empty()) {
        for (size_t row : rows) {
            if (row >= m_queue.Uploads().size() ||
                m_queue.Uploads()[row].state == UploadState::Done)
                continue;
            const UploadItem& item = m_queue.Uploads()[row];
            m_strKeepFailure =
                TranslateWith("%1 没有上传到网站：%2",
                              {NativeLocalPath(item.strLocalPath),
                               item.strFailure.empty() ? std::string(Translate("上传没有完成。"))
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
    if (m_nDownloadRow >= 0 && size_t(m_nDownloadRow) < m_queue.Uploads().size()) {
        UploadItem& item = m_queue.Upload(size_t(m_nDownloadRow));
        const int64_t read = int64_t(m_nDownloadBytes.load());
        const uint64_t listed = m_nDownloadListed;
        // The listing rounds its sizes: a read is whole only once it has ended.
        const int percent = listed == 0 ? 0 : int(std::min<uint64_t>(99, read * 100 / listed));
        if (item.nBytesSent != read || item.nPercent != percent) {
            item.nBytesSent = read;
            item.nTotal = int64_t(listed);
            item.nPercent = percent;
            m_events.OnUploadChanged(size_t(m_nDownloadRow));
        }
        return;
    }
    // The worker names the row only after it has reset the numbers, and the row
    // is ours only between its start and its end.
    const int row = m_site.m_progress.nRow;
    if (row < 0 || row != m_nUploadRow || row >= static_cast<int>(m_queue.Uploads().size()))
        return;
    UploadItem& item = m_queue.Upload(static_cast<size_t>(row));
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

bool CSiteSession::CallOnUiThreadOrStop(const std::function<void()>& fn) {
    try {
        CallOnUiThread(fn);
        return true;
    } catch (const RunCancelled&) {
        m_bStop = true;
        return false;
    }
}

void CSiteSession::LogFromWorker(const std::function<void(CSessionLog&)>& fn) {
    try {
        CallOnUiThread([&] { fn(m_log); });
    } catch (const RunCancelled&) {
        m_bStop = true;
    }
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
    const bool bShow = !(m_run == Run::Execute || m_run == Run::RetryFailed ||
                         m_run == Run::UploadRows || m_run == Run::UploadEdit);
    try {
        CallOnUiThread([&] {
            m_log.AddFailure(message);
            if (bShow)
                m_reporter.ReportError(message);
        });
    } catch (const RunCancelled&) {
        // Not through the site client: the run ends at its next call here.
        m_bStop = true;
    }
}
