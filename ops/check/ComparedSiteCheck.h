#pragma once

#include "ops/check/SiteCheck.h"

// The check of a folder that was just compared: the same local folder and
// target, and the files its listings showed count as already on the site.
SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison);
