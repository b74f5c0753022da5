#pragma once

#include "ops/sync/RunProgress.h"

#include <wx/string.h>

// The status pane's text for a run's uploads as a whole: bytes done of the
// total, the speed and the time left.
wxString FormatRunProgress(const RunProgressSnapshot& progress);
// "9 秒", "1 分 05 秒", "2 小时 03 分".
wxString FormatSecondsLeft(int64_t nSeconds);
