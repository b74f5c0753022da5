// The runs of the session, on its worker: what each sends, and the listings
// that prove it. They read and change the queue and the log only through calls
// posted to the UI thread.
#include "ops/SiteSession.h"

#include "ops/check/ComparedSiteCheck.h"
#include "ops/sync/PublicRead.h"
#include "ops/sync/SiteMirror.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/ByteSizeFormat.h"
#include "site/UploadName.h"

#include <algorithm>

namespace {

// Sent, perhaps kept: what a listing of its own folder can still settle.
bool IsUnsettled(const UploadItem& item) {
    return (item.state == UploadState::Unknown || item.state == UploadState::Aborted) &&
           item.pendingProof;
}

} // namespace

void CSiteSession::Work(Run run, CRemoteFolder folder, RunResult& result) {
    switch (run) {
    case Run::Refresh:
        if (LogIn())
            List(CRemoteFolder(), result);
        break;
    case Run::ListFolder:
        List(folder, result);
        break;
    case Run::LookUpFolder: {
        result.bKeepMarks = true;
        if ((!m_bLoggedIn && !LogIn()) || !m_site.ListFolder(folder.FolderPart()))
            break;
        RunResult looked;
        TakeListing(folder, looked); // settles the unknown rows of that folder, too
        result.lookedUp = std::move(looked.listing);
        break;
    }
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
    case Run::Download:
        result.bKeepMarks = true;
        if (m_bLoggedIn || LogIn())
            Download();
        break;
    case Run::OpenEdit:
        result.bKeepMarks = true;
        OpenEdit(result);
        break;
    case Run::UploadEdit:
        result.bKeepMarks = true;
        UploadEdit();
        break;
    }
}

void CSiteSession::OpenEdit(RunResult& result) {
    // The worker's own copy: the UI thread leaves m_editOpening alone until the run ends.
    EditedFile file = m_editOpening;
    std::string why;
    if ((m_bLoggedIn || LogIn()) && m_site.ListFolder(file.folder.FolderPart())) {
        CPublicFileRead read;
        std::string error;
        if (!FindListedEntry(m_site.m_arrEntries, file.strName))
            why = Translate("文件夹的列表里没有这个文件。");
        else if (m_publicSite.strBase.empty())
            why = m_publicSite.strWhyUnknown.empty()
                      ? Translate("不知道网站的公开网址，无法读取这个文件。")
                      : m_publicSite.strWhyUnknown;
        else if (!read.Read(m_site, m_publicSite, file.folder.Text(), file.strName,
                            file.strFolderPath, nullptr, 0, error) ||
                 !read.MoveInto(file.strLocalPath, error))
            why = error;
        if (why.empty()) {
            file.nSiteSize = read.Size();
            file.strSiteHash = read.Hash();
            result.openedEdit = file;
            LogFromWorker([&](CSessionLog& log) {
                log.AddEdit(file.folder, file.strName, LogOutcome::Opened,
                            NativeLocalPath(file.strLocalPath));
            });
            return;
        }
        // Not the site client's to tell: shown here, as its failures are.
        const std::string message =
            TranslateWith("无法打开 %1 来编辑：%2", {ServiceToUtf8(file.strName), why});
        CallOnUiThread([&] { m_reporter.ReportError(message); });
    } else {
        why = m_strLastError; // the site client told the user already
    }
    LogFromWorker([&](CSessionLog& log) {
        log.AddEdit(file.folder, file.strName, LogOutcome::NotOpened, why);
    });
}

void CSiteSession::EndEdit(int id, EditState state, LogOutcome outcome, const std::string& why) {
    LogFromWorker([&](CSessionLog& log) {
        EditedFile* file = m_edits.Find(id);
        if (!file)
            return;
        file->state = state;
        file->strFailure = why;
        log.AddEdit(file->folder, file->strName, outcome, why);
    });
}

void CSiteSession::UploadEdit() {
    const int id = m_nEditRun;
    EditedFile file;
    CallOnUiThread([&] {
        if (const EditedFile* known = m_edits.Find(id))
            file = *known;
    });
    if (file.nId == 0)
        return;
    if (!m_bLoggedIn && !LogIn()) {
        EndEdit(id, EditState::Failed, LogOutcome::Failed, m_strLastError);
        return;
    }
    Record();
    if (!m_site.ListFolder(file.folder.FolderPart())) {
        EndEdit(id, EditState::Failed, LogOutcome::Failed,
                TranslateWith("无法列出文件夹 %1，不知道网站上的文件是否被改动了，没有上传：%2",
                              {ServiceToUtf8(file.folder.Text()), m_strLastError}));
        return;
    }
    // The site's copy must still be the one this edit knows: first by its listed
    // size, which is a range, then by its bytes.
    const std::vector<RemoteEntry> entries = m_site.m_arrEntries;
    const RemoteEntry* entry = FindListedEntry(entries, file.strName);
    std::string changed;
    const auto& unproven = file.unproven;
    const bool bKnownSize = entry && ListedSizeHolds(entry->strSize, file.nSiteSize);
    if (!entry) {
        changed = Translate("网站上的文件夹里已经没有这个文件了：它可能被删除、移动或改名了。");
    } else if (!bKnownSize && !(unproven && ListedSizeHolds(entry->strSize, unproven->first))) {
        changed = TranslateWith("网站上列出的大小是 %1，而编辑开始时（或上次上传后）它是 %2。",
                                {entry->strSize, FormatByteSize(file.nSiteSize)});
    } else if (m_publicSite.strBase.empty()) {
        changed = Translate("没有公开网址可以读回网站上的文件，不知道它是否被改动了。");
    } else {
        CPublicFileRead read;
        std::string error;
        if (!read.Read(m_site, m_publicSite, file.folder.Text(), file.strName, {}, nullptr, 0,
                       error)) {
            changed = TranslateWith("读回网站上的文件来比较时失败了（%1），不知道它是否被改动了。",
                                    {error});
        } else if (unproven && read.Hash() == unproven->second) {
            // The upload whose outcome was unknown is what the site holds: it went through.
            CallOnUiThread([&] {
                m_edits.Uploaded(id, unproven->first, unproven->second);
                if (EditedFile* known = m_edits.Find(id)) {
                    known->state = EditState::Uploading;
                    m_log.AddEdit(known->folder, known->strName, LogOutcome::Done,
                                  Translate("读回网站上的文件后确认：上次结果未知的上传已保存。"));
                }
            });
        } else if (read.Hash() != file.strSiteHash) {
            changed =
                bKnownSize
                    ? Translate("网站上的文件大小没变，但内容与编辑开始时（或上次上传后）不同。")
                    : TranslateWith("网站上列出的大小是 %1，而编辑开始时（或上次上传后）它是 %2。",
                                    {entry->strSize, FormatByteSize(file.nSiteSize)});
        }
    }
    std::optional<ListedBefore> before =
        ListedBefore{entry != nullptr, entry ? entry->strSize : ""};
    if (!changed.empty()) {
        bool bReplace = false;
        CallOnUiThread([&] {
            EditedFile* known = m_edits.Find(id);
            bReplace = known && m_events.ReplaceChangedSiteCopy(*known, changed);
            if (!known)
                return;
            // Their copy stays, and this edit's change waits for the user's next save.
            if (!bReplace)
                known->state = EditState::Changed;
            m_log.AddEdit(known->folder, known->strName,
                          bReplace ? LogOutcome::Replace : LogOutcome::KeptSite, changed);
        });
        if (!bReplace)
            return;
        // The answer took its time: the engine lists the folder again before it sends.
        before.reset();
    }
    if (m_bStop) {
        EndEdit(id, EditState::Changed, LogOutcome::Failed, Translate("运行已停止，没有发送。"));
        return;
    }
    struct CStopping : IPublishObserver {
        const std::atomic<bool>& bStop;
        explicit CStopping(const std::atomic<bool>& stop) : bStop(stop) {}
        bool Stopping() override { return bStop; }
    } observer(m_bStop);
    const PublishUpload upload{file.strLocalPath, file.folder, file.strName, before};
    uint64_t size = 0;
    int64_t modified = 0;
    m_runProgress.Begin(StatRegularFile(file.strLocalPath, size, modified) ? int64_t(size) : 0);
    m_strLastError.clear();
    m_bSendingUpload = true;
    const PublishResult result =
        m_publisher.Upload({upload}, &observer, &m_runProgress, &file.folder).front();
    m_bSendingUpload = false;
    std::string why = result.strCause;
    if (!m_strLastError.empty() && m_strLastError != why)
        why = why.empty() ? m_strLastError : m_strLastError + "\n" + why;
    switch (result.outcome) {
    case PublishOutcome::Done: {
        const RecordedUpload& sent = result.upload->sent;
        CallOnUiThread([&] {
            m_edits.Uploaded(id, sent.nSize, sent.strHash);
            if (const EditedFile* known = m_edits.Find(id))
                m_log.AddEdit(known->folder, known->strName, LogOutcome::Done, {});
        });
        break;
    }
    case PublishOutcome::Failed:
        EndEdit(id, EditState::Failed, LogOutcome::Failed, why);
        break;
    case PublishOutcome::Unknown:
        CallOnUiThread([&] {
            if (EditedFile* known = m_edits.Find(id); known && result.upload)
                known->unproven.emplace(result.upload->sent.nSize, result.upload->sent.strHash);
        });
        EndEdit(id, EditState::Unknown, LogOutcome::Unknown, why);
        break;
    }
}

// What the mirror does with each file of a download, carried to the log and
// to the file's row in the queue; a local file that differs is the user's to decide.
class CSiteSession::CDownloadObserver : public IMirrorObserver {
public:
    explicit CDownloadObserver(CSiteSession& session)
        : m_session(session), m_strFolder(NativeLocalPath(session.m_strDownloadFolder)) {}

    void FileStarting(const std::string& relative) override {
        m_session.SetDownloadInHand(relative);
        RowOf(relative);
    }
    void FileProgress(const std::string&, uint64_t read, uint64_t listed) override {
        m_session.m_nDownloadBytes = read;
        m_session.m_nDownloadListed = listed;
    }
    DifferingFileChoice LocalFileDiffers(const std::string& relative, uint64_t size) override {
        std::optional<DifferingFileAnswer> answer = DifferingFileAnswer();
        if (m_forTheRest) {
            answer->choice = *m_forTheRest;
        } else {
            DifferingFileQuestion question;
            question.strLocalPath = m_session.m_strDownloadFolder + "/" + relative;
            question.strRelative = relative;
            question.nSiteBytes = size;
            // The worker waits for the user; a session going away keeps the file and stops.
            if (!m_session.CallOnUiThreadOrStop(
                    [&] { answer = m_session.m_events.AskAboutDifferingFile(question); }))
                return DifferingFileChoice::Keep;
            if (!answer)
                return DifferingFileChoice::Keep;
            if (answer->bForTheRest)
                m_forTheRest = answer->choice;
        }
        m_answered = relative;
        return answer->choice;
    }
    void FileMirrored(const std::string& relative, MirrorStep step) override {
        const bool bAnswered = m_answered == relative;
        switch (step) {
        case MirrorStep::New:
        case MirrorStep::Replace:
            End(relative, DownloadOutcome::Downloaded, LogOutcome::Done, nullptr, {});
            break;
        case MirrorStep::Overwrite:
            if (bAnswered)
                End(relative, DownloadOutcome::Replaced, LogOutcome::Done,
                    TR_NOOP("按你的选择替换了本地文件"), {});
            else
                End(relative, DownloadOutcome::Downloaded, LogOutcome::Done, nullptr, {});
            break;
        case MirrorStep::Identical:
            End(relative, DownloadOutcome::Same, LogOutcome::Same, nullptr, {});
            break;
        case MirrorStep::Conflict:
            if (bAnswered)
                End(relative, DownloadOutcome::Skipped, LogOutcome::Kept,
                    TR_NOOP("按你的选择跳过，保留了本地文件"), {});
            else
                End(relative, DownloadOutcome::Kept, LogOutcome::Kept,
                    TR_NOOP("本地文件与网站上的不同，没有替换它。要下载网站上的版本，"
                            "请先把本地文件移走或改名。"),
                    {});
            break;
        }
        m_answered.reset();
    }
    void FileSavedBeside(const std::string& relative, const std::string& savedAs) override {
        End(relative, DownloadOutcome::KeptBoth, LogOutcome::Done,
            TR_NOOP("按你的选择保留了本地文件，下载的文件另存为 %1"), savedAs);
        m_answered.reset();
    }
    void FileFailed(const std::string& relative, const std::string& why) override {
        End(relative, DownloadOutcome::Failed, LogOutcome::Failed, nullptr, why);
        m_answered.reset();
    }
    void FileClashed(const std::string& relative, const std::string& kept) override {
        End(relative, DownloadOutcome::Kept, LogOutcome::Kept,
            TR_NOOP("与网站上的 %1 只差大小写，本地的文件系统不区分大小写，只保存了 %1"), kept);
    }
    void FileBehindLink(const std::string& relative, const std::string& link) override {
        End(relative, DownloadOutcome::Kept, LogOutcome::Kept,
            TR_NOOP("本地的 %1 是链接或不是文件夹，没有经由它写入"), link);
    }
    bool Stopping() override { return m_session.m_bStop; }

private:
    // The queue's row of `relative`: the one in hand, or a new one (a file that
    // failed or clashed before its read began has none yet).
    void RowOf(const std::string& relative) {
        m_session.CallOnUiThreadOrStop([&] { RowOnUiThread(relative); });
    }
    size_t RowOnUiThread(const std::string& relative) {
        CSiteSession& session = m_session;
        const int inHand = session.m_nDownloadRow;
        if (inHand >= 0 && size_t(inHand) < session.m_queue.Uploads().size() &&
            session.m_queue.Uploads()[size_t(inHand)].strFileName == relative &&
            session.m_queue.Uploads()[size_t(inHand)].download == DownloadOutcome::Reading)
            return size_t(inHand);
        session.m_nDownloadBytes = 0;
        session.m_nDownloadListed = 0;
        session.m_nDownloadRow = int(
            session.m_queue.AppendDownload(session.m_strDownloadFolder + "/" + relative, relative));
        return size_t(session.m_nDownloadRow);
    }
    // The file's row takes its outcome, and the log its line.
    void End(const std::string& relative, DownloadOutcome outcome, LogOutcome logged,
             const char* pszWhy, const std::string& arg) {
        m_session.CallOnUiThreadOrStop([&] {
            CSiteSession& session = m_session;
            const size_t row = RowOnUiThread(relative);
            UploadItem& item = session.m_queue.Upload(row);
            item.download = outcome;
            item.state =
                outcome == DownloadOutcome::Failed ? UploadState::Failed : UploadState::Done;
            if (outcome != DownloadOutcome::Failed) {
                item.nPercent = 100;
                item.nBytesSent = item.nTotal = int64_t(session.m_nDownloadBytes.load());
            }
            item.strFailure = pszWhy ? TranslateWith(pszWhy, {arg}) : arg;
            session.m_nDownloadRow = -1;
            session.m_queue.UploadChanged(row, false);
            session.m_log.AddDownload(m_strFolder, relative, logged, pszWhy, arg);
        });
    }

    CSiteSession& m_session;
    const std::string m_strFolder;
    // The answer that holds for the rest of this download, once given.
    std::optional<DifferingFileChoice> m_forTheRest;
    // The file the last answer was about.
    std::optional<std::string> m_answered;
};

void CSiteSession::Download() {
    if (!m_bMirrorRecordOpened) {
        m_bMirrorRecordOpened = true;
        m_mirrorRecord.Open(m_strMirrorRecordPath.empty() ? CMirrorRecord::DefaultPath()
                                                          : m_strMirrorRecordPath);
        // Without it every local file that differs is kept: worth a line.
        if (const std::string message = m_mirrorRecord.Message(); !message.empty())
            LogFromWorker([&](CSessionLog& log) {
                LogEntry entry;
                entry.strWhat = message;
                log.Add(std::move(entry));
            });
    }
    MirrorOptions options;
    options.arrSelection = m_arrDownloadSelection;
    options.pPublicRead = &m_publicRead;
    CDownloadObserver observer(*this);
    const MirrorOutcome outcome =
        MirrorSite(m_site, m_downloadSite, m_strDownloadFolder, m_mirrorRecord, options, &observer);
    SetDownloadInHand({});
    if (outcome.nNotRead > 0)
        LogFromWorker([&](CSessionLog& log) {
            log.AddFailure(CPublicReadRun::NotReadLine(outcome.nNotRead));
        });
    // A folder that could not be made stops it before any file, with no file to name.
    if (outcome.nWritten + outcome.nIdentical + outcome.nConflicts + outcome.nFailed == 0 &&
        !outcome.arrMessages.empty()) {
        std::string message;
        for (const std::string& line : outcome.arrMessages)
            message += (message.empty() ? "" : "\n") + line;
        LogFromWorker([&](CSessionLog& log) {
            log.AddFailure(TranslateWith("没有下载到 %1：%2",
                                         {NativeLocalPath(m_strDownloadFolder), message}));
        });
    }
}

SiteCheckReport CSiteSession::CheckComparedFolder(const FolderComparison& comparison) {
    return CheckSite(CheckOptionsAfterComparison(m_compareOptions, comparison),
                     [this] { return m_bStop.load(); });
}

// The engine's word on the rows of a run, carried to the UI thread.
class CSiteSession::CRowObserver : public IPublishObserver {
public:
    CRowObserver(CSiteSession& session, const std::vector<size_t>& rows)
        : m_session(session), m_rows(rows), m_arrSiteErrors(rows.size()) {}

    void UploadStarting(size_t index, int64_t total) override {
        const size_t row = m_rows[index];
        m_session.CallOnUiThread([&] {
            UploadItem& item = m_session.m_queue.Upload(row);
            item.state = UploadState::Sending;
            item.strFailure.clear();
            item.pendingProof.reset();
            item.bAwaitingProof = false;
            item.nPercent = 0;
            item.nBytesSent = 0;
            item.nTotal = total;
            m_session.m_nUploadRow = static_cast<int>(row);
            m_session.m_arrTriedRows.push_back(row);
            m_session.m_queue.UploadChanged(row, false);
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
        // Aborted whatever the bytes did; a listing may still find them kept.
        if (m_session.m_nAborts != m_nAbortsAtStart)
            m_arrAborted.push_back(index);
        // A file that never went out was not the site client's to tell.
        if (!result.bSent && !result.strCause.empty())
            m_session.ReportError(result.strCause);
        m_session.m_bSendingUpload = false;
        m_session.CallOnUiThread([&] {
            m_session.PollProgress();
            m_session.m_nUploadRow = -1;
            UploadItem& item = m_session.m_queue.Upload(row);
            // Sent, but not proven until its folder has been listed.
            item.state = result.upload ? UploadState::Unknown : UploadState::Failed;
            item.bAwaitingProof = bool(result.upload);
            item.strFailure = Why(index, result);
            if (IsAborted(index))
                MarkAborted(item, result.upload);
            m_session.m_queue.UploadChanged(row, false);
        });
        m_session.m_site.m_progress.nRow = -1;
    }
    void UploadEnded(size_t index, const PublishResult& result) override {
        const size_t row = m_rows[index];
        m_session.CallOnUiThread([&] {
            UploadItem& item = m_session.m_queue.Upload(row);
            m_session.Show(item, result, Why(index, result));
            if (IsAborted(index) && item.state != UploadState::Done)
                MarkAborted(item, item.pendingProof);
            m_session.m_queue.UploadChanged(row, false);
            m_session.m_log.AddUpload(item, item.strFailure);
        });
    }
    bool Stopping() override { return m_session.m_bStop; }

private:
    bool IsAborted(size_t index) const {
        return std::find(m_arrAborted.begin(), m_arrAborted.end(), index) != m_arrAborted.end();
    }
    // With `proof`, the service may have kept it: a later listing of its folder settles it.
    static void MarkAborted(UploadItem& item, std::optional<SentUpload> proof) {
        item.state = UploadState::Aborted;
        item.bAwaitingProof = false;
        item.strFailure = proof
                              ? Translate("上传被中止了；它可能已经送完，列出它的文件夹时会确认。")
                              : Translate("上传被中止了，没有送完。");
        item.pendingProof = std::move(proof);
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
    item.bAwaitingProof = false;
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
        const UploadItem& item = m_queue.Uploads()[i];
        if (item.download || !UploadNameProblemOfPath(item.strLocalPath).empty())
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
            const std::vector<UploadItem>& items = m_queue.Uploads();
            for (size_t i = next; i < items.size(); ++i) {
                if (!wanted(i))
                    continue;
                const UploadItem& item = items[i];
                PublishUpload upload{item.strLocalPath, item.folder, {}, std::nullopt};
                if (!Utf8ToService(item.strFileName, upload.strName))
                    upload.strName.clear(); // the site client refuses it and says why
                rows.push_back(i);
                uploads.push_back(std::move(upload));
            }
            next = items.size();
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

namespace {

// The engine's word on the deletions of the marks, carried to the log.
class CDeletionObserver : public IPublishObserver {
public:
    CDeletionObserver(const std::vector<PublishDeletion>& deletions,
                      const std::function<void(const PublishDeletion&, const PublishResult&)>& fn,
                      const std::atomic<bool>& bStop)
        : m_deletions(deletions), m_fnEnded(fn), m_bStop(bStop) {}
    void DeletionEnded(size_t index, const PublishResult& result) override {
        m_fnEnded(m_deletions[index], result);
    }
    bool Stopping() override { return m_bStop; }

private:
    const std::vector<PublishDeletion>& m_deletions;
    std::function<void(const PublishDeletion&, const PublishResult&)> m_fnEnded;
    const std::atomic<bool>& m_bStop;
};

} // namespace

void CSiteSession::Marks(const CRemoteFolder& folder, bool bSend, bool bList, RunResult& result) {
    // The marks belong to the listing's rows, so they are sent for its folder.
    CRemoteFolder marked;
    std::vector<RemoteRow> rows;
    std::vector<PlannedDeletion> planned;
    CallOnUiThread([&] {
        marked = m_queue.Listing().folder;
        rows = m_queue.Listing().rows;
        planned = m_queue.PlannedDeletions();
    });
    // The moves first, in row order; then the deletions, those of other folders
    // before the listing's own, so that the engine's last proving listing is
    // the one the window shows.
    // A move is refused onto a name its target lists, and proven by both listings.
    std::vector<PublishMove> moves;
    std::vector<PublishDeletion> deletions;
    for (const PlannedDeletion& deletion : planned)
        if (!(deletion.folder == marked))
            deletions.push_back({deletion.folder, deletion.strName, true});
    for (const PlannedDeletion& deletion : planned)
        if (deletion.folder == marked)
            deletions.push_back({deletion.folder, deletion.strName, true});
    // Kept from the last session, with no upload before them, the marks come
    // before any page of this login that gives the links they are sent by.
    const bool bAnyMark = std::any_of(rows.begin(), rows.end(), [](const RemoteRow& row) {
        return row.operation.kind != PendingOperation::Kind::None;
    });
    if (bSend && (bAnyMark || !deletions.empty()) && !m_bStop &&
        (m_site.m_strHost.empty() || m_site.m_strToken.empty() || m_site.m_strDeletePrefix.empty()))
        m_site.ListFolder(marked.FolderPart());
    for (size_t j = 0; bSend && j < rows.size() && !m_bStop; ++j) {
        const RemoteRow& row = rows[j];
        if (row.operation.kind == PendingOperation::Kind::Delete) {
            deletions.push_back({marked, row.entry.strName, row.operation.bPlanned});
        } else if (row.operation.kind == PendingOperation::Kind::Move) {
            const std::string& target = row.operation.strTargetPath; // "/" + folder part + name
            const size_t slash = target.rfind('/');
            moves.push_back({marked, row.entry.strName,
                             CRemoteFolder::FromText(target.substr(1, slash)),
                             target.substr(slash + 1)});
        }
    }
    for (const PublishMove& move : moves) {
        if (m_bStop)
            break;
        const PublishResult moved = m_publisher.Move(move);
        LogFromWorker([&](CSessionLog& log) {
            log.AddMove(move.from, move.strName, move.to.EntryPath(move.strNewName), moved.outcome,
                        moved.strCause);
        });
    }
    if (bSend && !deletions.empty() && !m_bStop) {
        CDeletionObserver observer(
            deletions,
            [this, &result](const PublishDeletion& deletion, const PublishResult& proof) {
                if (proof.bWithheld) {
                    result.withheld.push_back(
                        {deletion.folder, deletion.strName, m_publisher.DeletionsHeldBecause()});
                    const CPublisher::HeldWords& held = m_publisher.DeletionsHeldWords();
                    LogFromWorker([&](CSessionLog& log) {
                        log.AddWithheld(deletion.folder, deletion.strName, held.pszText,
                                        held.strArg, m_publisher.DeletionsHeldBecause());
                    });
                } else if (proof.outcome == PublishOutcome::Done || !proof.strCause.empty()) {
                    // A failure without a cause was told by the site client.
                    LogFromWorker([&](CSessionLog& log) {
                        log.AddDeletion(deletion.folder, deletion.strName, proof.outcome,
                                        proof.strCause);
                    });
                }
            },
            m_bStop);
        m_publisher.Delete(deletions, &observer);
    } else {
        deletions.clear();
    }
    if (bList && !m_bStop) {
        // The engine's own listings prove what it sent; the last one still stands
        // when nothing was sent after it.
        if (m_publisher.LastListingIs(folder))
            TakeListing(folder, result);
        else
            List(folder, result);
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
        const std::vector<UploadItem>& items = m_queue.Uploads();
        for (size_t i = 0; i < items.size(); ++i) {
            const UploadItem& item = items[i];
            if (IsUnsettled(item) && item.pendingProof->folder == folder)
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
            if (row >= m_queue.Uploads().size() || !IsUnsettled(m_queue.Uploads()[row]))
                continue;
            UploadItem& item = m_queue.Upload(row);
            const UploadState before = item.state;
            // An aborted row becomes done only by proof; else it stays the user's abort.
            if (before == UploadState::Aborted && proofs[k].outcome != PublishOutcome::Done) {
                if (proofs[k].outcome == PublishOutcome::Failed)
                    item.pendingProof.reset();
                continue;
            }
            Show(item, proofs[k], proofs[k].strCause);
            m_queue.UploadChanged(row, false);
            if (item.state != before)
                m_log.AddUpload(item, item.strFailure, true);
        }
    });
}

void CSiteSession::SettleUnknownElsewhere(const CRemoteFolder& folder) {
    // The listing's own folder is listed by the uploads or at the end; any
    // other folder of an unknown row is listed here, once.
    std::vector<CRemoteFolder> folders;
    CallOnUiThread([&] {
        for (const UploadItem& item : m_queue.Uploads())
            if (IsUnsettled(item) && !(item.pendingProof->folder == folder) &&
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

void CSiteSession::ExplainMissingFolder() {
    // A folder the site lacks gives no listing, which says only that the page
    // was none; the root's links tell that the folder is missing, as a comparison does.
    std::vector<std::pair<std::string, CRemoteFolder>> failed;
    CallOnUiThread([&] {
        for (size_t row : m_arrRunRows)
            if (row < m_queue.Uploads().size() &&
                m_queue.Uploads()[row].state == UploadState::Failed &&
                !m_queue.Uploads()[row].folder.IsRoot())
                failed.emplace_back(m_queue.Uploads()[row].strLocalPath,
                                    m_queue.Uploads()[row].folder);
    });
    if (failed.empty() || !m_site.ListFolder(""))
        return;
    const std::vector<std::string>& folders = m_site.GetFolders();
    for (const auto& [path, folder] : failed) {
        if (std::find(folders.begin(), folders.end(), folder.Text()) != folders.end())
            continue;
        const std::string why = TranslateWith(
            "%1 没有上传：网站上缺少文件夹 %2。Sitedock 不能建立文件夹：请在浏览器里登录"
            "服务的网站，在它的文件管理页面上建立这个文件夹，再刷新目录。",
            {NativeLocalPath(path), ServiceToUtf8(folder.Text())});
        CallOnUiThread([&] {
            if (m_strKeepFailure.empty())
                m_strKeepFailure = why;
        });
        return;
    }
}
