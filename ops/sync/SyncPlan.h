#pragma once

#include "ops/sync/FolderComparison.h"

#include <cstdint>
#include <string>
#include <vector>

class CRunProgress;

enum class SyncActionKind { Upload, Delete, NeedsFolder };

// One thing the plan would do; it carries the comparison's item it came from.
struct SyncAction {
    SyncActionKind kind = SyncActionKind::Upload;
    bool bSelected = false;
    CompareItem item;
};

struct SyncPlan {
    std::vector<SyncAction> arrActions;

    struct Counts {
        int nUploads = 0, nDeletes = 0, nNeedsFolder = 0;
        uint64_t nUploadBytes = 0;
    };
    // Of the selected actions; folders needing to be made always count.
    Counts Selected() const;
};

// New and changed files are uploads, selected; unknown files are uploads offered
// unselected; remote-only files are deletions, selected only with `bDelete`;
// local folders the service lacks are needs-folder actions. New files waiting for
// such a folder get no upload: it would have nowhere to go.
SyncPlan MakeSyncPlan(const FolderComparison& comparison, bool bDelete);

// What carrying out a plan did, action by action.
enum class SyncResult {
    Done,        // confirmed by the folder's listing afterwards
    Failed,      // the site client reported why, or `strDetail` says it
    Unconfirmed, // sent, but the listing does not show it as expected
};

// Told about each action as it goes, on the thread that carries the plan out.
class ISyncObserver {
public:
    virtual ~ISyncObserver() = default;
    virtual void ActionStarted(const SyncAction& /*action*/) {}
    virtual void ActionEnded(const SyncAction& /*action*/, SyncResult /*result*/,
                             const std::string& /*detail*/) {}
};

struct SyncOutcome {
    int nUploaded = 0, nDeleted = 0, nFailed = 0, nUnconfirmed = 0;
    std::vector<std::string> arrMessages; // UTF-8
};

// Carries out the selected uploads and deletions, folder by folder: the uploads,
// then the deletions, then one listing of the folder that confirms each of them
// (an upload by name and size). Only a confirmed upload goes into the record.
SyncOutcome ExecuteSyncPlan(CSiteManager& site, CUploadRecord& record, const SyncPlan& plan,
                            CRunProgress* progress = nullptr, ISyncObserver* observer = nullptr);
