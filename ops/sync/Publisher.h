#pragma once

#include "ops/RemoteFolder.h"
#include "ops/sync/PublicRead.h"
#include "ops/sync/UploadRecord.h"
#include "platform/LocalFileHandle.h"
#include "site/RemoteEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CRunProgress;
class CSiteManager;

// What became of one upload or deletion. Done only with proof; Unknown when
// the request may have had its effect and nothing proves it either way.
enum class PublishOutcome { Done, Failed, Unknown };

// What the listing of a file's folder showed under its name before it was sent.
struct ListedBefore {
    bool bListed = false;
    std::string strSize; // the listing's size text, when listed
};

// An upload that went out, with what a listing of its folder needs to prove it.
struct SentUpload {
    CRemoteFolder folder;
    std::string strName;                // the service's bytes
    RecordedUpload sent;                // size and time of the local file, hash of the bytes sent
    std::optional<ListedBefore> before; // none: no listing was taken before it went
};

struct PublishResult {
    PublishOutcome outcome = PublishOutcome::Failed;
    std::string strCause; // UTF-8: why it failed or is unknown; empty when done
    bool bSent = false;   // the request went out (a stopped run leaves the rest unsent)
    // A planned deletion held back because the run met an error (see
    // HoldDeletions): not failed, still to do; strCause says why.
    bool bWithheld = false;
    // An upload that went out: what a later listing of its own folder can settle.
    std::optional<SentUpload> upload;
};

struct PublishUpload {
    std::string strLocalPath; // the file system's encoding
    CRemoteFolder folder;
    std::string strName; // the service's bytes of the name it is stored under
    // What a listing taken in this run before the upload showed; without it
    // the engine lists the folder itself before sending.
    std::optional<ListedBefore> before;
    // The file as the tree reader judged it: the bytes come from there, and
    // only while it is still that file. None: the path is opened.
    std::optional<JudgedLocalFile> judged = std::nullopt;
    // Without a judged file: whether a link at the path's last name is followed.
    bool bFollowFinalLink = true;
};

// A file moved or renamed on the site.
struct PublishMove {
    CRemoteFolder from;
    std::string strName; // as listed
    CRemoteFolder to;
    std::string strNewName; // service bytes
};

struct PublishDeletion {
    CRemoteFolder folder;
    std::string strName;   // as the listing spells it
    bool bPlanned = false; // chosen by a comparison: held back once the run met an error
};

// Told how the work goes, on the thread that does it.
class IPublishObserver {
public:
    virtual ~IPublishObserver() = default;
    virtual void UploadStarting(size_t /*index*/, int64_t /*total*/) {}
    // The exchange is over: final when failed, else its folder's listing decides.
    virtual void UploadSent(size_t /*index*/, const PublishResult& /*result*/) {}
    virtual void UploadEnded(size_t /*index*/, const PublishResult& /*result*/) {}
    virtual void DeletionEnded(size_t /*index*/, const PublishResult& /*result*/) {}
    // True once the run is to end: nothing more is sent.
    virtual bool Stopping() { return false; }
};

// The one way anything is published or deleted: it sends, proves the effect
// by the folder's listing, keeps the upload record to what was proven, and
// says what became of each request.
class CPublisher {
public:
    CPublisher(CSiteManager& site, CUploadRecord& record);

    // Where kept files can be read back when their listing cannot tell; without
    // it such an upload stays unknown.
    void SetPublicSite(const PublicSite& where) { m_publicSite = where; }
    // What the run met of the public address, kept by whoever runs the engine
    // (none: the engine's own, begun afresh at Reset).
    void SetPublicReadRun(CPublicReadRun* run) { m_pPublicRead = run; }

    // Sends each upload, then lists each folder sent to once (`listLast`, if
    // among them, last) and proves each one. Results in the order given.
    std::vector<PublishResult> Upload(const std::vector<PublishUpload>& uploads,
                                      IPublishObserver* observer = nullptr,
                                      CRunProgress* progress = nullptr,
                                      const CRemoteFolder* listLast = nullptr);

    // Settles an upload by a listing taken later: only a listing of its own folder can.
    PublishResult Prove(const SentUpload& upload, const CRemoteFolder& listedFolder,
                        const std::vector<RemoteEntry>& entries);

    // A new run: nothing held back, no error met.
    void Reset() {
        m_strHeld.clear();
        m_heldWords = {};
        m_lastListed.reset();
        m_bMetError = false;
        m_ownPublicRead.Begin();
    }

    // From now on planned deletions are not sent; `why` (UTF-8) says so to each.
    void HoldDeletions(const std::string& why);
    const std::string& DeletionsHeldBecause() const { return m_strHeld; }
    // The same, held by the engine itself, as its catalog text (UTF-8, %1 for
    // the argument) to be worded in whatever language shows it later; a null
    // text when it was held for a reason given as words.
    void HoldDeletionsFor(const char* pszWhy, const std::string& arg = {});
    struct HeldWords {
        const char* pszText = nullptr;
        std::string strArg;
    };
    const HeldWords& DeletionsHeldWords() const { return m_heldWords; }
    // The site client's entries are a listing of `folder` taken after the last request sent.
    bool LastListingIs(const CRemoteFolder& folder) const {
        return m_lastListed && *m_lastListed == folder;
    }
    // Whether any upload or listing of this engine failed or stayed unknown.
    bool MetError() const { return m_bMetError; }

    // Sends one deletion; refused for the root or a name that is no name, and
    // for a planned one once deletions are held. Not proven yet: see ProveDeletion.
    PublishResult SendDeletion(const PublishDeletion& deletion);
    // A sent deletion is done once a listing of its folder no longer shows it;
    // a page without rows shows that only with the folder's own marks
    // (CSiteManager::LastListingHasFolderMarks).
    static PublishResult ProveDeletion(const PublishDeletion& deletion, bool bListed,
                                       const std::vector<RemoteEntry>& entries,
                                       bool bFolderMarks = true);
    // Sends each deletion, then lists each folder deleted from and proves each one.
    std::vector<PublishResult> Delete(const std::vector<PublishDeletion>& deletions,
                                      IPublishObserver* observer = nullptr);

    // Moves one file: refused, before anything is sent, when the target folder
    // lists the new name or the source folder does not list the file. Done once
    // the source's listing no longer shows it and the target's shows the new
    // name with its size; the record's row follows only a proven move.
    PublishResult Move(const PublishMove& move);

private:
    PublishResult SendUpload(const PublishUpload& upload);
    // Forgets a file's row before its bytes go; the reason it could not
    // (UTF-8), empty when it may be sent.
    std::string ForgetBeforeSending(const RecordKey& key);
    // Before a deletion is sent: empty, or why its row could not be forgotten.
    std::string ForgetBeforeDeleting(const PublishDeletion& deletion);
    bool List(const CRemoteFolder& folder);
    // Whether the stored file's bytes, read through its public address, are those sent.
    PublishResult ReadBack(const SentUpload& upload);
    void Keep(const SentUpload& upload, const PublishResult& result);

    CSiteManager& m_site;
    CUploadRecord& m_record;
    PublicSite m_publicSite;
    CPublicReadRun m_ownPublicRead;
    CPublicReadRun* m_pPublicRead = nullptr;
    std::string m_strHeld;
    HeldWords m_heldWords;
    bool m_bMetError = false;
    std::optional<CRemoteFolder> m_lastListed;
};

// The entry of a listing that a name stands for: as the page spells it, or
// with its character references read.
const RemoteEntry* FindListedEntry(const std::vector<RemoteEntry>& entries,
                                   const std::string& name);
