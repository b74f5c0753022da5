/*
 * Turns a folder comparison into a plan of uploads and deletions, each with a preset selection,
 * then counts and checks what is selected. MakeSyncPlan copies the listed file counts along with
 * the actions, so LargeDeletionQuestion can judge a plan without the comparison. Selected and
 * LargeDeletionQuestion read the selection flags as they stand at the call, so a result no longer
 * holds once a flag changes.
 */
#include "ops/sync/SyncPlan.h"

#include "ops/sync/ContentHash.h"
#include "ops/sync/RunProgress.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <map>

SyncPlan::Counts SyncPlan::Selected() const {
    Counts counts;
    for (const SyncAction& action : arrActions) {
        // Counted whether selected or not, since MakeSyncPlan adds these actions unselected.
        if (action.kind == SyncActionKind::NeedsFolder) {
            ++counts.nNeedsFolder;
        } else if (action.bSelected && action.kind == SyncActionKind::Upload) {
            ++counts.nUploads;
            counts.nUploadBytes += action.item.nSize;
        } else if (action.bSelected && action.CanBeSelected()) {
            ++counts.nDeletes;
        }
    }
    return counts;
}

SyncPlan MakeSyncPlan(const FolderComparison& comparison, bool bDelete) {
    SyncPlan plan;
    plan.strDeletionsWithheld = comparison.strDeletionsWithheld;
    plan.mapListedFiles = comparison.mapListedFiles;
    plan.strLocalRoot = comparison.strLocalRoot;
    for (const CompareItem& item : comparison.arrItems) {
        switch (item.kind) {
        case CompareKind::New:
            // A new file that waits for its folder gets no action of its own here.
            if (!item.bWaitsForFolder)
                plan.arrActions.push_back({SyncActionKind::Upload, true, item, {}});
            break;
        case CompareKind::Changed:
            plan.arrActions.push_back({SyncActionKind::Upload, true, item, {}});
            break;
        case CompareKind::Unknown:
            // Offered but not preselected, as the comparison could not tell whether the file
            // differs.
            plan.arrActions.push_back({SyncActionKind::Upload, false, item, {}});
            break;
        case CompareKind::RemoteOnly: {
            SyncAction action{SyncActionKind::Delete, false, item, {}};
            // The first reason that applies wins: one that withholds all deletions, then the
            // item's own detail, then a general text. Empty means the deletion may go ahead.
            action.strWithheld =
                !comparison.strDeletionsWithheld.empty() ? comparison.strDeletionsWithheld
                : item.bDeletable                        ? std::string()
                : item.strDetail.empty() ? std::string(Translate("不能确定文件已不在本地"))
                                         : item.strDetail;
            action.bSelected = bDelete && action.strWithheld.empty();
            plan.arrActions.push_back(std::move(action));
            break;
        }
        case CompareKind::NeedsFolder:
            plan.arrActions.push_back({SyncActionKind::NeedsFolder, false, item, {}});
            break;
        case CompareKind::Same:
        case CompareKind::Error:
            break;
        }
    }
    return plan;
}

// Returns an empty string when nothing needs asking. The total is tested first, and exactly
// kManyDeletions does not trigger it; after that the first folder in map order to lose over half
// its files supplies the question.
std::string LargeDeletionQuestion(const SyncPlan& plan) {
    int nDeletes = 0;
    std::map<std::string, int> byFolder;
    for (const SyncAction& action : plan.arrActions)
        if (action.kind == SyncActionKind::Delete && action.bSelected && action.CanBeSelected()) {
            ++nDeletes;
            ++byFolder[action.item.strFolder];
        }
    if (nDeletes > kManyDeletions)
        return TranslatePlural("将删除网站上的 %1 个文件。确定要删除这么多文件吗？",
                               "将删除网站上的 %1 个文件。确定要删除这么多文件吗？",
                               static_cast<unsigned long>(nDeletes), {std::to_string(nDeletes)});
    for (const auto& [folder, n] : byFolder) {
        auto listed = plan.mapListedFiles.find(folder);
        // A folder without a listed count is taken as 0, so even one deletion there asks.
        const int nListed = listed == plan.mapListedFiles.end() ? 0 : listed->second;
        // Doubling avoids integer division: 2 of 4 files gives 4 > 4 and passes, 3 of 4 gives 6 >
        // 4 and asks.
        if (2 * n > nListed)
            return TranslatePlural(
                "将删除网站上文件夹 %1 的 %2 个文件（它共有 %3 个），超过一半。确定要删除吗？",
                "将删除网站上文件夹 %1 的 %2 个文件（它共有 %3 个），超过一半。确定要删除吗？",
                static_cast<unsigned long>(n),
                {ServiceToUtf8(folder), std::to_string(n), std::to_string(nListed)});
    }
    return {};
}
