#pragma once

#include "ops/sync/FolderComparison.h"

#include <cstdint>
#include <string>
#include <vector>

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
