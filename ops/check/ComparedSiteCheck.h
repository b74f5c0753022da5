#pragma once

#include "ops/check/SiteCheck.h"
#include "ops/sync/SyncPlan.h"

// The check of a folder that was just compared: the same local folder and
// target, and the files its listings showed count as already on the site,
// less those the plan (when given) deletes.
SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison,
                                             const SyncPlan* pPlan = nullptr);
