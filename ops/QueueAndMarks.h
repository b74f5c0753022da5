#pragma once

#include "ops/SessionEvents.h"
#include "ops/UploadQueue.h"
#include "ops/sync/SyncPlan.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// The entry of a listing's rows that a name (the service's bytes) stands for.
const RemoteEntry* FindListedRow(const RemoteListing& listing, const std::string& name);

// Failed, unknown or aborted rows whose name the form can carry: what Retry sends again.
bool IsRetried(const UploadItem& item);

// The upload queue, the last listing with the marks on its rows, and the planned
// deletions of other folders, with the file they are kept in between sessions.
// Every change goes through here and is told to the window, and Save is the one
// place that writes the file, so what is kept follows each change. UI thread only.
class CQueueAndMarks {
public:
    explicit CQueueAndMarks(ISessionEvents& events) : m_events(events) {}

    const std::vector<UploadItem>& Uploads() const { return m_arrUploads; }
    const RemoteListing& Listing() const { return m_listing; }
    const std::vector<PlannedDeletion>& PlannedDeletions() const { return m_arrPlannedDeletions; }
    bool HasFailedUploads() const;
    bool HasMarks() const;
    bool HasUnfinishedWork() const;
    // The listed entry of `folder` that a file of this name (UTF-8) would
    // replace, when that folder is the one listed; else null.
    const RemoteEntry* ListedEntryNamed(const CRemoteFolder& folder,
                                        const std::string& utf8Name) const;

    // Restores what the file holds, unless `bRestore` is false, and keeps the
    // queue there from now on. "" or why it could not be read (UTF-8).
    std::string KeepIn(const std::string& path, bool bRestore);
    bool Keeps() const { return !m_strPath.empty(); }
    // Writes what is kept one last time, stops keeping it and empties the
    // queue, the listing and the planned deletions: the file keeps them.
    void Forget();

    void Append(const std::vector<std::string>& arrLocalPaths, const CRemoteFolder& folder);
    // A row for a file a download reads (both paths UTF-8), reading; its index.
    size_t AppendDownload(const std::string& localPath, const std::string& relative);
    void Remove(std::vector<size_t> arrRows);
    void Clear();
    // The queue emptied, the marks taken off, the planned deletions dropped.
    void Discard();
    void MarkDelete(const std::vector<size_t>& arrRows);
    void MarkMove(const std::vector<size_t>& arrRows, const CRemoteFolder& target,
                  const std::string& newName);
    void Unmark(const std::vector<size_t>& arrRows);
    std::pair<size_t, size_t> QueuePlan(const SyncPlan& plan);

    // The runs' changes. A row changed in place is told with UploadChanged;
    // `bNow` false lets a long run write the file once a second at most.
    UploadItem& Upload(size_t row) { return m_arrUploads[row]; }
    void UploadChanged(size_t row, bool bNow);
    // A run has ended: its listing, if any, replaces the last one; the marks go
    // unless `bKeepMarks`; the `withheld` deletions stay, marked with why.
    void RunEnded(RemoteListing* pListing, bool bKeepMarks,
                  const std::vector<PlannedDeletion>& withheld = {});

    enum class When { Now, Soon };
    void Save(When when = When::Now);

private:
    ISessionEvents& m_events;
    std::vector<UploadItem> m_arrUploads;
    RemoteListing m_listing;
    std::vector<PlannedDeletion> m_arrPlannedDeletions;
    std::string m_strPath;
    std::chrono::steady_clock::time_point m_lastSave;
    bool m_bHoldSaves = false;
};
