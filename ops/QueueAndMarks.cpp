// The queue, the marks and the file that keeps them: each change, then the one Save.
#include "ops/QueueAndMarks.h"

#include "ops/KeptQueue.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/UploadName.h"

#include <algorithm>

namespace {

bool IsMarked(const RemoteRow& row) {
    return row.operation.kind != PendingOperation::Kind::None;
}

} // namespace

// The name is checked again here because Append also gives the state Failed to a row whose name
// the form cannot carry; going by the state alone would count such a row as one to send again.
bool IsRetried(const UploadItem& item) {
    return !item.download &&
           (item.state == UploadState::Failed || item.state == UploadState::Unknown ||
            item.state == UploadState::Aborted) &&
           UploadNameProblemOfPath(item.strLocalPath).empty();
}

bool CQueueAndMarks::HasFailedUploads() const {
    return std::any_of(m_arrUploads.begin(), m_arrUploads.end(), IsRetried);
}

bool CQueueAndMarks::HasMarks() const {
    return !m_arrPlannedDeletions.empty() ||
           std::any_of(m_listing.rows.begin(), m_listing.rows.end(), IsMarked);
}

// Failed, unknown and aborted uploads count as unfinished too, since only Done ends an upload's
// work. Download rows are left out, as they are in Save.
bool CQueueAndMarks::HasUnfinishedWork() const {
    return HasMarks() ||
           std::any_of(m_arrUploads.begin(), m_arrUploads.end(), [](const UploadItem& item) {
               return !item.download && item.state != UploadState::Done;
           });
}

// The pointer returned leads into `listing` itself, so it holds only until that listing's rows are
// replaced or changed in number.
const RemoteEntry* FindListedRow(const RemoteListing& listing, const std::string& name) {
    std::vector<RemoteEntry> entries;
    entries.reserve(listing.rows.size());
    for (const RemoteRow& row : listing.rows)
        entries.push_back(row.entry);
    // The search runs over a temporary copy of the entries, so its result must not leave this
    // function. Its distance from the start of the copy is the row's index: a hit at
    // entries.data() + 2 becomes the address of listing.rows[2].entry.
    const RemoteEntry* found = FindListedEntry(entries, name);
    return found ? &listing.rows[static_cast<size_t>(found - entries.data())].entry : nullptr;
}

const RemoteEntry* CQueueAndMarks::ListedEntryNamed(const CRemoteFolder& folder,
                                                    const std::string& utf8Name) const {
    std::string name;
    // Names in the listing are in the service's bytes, so the UTF-8 name is converted before it is
    // compared. A name that cannot be converted gives null, just like a folder that is not the one
    // listed.
    if (!(folder == m_listing.folder) || !Utf8ToService(utf8Name, name))
        return nullptr;
    return FindListedRow(m_listing, name);
}

std::string CQueueAndMarks::KeepIn(const std::string& path, bool bRestore) {
    // With the path empty Save writes nothing, so each early return below that has not set it
    // again leaves the file on disk untouched for this run.
    m_strPath.clear();
    if (LookAtPath(path) != PathKind::Missing) {
        std::string text;
        if (!ReadWholeFile(path, text))
            return TranslateWith("无法读取保存的上传队列 %1；这次运行不会保存队列。", {path});
        KeptQueue kept;
        if (!ReadKeptQueue(text, kept)) {
            // Never lost in silence: the file is put aside for the user to look at.
            // A name no earlier damaged file has: that one is kept too.
            std::string aside = path + ".damaged";
            // If "q.damaged" and "q.damaged-1" exist, n = 1 and n = 2 step past them and the loop
            // stops with "q.damaged-2".
            for (int n = 1; n < 1000 && LookAtPath(aside) != PathKind::Missing; ++n)
                aside = path + ".damaged-" + std::to_string(n);
            std::string moveError;
            if (!MoveFileOver(path, aside, moveError))
                return TranslateWith("保存的上传队列 %1 已损坏，也无法把它移到一边（%2）；"
                                     "这次运行不会保存队列。",
                                     {path, moveError});
            // The damaged file has been moved away, so the path is free again and the next Save
            // may write there.
            m_strPath = path;
            return TranslateWith("保存的上传队列 %1 已损坏，无法恢复；它已另存为 %2。",
                                 {path, aside});
        }
        // Without a restore the contents read are dropped, and the Save at the end puts the
        // present state in their place.
        if (bRestore) {
            // Restored uploads go behind rows already queued: with 2 rows present and 3 kept, the
            // window is told of 3 rows from index 2.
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
    // Set only after the restore, so a Save reached from one of the events above would not
    // overwrite the file with a half-restored state.
    m_strPath = path;
    Save();
    return {};
}

void CQueueAndMarks::Save(When when) {
    // A row the file still shows as to do after a crash is only sent again, so
    // a long run rewrites it once a second at most; its end rewrites it anyway.
    const auto now = std::chrono::steady_clock::now();
    // A skipped save is dropped, not put off: after a write, a Soon call 0.4 s later does nothing
    // and no timer makes up for it. Whoever uses Soon or holds saves must therefore finish with a
    // Save of its own.
    if (m_bHoldSaves || (when == When::Soon && now - m_lastSave < std::chrono::seconds(1)))
        return;
    m_lastSave = now;
    if (m_strPath.empty())
        return;
    KeptQueue kept;
    // Done rows have nothing left to do, and a download's row is no work to resume.
    for (const UploadItem& item : m_arrUploads)
        if (item.state != UploadState::Done && !item.download)
            kept.arrUploads.push_back(item);
    // The marks live on the listing's rows, so one marked row is enough to keep the whole listing,
    // and a listing without marks is not worth restoring.
    if (std::any_of(m_listing.rows.begin(), m_listing.rows.end(), IsMarked))
        kept.listing = m_listing;
    kept.arrPlannedDeletions = m_arrPlannedDeletions;
    std::string error;
    // Nothing to keep leaves nothing behind.
    if (kept.arrUploads.empty() && !kept.listing && kept.arrPlannedDeletions.empty()) {
        // When the old file cannot be removed, control falls through and an empty queue is written
        // over it, so that finished work does not come back at the next start.
        if (LookAtPath(m_strPath) == PathKind::Missing || RemoveFile(m_strPath))
            return;
    }
    const std::string folder = LocalFolderOf(m_strPath);
    if (!folder.empty())
        MakeFolderPath(folder, true, error);
    // A queue not kept is still the session's: the next change tries again.
    ReplaceFileContents(m_strPath, WriteKeptQueue(kept), error);
}

void CQueueAndMarks::Append(const std::vector<std::string>& arrLocalPaths,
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
    // Told once for the whole batch, after the rows are in place: 2 paths added to a queue of 3
    // give (3, 2). Rows refused for their name are counted as well.
    m_events.OnUploadsAppended(first, arrLocalPaths.size());
    Save();
}

// No Save is needed, since Save leaves download rows out. The index returned holds only until a
// row before it is removed.
size_t CQueueAndMarks::AppendDownload(const std::string& localPath, const std::string& relative) {
    UploadItem item;
    item.strLocalPath = localPath;
    item.strFileName = relative;
    item.state = UploadState::Sending;
    item.nPercent = 0;
    item.download = DownloadOutcome::Reading;
    m_arrUploads.push_back(std::move(item));
    m_events.OnUploadsAppended(m_arrUploads.size() - 1, 1);
    return m_arrUploads.size() - 1;
}

// Takes rows in any order, with duplicates or past the end: for a queue of 6, {4, 1, 1, 9} becomes
// {1, 4}. When no valid row is left, nothing is told or saved.
void CQueueAndMarks::Remove(std::vector<size_t> arrRows) {
    std::sort(arrRows.begin(), arrRows.end());
    arrRows.erase(std::unique(arrRows.begin(), arrRows.end()), arrRows.end());
    arrRows.erase(std::remove_if(arrRows.begin(), arrRows.end(),
                                 [this](size_t row) { return row >= m_arrUploads.size(); }),
                  arrRows.end());
    if (arrRows.empty())
        return;
    // Erased from the highest index down, so those still to come stay right; erasing row 1 first
    // would turn row 4 into row 3.
    for (auto it = arrRows.rbegin(); it != arrRows.rend(); ++it)
        m_arrUploads.erase(m_arrUploads.begin() + static_cast<std::ptrdiff_t>(*it));
    // The window gets the indexes as they were before the removal, ascending and without
    // duplicates.
    m_events.OnUploadsRemoved(arrRows);
    Save();
}

void CQueueAndMarks::Clear() {
    std::vector<size_t> arrRows(m_arrUploads.size());
    for (size_t i = 0; i < arrRows.size(); ++i)
        arrRows[i] = i;
    Remove(std::move(arrRows));
}

// The order matters: the last Save needs the path, and the path must be gone before Clear, whose
// own Save would otherwise replace the kept file with the emptied queue.
void CQueueAndMarks::Forget() {
    Save();
    m_strPath.clear();
    Clear();
    m_listing = RemoteListing();
    m_arrPlannedDeletions.clear();
    m_events.OnListingChanged();
}

void CQueueAndMarks::Discard() {
    // Held so that Clear does not write a state in which the queue is gone but the marks remain.
    // The Save at the end finds nothing to keep and removes the file; unlike in Forget, the path
    // stays in use.
    m_bHoldSaves = true;
    Clear();
    m_bHoldSaves = false;
    for (RemoteRow& row : m_listing.rows)
        row.operation = PendingOperation();
    m_arrPlannedDeletions.clear();
    m_events.OnListingChanged();
    Save();
}

void CQueueAndMarks::MarkDelete(const std::vector<size_t>& arrRows) {
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        PendingOperation& operation = m_listing.rows[row].operation;
        operation.kind = PendingOperation::Kind::Delete;
        operation.strTargetPath.clear();
        operation.bDeleteColours = true;
        // A deletion marked here counts as the user's own until QueuePlan sets the flag again.
        operation.bPlanned = false;
        operation.strWithheld.clear();
        m_events.OnRemoteRowChanged(row);
    }
    Save();
}

void CQueueAndMarks::MarkMove(const std::vector<size_t>& arrRows, const CRemoteFolder& target,
                              const std::string& newName) {
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        RemoteRow& remote = m_listing.rows[row];
        // Only the target changes: a row once marked for deletion keeps its colours.
        remote.operation.kind = PendingOperation::Kind::Move;
        // An empty new name keeps each row's own: "a.png" moved to "images/" gets "/images/a.png",
        // and to the root "/a.png".
        remote.operation.strTargetPath =
            target.EntryPath(newName.empty() ? remote.entry.strName : newName);
        remote.operation.strWithheld.clear();
        m_events.OnRemoteRowChanged(row);
    }
    Save();
}

void CQueueAndMarks::Unmark(const std::vector<size_t>& arrRows) {
    for (size_t row : arrRows) {
        if (row >= m_listing.rows.size())
            continue;
        // The whole operation is reset, so the deletion colours and the reason for holding it back
        // go along with the mark.
        m_listing.rows[row].operation = PendingOperation();
        m_events.OnRemoteRowChanged(row);
    }
    Save();
}

// Returns the uploads queued, then the deletions. A deletion counts once, whether it became a mark
// on a listed row or a planned deletion beside the listing.
std::pair<size_t, size_t> CQueueAndMarks::QueuePlan(const SyncPlan& plan) {
    std::pair<size_t, size_t> queued{0, 0};
    // One rewrite of the kept queue for the whole plan.
    m_bHoldSaves = true;
    for (const SyncAction& action : plan.arrActions) {
        if (!action.bSelected || !action.CanBeSelected())
            continue;
        const CRemoteFolder folder = CRemoteFolder::FromText(action.item.strFolder);
        if (action.kind == SyncActionKind::Upload) {
            Append({action.item.strLocalPath}, folder);
            ++queued.first;
        } else if (action.kind == SyncActionKind::Delete) {
            ++queued.second;
            std::vector<size_t> rows;
            if (folder == m_listing.folder)
                for (size_t i = 0; i < m_listing.rows.size(); ++i)
                    if (m_listing.rows[i].entry.strName == action.item.strName)
                        rows.push_back(i);
            // Reached for a file of another folder, and also for one of the listed folder that the
            // listing does not show.
            if (rows.empty()) {
                m_arrPlannedDeletions.push_back({folder, action.item.strName, {}});
            } else {
                MarkDelete(rows);
                // Must follow MarkDelete, which clears the flag. Its Save is held, so the file is
                // first written with the flag set.
                for (size_t row : rows)
                    m_listing.rows[row].operation.bPlanned = true;
            }
        }
    }
    m_bHoldSaves = false;
    Save();
    return queued;
}

void CQueueAndMarks::UploadChanged(size_t row, bool bNow) {
    m_events.OnUploadChanged(row);
    Save(bNow ? When::Now : When::Soon);
}

void CQueueAndMarks::RunEnded(RemoteListing* pListing, bool bKeepMarks,
                              const std::vector<PlannedDeletion>& withheld) {
    // A run that listed nothing keeps the listing and its folder; every end
    // clears the marks, but for a run that carried none out.
    const bool bKeep =
        bKeepMarks && std::any_of(m_listing.rows.begin(), m_listing.rows.end(), IsMarked);
    // Marks that are to stay win over a new listing, because replacing the rows would lose them;
    // `pListing` is then ignored. With `bKeepMarks` set but no row marked, the new listing is
    // taken.
    if (pListing && !bKeep) {
        m_listing = std::move(*pListing);
    } else if (!bKeepMarks) {
        for (RemoteRow& row : m_listing.rows)
            row.operation = PendingOperation();
    }
    if (!bKeepMarks)
        m_arrPlannedDeletions.clear();
    // Held back, not failed: on the listing's row when it shows the file, else
    // beside it, to be sent by the next run.
    for (const PlannedDeletion& deletion : withheld) {
        bool bOnRow = false;
        // Compared with the listing as it stands after the step above, which may be of another
        // folder than before the run.
        if (deletion.folder == m_listing.folder)
            for (RemoteRow& row : m_listing.rows)
                if (row.entry.strName == deletion.strName) {
                    row.operation.kind = PendingOperation::Kind::Delete;
                    row.operation.strTargetPath.clear();
                    row.operation.bDeleteColours = true;
                    row.operation.bPlanned = true;
                    row.operation.strWithheld = deletion.strWithheld;
                    bOnRow = true;
                }
        const bool bInListing = deletion.folder == m_listing.folder;
        // A withheld deletion whose folder is listed but whose file is not shown there is dropped:
        // the listing has no such file to delete.
        if (!bOnRow && !bInListing) {
            // The same deletion may still be planned when the marks were kept; then only its
            // reason is renewed, so that it is not queued twice.
            auto kept = std::find_if(m_arrPlannedDeletions.begin(), m_arrPlannedDeletions.end(),
                                     [&](const PlannedDeletion& planned) {
                                         return planned.folder == deletion.folder &&
                                                planned.strName == deletion.strName;
                                     });
            if (kept == m_arrPlannedDeletions.end())
                m_arrPlannedDeletions.push_back(deletion);
            else
                kept->strWithheld = deletion.strWithheld;
        }
    }
    Save();
    if (pListing || !bKeepMarks || !withheld.empty())
        m_events.OnListingChanged();
}
