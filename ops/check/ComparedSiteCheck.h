#pragma once

#include "ops/check/SiteCheck.h"

#include <string>

// The check of a folder that was just compared: the same local folder and
// target, and the files its listings showed count as already on the site.
SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison);

// Empty when no checked link leads to the site file `relative` (UTF-8 below
// the local folder), else what deleting it would break, in the user's
// language ("index.html 第 3 行的链接指向它…").
std::string LinksBrokenByDeleting(const SiteCheckReport& check, const std::string& relative);
