/*
 * Puts the numbers of a progress snapshot into a translated line of text, with byte counts and
 * durations shortened to readable units.
 */
#include "ui/RunProgressText.h"

#include "site/ByteSizeFormat.h"
#include "ui/Translation.h"

namespace {

wxString Bytes(int64_t n) {
    // A negative count is shown as zero; cast directly, -1 would become a huge unsigned number.
    return wxString::FromUTF8(FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(n, 0))));
}

} // namespace

wxString FormatSecondsLeft(int64_t nSeconds) {
    if (nSeconds < 60)
        return wxString::Format(Tr("%lld 秒"), static_cast<long long>(nSeconds));
    // 65 seconds give 1 minute and a padded 05.
    if (nSeconds < 3600)
        return wxString::Format(Tr("%lld 分 %02lld 秒"), static_cast<long long>(nSeconds / 60),
                                static_cast<long long>(nSeconds % 60));
    // Leftover seconds are dropped: 7384 gives 2 hours and 184 / 60 = 03 minutes.
    return wxString::Format(Tr("%lld 小时 %02lld 分"), static_cast<long long>(nSeconds / 3600),
                            static_cast<long long>(nSeconds % 3600 / 60));
}

wxString FormatRunProgress(const RunProgressSnapshot& progress) {
    wxString text = wxString::Format(Tr("%s / %s（%d%%）"), Bytes(progress.nBytesDone),
                                     Bytes(progress.nBytesTotal), progress.nPercent);
    // This test also guards the dereference of nSecondsLeft below.
    if (progress.dBytesPerSecond <= 0 || !progress.nSecondsLeft)
        return text + Tr("，剩余时间未知");
    return text + wxString::Format(Tr("，%s/秒，还需 %s"),
                                   Bytes(static_cast<int64_t>(progress.dBytesPerSecond)),
                                   FormatSecondsLeft(*progress.nSecondsLeft));
}
