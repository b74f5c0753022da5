#include "ops/sync/SyncPlan.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/LocalTree.h"
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <map>

SyncPlan::Counts SyncPlan::Selected() const {
    Counts counts;
    for (const SyncAction& action : arrActions) {
        if (action.kind == SyncActionKind::NeedsFolder) {
            ++counts.nNeedsFolder;
        } else if (action.bSelected && action.kind == SyncActionKind::Upload) {
            ++counts.nUploads;
            counts.nUploadBytes += action.item.nSize;
        } else if (action.bSelected) {
            ++counts.nDeletes;
        }
    }
    return counts;
}

SyncPlan MakeSyncPlan(const FolderComparison& comparison, bool bDelete) {
    SyncPlan plan;
    for (const CompareItem& item : comparison.arrItems) {
        switch (item.kind) {
        case CompareKind::New:
            if (!item.bWaitsForFolder)
                plan.arrActions.push_back({SyncActionKind::Upload, true, item});
            break;
        case CompareKind::Changed:
            plan.arrActions.push_back({SyncActionKind::Upload, true, item});
            break;
        case CompareKind::Unknown:
            plan.arrActions.push_back({SyncActionKind::Upload, false, item});
            break;
        case CompareKind::RemoteOnly:
            plan.arrActions.push_back({SyncActionKind::Delete, bDelete, item});
            break;
        case CompareKind::NeedsFolder:
            plan.arrActions.push_back({SyncActionKind::NeedsFolder, false, item});
            break;
        case CompareKind::Same:
        case CompareKind::Error:
            break;
        }
    }
    return plan;
}
