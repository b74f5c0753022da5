/*
 * Sends uploads, deletions and moves through the site client and believes a folder listing taken
 * afterwards, not the service's answer. Before a request goes out the upload record forgets the
 * rows for the names it touches; a row comes back only once the result is proven. Uploads are all
 * sent first and then proven folder by folder, and one that fails or stays unproven holds back
 * planned deletions through m_strHeld, so uploads have to run before deletions. The client keeps
 * one listing at a time in m_arrEntries; m_lastListed tells whose it is and is reset whenever a
 * request may have made it stale.
 */
#include "ops/sync/Publisher.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncNames.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/ByteSizeFormat.h"
#include "site/FileRequestBody.h"
#include "site/SiteManager.h"

#include <algorithm>
#include <map>

namespace {

// `bSent` defaults to true, so a path that ends before anything goes to the service has to pass
// false.
PublishResult Ended(PublishOutcome outcome, std::string cause, bool bSent = true) {
    PublishResult result;
    result.outcome = outcome;
    result.strCause = std::move(cause);
    result.bSent = bSent;
    return result;
}

// Only marked for translation here; the places that use it call Translate, so the text follows the
// language in force at that time.
constexpr const char* kNoFolderMarks =
    TR_NOOP("文件夹的页面上没有文件，也没有文件夹页面自己的标记（删除脚本）："
            "它可能是一个错误页面，不能说明什么，结果未知。");

// An observer that throws loses its own news of the upload, not the run.
void TellEnded(IPublishObserver* observer, size_t index, const PublishResult& result) {
    if (!observer)
        return;
    try {
        observer->UploadEnded(index, result);
    } catch (const std::exception&) {
    }
}

} // namespace

// The first entry that matches by its name or by its other spelling is returned. The pointer leads
// into `entries`: when that is the client's m_arrEntries, it must not be used after the next
// listing.
const RemoteEntry* FindListedEntry(const std::vector<RemoteEntry>& entries,
                                   const std::string& name) {
    for (const RemoteEntry& entry : entries)
        if (entry.strName == name || (!entry.strSpelled.empty() && entry.strSpelled == name))
            return &entry;
    return nullptr;
}

CPublisher::CPublisher(CSiteManager& site, CUploadRecord& record)
    : m_site(site), m_record(record) {}

void CPublisher::HoldDeletions(const std::string& why) {
    // The first reason is kept: later failures are often consequences of it and would hide the
    // cause from the user.
    if (m_strHeld.empty())
        m_strHeld = why;
}

void CPublisher::HoldDeletionsFor(const char* pszWhy, const std::string& arg) {
    if (!m_strHeld.empty())
        return;
    // The untranslated words and their argument are kept beside the finished text.
    m_heldWords = {pszWhy, arg};
    m_strHeld = TranslateWith(pszWhy, {arg});
}

bool CPublisher::List(const CRemoteFolder& folder) {
    // Cleared before the request, so that after a failed listing no folder passes for the one last
    // listed.
    m_lastListed.reset();
    if (m_site.ListFolder(folder.FolderPart())) {
        m_lastListed = folder;
        return true;
    }
    // A folder that cannot be listed counts as an error of the run and stops planned deletions,
    // even if the listing was only wanted for comparison.
    m_bMetError = true;
    HoldDeletionsFor(TR_NOOP("无法列出文件夹 %1"), ServiceToUtf8(folder.Text()));
    return false;
}

std::string CPublisher::ForgetBeforeSending(const RecordKey& key) {
    // One that broke during the run may hold rows it could not forget.
    if (m_record.Broke())
        return m_record.Message();
    // Text returned from here means that the row may still exist, and callers then send nothing;
    // an empty string is the go-ahead.
    if (!m_record.ForgetAhead(key))
        return m_record.Message();
    return std::string();
}

PublishResult CPublisher::SendUpload(const PublishUpload& upload) {
    // The result is either Failed without `upload`, which is final, or Unknown with `upload`
    // filled in, which Upload then has to prove. Done is not given here, because an answer alone
    // proves nothing.
    m_lastListed.reset();
    SentUpload sent;
    sent.folder = upload.folder;
    sent.strName = upload.strName;
    sent.before = upload.before;
    // The bytes come from this one handle: the file judged, never what its
    // name may hold by the time they are read.
    CLocalFile file;
    std::string why;
    LocalFileIdentity identity;
    if (!(upload.judged ? OpenJudgedFile(*upload.judged, file, why)
                        : OpenLocalFile(upload.strLocalPath, upload.bFollowFinalLink, file, why)) ||
        !file.Identity(identity)) {
        // No words from the helpers means that errno has to explain the failure, as when Identity
        // fails on a file that did open.
        if (why.empty())
            why = ErrnoText(errno);
        return Ended(PublishOutcome::Failed,
                     TranslateWith("没有发送 %1：%2", {upload.strLocalPath, why}), false);
    }
    // Size and times come from the open handle, before the first byte is sent, and go into the
    // record together with the hash if the upload is proven.
    sent.sent.nSize = identity.nSize;
    sent.sent.nModifiedNs = identity.nModifiedNs;
    sent.sent.nChangedNs = identity.nChangedNs;
    // Before the bytes go the row is gone for good: a run killed at any later
    // moment leaves no row that claims bytes the site may no longer hold.
    if (std::string problem =
            ForgetBeforeSending(MakeRecordKey(m_site, upload.folder.Text(), upload.strName));
        !problem.empty())
        return Ended(PublishOutcome::Failed, TranslateWith("没有发送：%1", {problem}), false);
    // The record is to hold the bytes that went out, so they are hashed as
    // they go; the site client refuses a file that changes while it is sent.
    struct CHashing : IFileBytesSink {
        CContentHasher hasher;
        void FileBytes(const char* data, size_t size) override { hasher.Update(data, size); }
    } hashing;
    struct CSinkSet { // taken away again, also when the upload throws
        CSiteManager& site;
        // `hashing` is declared earlier and so destroyed later: the client lets go of the sink
        // while it still exists.
        ~CSinkSet() { site.SetUploadBytesSink(nullptr); }
    } sinkSet{m_site};
    m_site.SetUploadBytesSink(&hashing);
    const bool bAnswered = m_site.UploadFile(file, upload.strLocalPath, upload.folder.Text());
    // Only a break that surely prevented the upload ends here. The row stays forgotten, so a later
    // run has no claim about this file to rely on.
    if (!bAnswered && !m_site.LastUploadOutcomeUnknown())
        return Ended(PublishOutcome::Failed, {}); // the site client said why
    // Taken after UploadFile has returned, when the bytes that went out have passed through the
    // sink.
    sent.sent.strHash = hashing.hasher.Hex();
    PublishResult result =
        bAnswered ? Ended(PublishOutcome::Unknown, {})
                  : Ended(PublishOutcome::Unknown,
                          TranslateWith("%1\n整个文件已送出，但回应中断了：服务是否保存了它，"
                                        "要看文件夹的列表。",
                                        {m_site.LastUploadFault()}));
    result.upload = std::move(sent);
    return result;
}

std::vector<PublishResult> CPublisher::Upload(const std::vector<PublishUpload>& uploads,
                                              IPublishObserver* observer, CRunProgress* progress,
                                              const CRemoteFolder* listLast) {
    // Uploads the loop does not reach after a stop keep this result, so the returned vector
    // matches `uploads` index by index.
    std::vector<PublishResult> results(
        uploads.size(), Ended(PublishOutcome::Failed, Translate("运行已停止，没有发送。"), false));
    auto stopping = [&] { return observer && observer->Stopping(); };

    // What each folder showed before anything went to it, where the caller did not know.
    std::vector<CRemoteFolder> folders;
    for (const PublishUpload& upload : uploads)
        if (std::find(folders.begin(), folders.end(), upload.folder) == folders.end())
            folders.push_back(upload.folder);
    std::map<std::string, std::vector<RemoteEntry>> before;
    for (const CRemoteFolder& folder : folders) {
        // A listing is spent only on folders where at least one upload came without its `before`.
        const bool bNeeded = std::any_of(uploads.begin(), uploads.end(), [&](auto& upload) {
            return upload.folder == folder && !upload.before;
        });
        // Copied, because the next listing replaces m_arrEntries. If listing fails, `before` stays
        // unset and a matching size later has to be settled by reading the file back.
        if (bNeeded && !stopping() && List(folder))
            before[folder.Text()] = m_site.m_arrEntries;
    }

    for (size_t i = 0; i < uploads.size() && !stopping(); ++i) {
        PublishUpload upload = uploads[i];
        if (!upload.before) {
            if (auto listed = before.find(upload.folder.Text()); listed != before.end()) {
                const RemoteEntry* entry = FindListedEntry(listed->second, upload.strName);
                // Not listed and not known are different things: bListed false lets a later
                // appearance prove the upload, while an unset `before` proves nothing.
                upload.before = ListedBefore{entry != nullptr, entry ? entry->strSize : ""};
            }
        }
        // Whatever throws ends this upload as failed with its text; the run goes on.
        bool bAsked = false, bCounted = false, bAnswered = false;
        try {
            uint64_t size = 0;
            int64_t modified = 0;
            // This size only feeds the progress display; a file that cannot be examined counts as
            // 0 here and is reported by SendUpload.
            const int64_t total = upload.judged ? int64_t(upload.judged->identity.nSize)
                                  : StatRegularFile(upload.strLocalPath, size, modified)
                                      ? int64_t(size)
                                      : 0;
            // Reset before the observer names the upload, so no one reads the last one's 100 %.
            m_site.m_progress.nPercent = 0;
            m_site.m_progress.nBytesSent = 0;
            if (observer)
                observer->UploadStarting(i, total);
            if (progress) {
                progress->FileStarted(m_site.m_progress, total);
                bCounted = true;
            }
            // Set before the call, since an exception from inside may come after bytes have left;
            // the upload then counts as sent.
            bAsked = true;
            results[i] = SendUpload(upload);
            bAnswered = true;
            if (progress) {
                // Cleared before FileEnded, so that if this call throws, the handler does not end
                // the same file a second time.
                bCounted = false;
                progress->FileEnded(results[i].upload.has_value());
            }
            if (observer)
                observer->UploadSent(i, results[i]);
        } catch (const std::exception& e) {
            // Balances a FileStarted whose FileEnded was not reached.
            if (bCounted)
                progress->FileEnded(false);
            // What was sent stays for its folder's listing to prove.
            if (!bAnswered)
                results[i] =
                    Ended(PublishOutcome::Failed, TranslateWith("出错：%1", {e.what()}), bAsked);
        }
        // Nothing is left to prove, so the observer hears the end now; for the others it comes
        // after their folder's listing.
        if (!results[i].upload) {
            m_bMetError = true;
            HoldDeletionsFor(TR_NOOP("有上传失败了"));
            TellEnded(observer, i, results[i]);
        }
    }

    // The service's answers say nothing sure; only its listing shows what it kept.
    if (listLast) {
        auto last = std::find(folders.begin(), folders.end(), *listLast);
        // Moves that folder to the end and keeps the order of the rest: A, B, C with A wanted last
        // becomes B, C, A. If it is listed, its entries are then the ones left in m_arrEntries.
        if (last != folders.end())
            std::rotate(last, last + 1, folders.end());
    }
    for (const CRemoteFolder& folder : folders) {
        const bool bAny = std::any_of(results.begin(), results.end(), [&](auto& result) {
            return result.upload && result.upload->folder == folder;
        });
        if (!bAny)
            continue;
        const bool bStopped = stopping();
        const bool bListed = !bStopped && List(folder);
        // The record changes of one folder go into one batch. If none could be begun they are
        // still made, and EndBatch is left out.
        const bool bBatch = bListed && m_record.BeginBatch();
        for (size_t i = 0; i < results.size(); ++i) {
            if (!results[i].upload || !(results[i].upload->folder == folder))
                continue;
            if (bListed) {
                // The argument lies inside results[i]; Prove copies it into its own result before
                // the assignment replaces it.
                results[i] = Prove(*results[i].upload, folder, m_site.m_arrEntries);
            } else {
                const std::string why =
                    bStopped ? Translate("运行已停止，没有列出文件夹来确认上传，结果未知。")
                             : Translate("无法列出文件夹来确认上传，结果未知。");
                // An interruption noted by SendUpload stays as the first line and the missing
                // proof follows it. The outcome remains Unknown.
                results[i].strCause =
                    results[i].strCause.empty() ? why : results[i].strCause + "\n" + why;
            }
            if (results[i].outcome != PublishOutcome::Done) {
                // Unknown weighs as much as Failed here: a planned deletion might remove a file
                // whose replacement did not arrive.
                m_bMetError = true;
                HoldDeletionsFor(TR_NOOP("有上传没有得到确认"));
            }
            TellEnded(observer, i, results[i]);
        }
        if (bBatch)
            m_record.EndBatch();
    }
    return results;
}

PublishResult CPublisher::Prove(const SentUpload& upload, const CRemoteFolder& listedFolder,
                                const std::vector<RemoteEntry>& entries) {
    PublishResult result;
    if (!(listedFolder == upload.folder)) {
        // Another folder's listing says nothing about this one; the record is left alone.
        result = Ended(PublishOutcome::Unknown,
                       Translate("只有它所在文件夹的列表能确认这次上传，结果未知。"));
        result.upload = upload;
        return result;
    }
    const RemoteEntry* after = FindListedEntry(entries, upload.strName);
    // The order of the tests matters. Absence or a wrong size settles a failure whatever was there
    // before; only then can a change prove success. Say 5000 bytes were sent and the listing now
    // shows a fitting size: if the name was missing before, the upload is Done; if a fitting size
    // already stood there, or the earlier state is unknown, ReadBack compares the bytes.
    const uint64_t size = upload.sent.nSize;
    if (!after)
        result = Ended(PublishOutcome::Failed,
                       Translate("上传后的文件夹列表里没有这个文件：服务没有保存它。"));
    else if (!ListedSizeHolds(after->strSize, size))
        result = Ended(PublishOutcome::Failed,
                       TranslateWith("上传后服务列出的大小是 %1，应为 %2：服务没有保存这次上传。",
                                     {after->strSize, FormatByteSize(size)}));
    else if (upload.before &&
             (!upload.before->bListed || !ListedSizeHolds(upload.before->strSize, size)))
        result = Ended(PublishOutcome::Done, {}); // it appeared, or its size became the one sent
    else
        result = ReadBack(upload); // the listing looks as it did before: only the bytes can tell
    result.upload = upload;
    // Both outcomes go through Keep, so that a disproven or unknown upload leaves no row behind.
    Keep(upload, result);
    return result;
}

PublishResult CPublisher::ReadBack(const SentUpload& upload) {
    if (m_publicSite.strBase.empty())
        return Ended(
            PublishOutcome::Unknown,
            m_publicSite.strWhyUnknown.empty()
                ? Translate("网站上原有一个大小相同的同名文件，列表无法说明服务是否保存了这次上传；"
                            "没有公开网址可以读回它，结果未知。")
                : TranslateWith("网站上原有一个大小相同的同名文件，列表无法说明服务是否保存了"
                                "这次上传；%1，无法读回它，结果未知。",
                                {m_publicSite.strWhyUnknown}));
    // The whole file is read into memory without a limit of its own. With a run set by the caller,
    // an address that failed elsewhere is not tried again here; otherwise m_ownPublicRead
    // remembers it.
    std::string bytes, error;
    if (!ReadPublicFile(m_site, m_publicSite, upload.folder.Text(), upload.strName, bytes, error, 0,
                        m_pPublicRead ? m_pPublicRead : &m_ownPublicRead))
        return Ended(PublishOutcome::Unknown,
                     TranslateWith("网站上原有一个大小相同的同名文件，读回它来确认也失败了（%1），"
                                   "结果未知。",
                                   {error}));
    // The comparison is with the hash of the bytes that were sent, not with the local file, which
    // may have changed since. A read that fails says nothing about the upload and stays Unknown,
    // while differing bytes are a failure.
    if (HashBytes(bytes) != upload.sent.strHash)
        return Ended(PublishOutcome::Failed,
                     Translate("读回的内容与发送的不同：服务没有保存这次上传。"));
    return Ended(PublishOutcome::Done, {});
}

void CPublisher::Keep(const SentUpload& upload, const PublishResult& result) {
    const RecordKey key = MakeRecordKey(m_site, upload.folder.Text(), upload.strName);
    // Only proven bytes are recorded; anything else may have replaced them.
    // The row was forgotten before the bytes went; a settling that comes
    // later (another run, the window's next listing) forgets it once more.
    const bool bKept = result.outcome == PublishOutcome::Done ? m_record.Store(key, upload.sent)
                                                              : m_record.Forget(key);
    // A false answer counts as an error of the run only if the record itself has broken.
    if (!bKept && m_record.Broke())
        m_bMetError = true;
}

PublishResult CPublisher::SendDeletion(const PublishDeletion& deletion) {
    const std::string& name = deletion.strName;
    // The name must be a single one within the folder: "a/b", "." and ".." would reach beyond the
    // file that was meant.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Ended(PublishOutcome::Failed, Translate("没有删除：这不是文件夹中一个文件的名称。"),
                     false);
    // Only deletions marked bPlanned are held back; others go out even after errors.
    if (deletion.bPlanned && !m_strHeld.empty()) {
        PublishResult held =
            Ended(PublishOutcome::Failed,
                  TranslateWith("没有删除：%1，这次运行不删除任何文件。", {m_strHeld}), false);
        // Lets the caller tell a deletion that was withheld from one that was tried and failed.
        held.bWithheld = true;
        return held;
    }
    // The row goes before the request: a run killed before the proof must not
    // leave a row that claims a file the site may no longer hold.
    if (std::string problem = ForgetBeforeDeleting(deletion); !problem.empty())
        return Ended(PublishOutcome::Failed, TranslateWith("没有发送：%1", {problem}), false);
    // From the request on, the last listing may show a file that is gone, so Move must not reuse
    // it.
    m_lastListed.reset();
    if (!m_site.DeleteEntry(name, deletion.folder.FolderPart()))
        return Ended(PublishOutcome::Failed, {}); // the site client said why
    // Unknown with bSent true is the state Delete looks for when it proves deletions.
    return Ended(PublishOutcome::Unknown, Translate("还没有列出文件夹来确认删除。"));
}

PublishResult CPublisher::ProveDeletion(const PublishDeletion& deletion, bool bListed,
                                        const std::vector<RemoteEntry>& entries,
                                        bool bFolderMarks) {
    // A missing name is proof only in a genuine listing. If the folder's last file was deleted,
    // the list is empty: with the folder page's marks that is Done, without them Unknown.
    if (!bListed)
        return Ended(PublishOutcome::Unknown, Translate("无法列出文件夹来确认删除，结果未知。"));
    if (FindListedEntry(entries, deletion.strName))
        return Ended(PublishOutcome::Failed, Translate("删除后它仍在文件夹中：服务没有删除它。"));
    // An error page that only links the site manager lists nothing either.
    if (entries.empty() && !bFolderMarks)
        return Ended(PublishOutcome::Unknown, Translate(kNoFolderMarks));
    return Ended(PublishOutcome::Done, {});
}

std::string CPublisher::ForgetBeforeDeleting(const PublishDeletion& deletion) {
    const std::string folder = deletion.folder.Text();
    std::string problem = ForgetBeforeSending(MakeRecordKey(m_site, folder, deletion.strName));
    // The name as given and its decoded form are separate keys, so where they differ both rows
    // have to go. A problem with the first leaves the second untouched and blocks the request.
    if (const std::string decoded = DecodeEntities(deletion.strName);
        problem.empty() && decoded != deletion.strName)
        problem = ForgetBeforeSending(MakeRecordKey(m_site, folder, decoded));
    return problem;
}

std::vector<PublishResult> CPublisher::Delete(const std::vector<PublishDeletion>& deletions,
                                              IPublishObserver* observer) {
    // As in Upload, deletions not reached after a stop keep this result.
    std::vector<PublishResult> results(
        deletions.size(),
        Ended(PublishOutcome::Failed, Translate("运行已停止，没有发送。"), false));
    auto stopping = [&] { return observer && observer->Stopping(); };
    std::vector<CRemoteFolder> folders;
    for (size_t i = 0; i < deletions.size() && !stopping(); ++i) {
        results[i] = SendDeletion(deletions[i]);
        // Final already, so it is told at once and its folder is not listed on its account.
        if (results[i].outcome == PublishOutcome::Failed) {
            if (observer)
                observer->DeletionEnded(i, results[i]);
        } else if (std::find(folders.begin(), folders.end(), deletions[i].folder) ==
                   folders.end()) {
            // Each folder is noted once, so several deletions in it share one listing after the
            // last request.
            folders.push_back(deletions[i].folder);
        }
    }
    for (const CRemoteFolder& folder : folders) {
        // A listing that failed leaves no entries to judge by: see ListFolder.
        const bool bListed = !stopping() && List(folder);
        for (size_t i = 0; i < deletions.size(); ++i) {
            // Leaves out other folders and those whose failure was already told, so the observer
            // hears one end for each deletion handled.
            if (!(deletions[i].folder == folder) || results[i].outcome != PublishOutcome::Unknown ||
                !results[i].bSent)
                continue;
            results[i] = ProveDeletion(deletions[i], bListed,
                                       bListed ? m_site.m_arrEntries : std::vector<RemoteEntry>(),
                                       m_site.LastListingHasFolderMarks());
            if (observer)
                observer->DeletionEnded(i, results[i]);
        }
    }
    return results;
}

PublishResult CPublisher::Move(const PublishMove& move) {
    auto isName = [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    };
    if (!isName(move.strName) || !isName(move.strNewName))
        return Ended(PublishOutcome::Failed, Translate("没有移动：这不是文件夹中一个文件的名称。"),
                     false);
    if (move.from == move.to && move.strName == move.strNewName)
        return Ended(PublishOutcome::Failed, Translate("没有移动：新旧路径相同。"), false);
    // A listing taken since the last request still stands and is not taken again.
    std::optional<std::vector<RemoteEntry>> fromBefore;
    // Kept as a copy, because listing the target folder replaces m_arrEntries.
    if (LastListingIs(move.from))
        fromBefore = m_site.m_arrEntries;
    // The target's listing first: a name it shows is taken, and the service
    // would only refuse the move or replace that file.
    if (!LastListingIs(move.to) && !List(move.to))
        return Ended(
            PublishOutcome::Failed,
            TranslateWith("没有移动：无法列出目标文件夹 %1。", {ServiceToUtf8(move.to.Text())}),
            false);
    if (FindListedEntry(m_site.m_arrEntries, move.strNewName))
        return Ended(PublishOutcome::Failed, Translate("目标文件夹中已有同名文件，没有移动。"),
                     false);
    if (!fromBefore) {
        // For a rename within one folder the listing just taken for the target serves here too.
        if (!LastListingIs(move.from) && !List(move.from))
            return Ended(
                PublishOutcome::Failed,
                TranslateWith("没有移动：无法列出文件夹 %1。", {ServiceToUtf8(move.from.Text())}),
                false);
        fromBefore = m_site.m_arrEntries;
    }
    const RemoteEntry* listed = FindListedEntry(*fromBefore, move.strName);
    if (!listed)
        return Ended(PublishOutcome::Failed,
                     TranslateWith("没有移动：文件夹 %1 中没有 %2。",
                                   {ServiceToUtf8(move.from.Text()), ServiceToUtf8(move.strName)}),
                     false);
    // Copied before further listings. The entry may have been found through its other spelling;
    // from here on the listing's own strName is what gets sent and searched for.
    const std::string spelled = listed->strName, size = listed->strSize;

    // Both rows go before the request: whatever the service does, neither
    // can claim bytes it no longer holds under that name.
    const RecordKey oldKey = MakeRecordKey(m_site, move.from.Text(), DecodeEntities(spelled));
    const RecordKey newKey = MakeRecordKey(m_site, move.to.Text(), move.strNewName);
    // Read before the rows are forgotten, since a proven move carries it over to the new name.
    const std::optional<RecordedUpload> row = m_record.Find(oldKey);
    std::vector<RecordKey> keys = {oldKey, newKey};
    // A third key is needed when the listed name and its decoded form differ, as a row may stand
    // under either.
    if (DecodeEntities(spelled) != spelled)
        keys.push_back(MakeRecordKey(m_site, move.from.Text(), spelled));
    std::string problem;
    // Stops at the first problem. Rows already forgotten stay so, which costs knowledge about a
    // file but makes no false claim.
    for (size_t k = 0; k < keys.size() && problem.empty(); ++k)
        problem = ForgetBeforeSending(keys[k]);
    if (!problem.empty())
        return Ended(PublishOutcome::Failed, TranslateWith("没有发送：%1", {problem}), false);

    m_lastListed.reset();
    const bool bAnswered =
        m_site.RenameEntry(move.from.EntryPath(spelled), move.to.EntryPath(move.strNewName));

    // Only the listings tell what the service did.
    const bool bFromListed = List(move.from);
    // A copy again: listing the target overwrites the client's entries, and both folders are
    // judged together below.
    const std::vector<RemoteEntry> from =
        bFromListed ? m_site.m_arrEntries : std::vector<RemoteEntry>();
    // An empty source folder is plausible after its last file was moved, but it counts only if the
    // page carried the folder's marks.
    const bool bFromMarked = bFromListed && (!from.empty() || m_site.LastListingHasFolderMarks());
    const bool bToListed = move.from == move.to ? bFromListed : List(move.to);
    // Within one folder the single listing serves both sides. Otherwise m_arrEntries now belongs
    // to the target, and it is searched only if that listing succeeded.
    const std::vector<RemoteEntry>& to = move.from == move.to ? from : m_site.m_arrEntries;
    const RemoteEntry* arrived = bToListed ? FindListedEntry(to, move.strNewName) : nullptr;
    const bool bStillThere = bFromListed && FindListedEntry(from, spelled) != nullptr;

    PublishResult result;
    // Done needs all of it: a genuine source listing without the old name, and the new name in the
    // target with the same size text as before. The service's answer is not asked, so a move whose
    // reply was lost can still be proven.
    if (bFromMarked && !bStillThere && arrived && arrived->strSize == size) {
        result = Ended(PublishOutcome::Done, {});
        // The bytes are the same under a new name, so the old row stays true for the new key.
        // Without an old row nothing is stored.
        if (row && !m_record.Store(newKey, *row) && m_record.Broke())
            m_bMetError = true;
        return result;
    }
    // Everything below is short of proof and counts as an error of the run.
    m_bMetError = true;
    // The one certain failure: the file is still at its old place and the target's listing does
    // not show it.
    if (bStillThere && bToListed && !arrived)
        return Ended(PublishOutcome::Failed,
                     bAnswered ? Translate("移动后它仍在原来的文件夹中，目标文件夹中没有它："
                                           "服务没有完成这个操作。")
                               : std::string()); // the site client said why
    if (!bFromListed || !bToListed)
        return Ended(PublishOutcome::Unknown, Translate("无法列出文件夹来确认移动，结果未知。"));
    // Tested after the listing failures, so it speaks only of a source page that came but cannot
    // be trusted as a listing.
    if (!bFromMarked)
        return Ended(PublishOutcome::Unknown, Translate(kNoFolderMarks));
    if (arrived && arrived->strSize != size)
        return Ended(PublishOutcome::Unknown,
                     TranslateWith("移动后目标文件夹列出的大小是 %1，原来是 %2，结果未知。",
                                   {arrived->strSize, size}));
    // Two cases remain, both ambiguous: the file shows in both places, as after a copy without
    // removal, or in neither.
    return Ended(PublishOutcome::Unknown,
                 bStillThere
                     ? Translate("移动后它仍在原来的文件夹中，目标文件夹中也有了它，结果未知。")
                     : Translate("移动后它已不在原来的文件夹中，目标文件夹中却没有它，结果未知。"));
}
