#pragma once

#include "ops/sync/FolderComparison.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class SyncActionKind { Upload, Delete, NeedsFolder };

// One thing the plan would do; it carries the comparison's item it came from.
struct SyncAction {
    SyncActionKind kind = SyncActionKind::Upload;
    bool bSelected = false;
    CompareItem item;
    // A deletion that may not be chosen: why the site's file stays (UTF-8).
    std::string strWithheld;
    bool CanBeSelected() const {
        return kind != SyncActionKind::NeedsFolder && strWithheld.empty();
    }
};

struct SyncPlan {
    std::vector<SyncAction> arrActions;
    std::string strDeletionsWithheld;          // the comparison's, when no deletion may go
    std::map<std::string, int> mapListedFiles; // the comparison's: files each folder listed
    std::string strLocalRoot; // the comparison's: where the uploads' bytes are opened from

    struct Counts {
        int nUploads = 0, nDeletes = 0, nNeedsFolder = 0;
        uint64_t nUploadBytes = 0;
    };
    // Of the selected actions; folders needing to be made always count.
    Counts Selected() const;
};

// New and changed files are uploads, selected; unknown files are uploads offered
// unselected; remote-only files are deletions, selected only with `bDelete`
// and only where the comparison proved them gone from the local side (the
// others are withheld, with the reason);
// local folders the service lacks are needs-folder actions. New files waiting for
// such a folder get no upload: it would have nowhere to go.
SyncPlan MakeSyncPlan(const FolderComparison& comparison, bool bDelete);

// Deleting more than this many files, or more than half of a folder's, is
// asked about once more before it is done.
inline constexpr int kManyDeletions = 20;
// Empty when the selected deletions need no second question, else the question (UTF-8).
std::string LargeDeletionQuestion(const SyncPlan& plan);
