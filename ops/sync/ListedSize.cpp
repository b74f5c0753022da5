#include "ops/sync/ListedSize.h"

#include "site/ByteSizeFormat.h"

#include <algorithm>
#include <limits>

namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};

} // namespace

std::optional<ListedSizeRange> RangeOfListedSize(const std::string& listedSize) {
    // The digits, with the count of those after the point, then one blank and the unit.
    uint64_t digits = 0;
    int nDigits = 0, nDecimals = -1;
    size_t at = 0;
    for (; at < listedSize.size() && nDigits <= 4; ++at) {
        const char c = listedSize[at];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + uint64_t(c - '0');
            ++nDigits;
            if (nDecimals >= 0)
                ++nDecimals;
        } else if (c == '.' && nDecimals < 0 && nDigits > 0) {
            nDecimals = 0;
        } else {
            break;
        }
    }
    if (nDigits == 0 || nDigits > 4 || nDecimals == 0 || at >= listedSize.size() ||
        listedSize[at] != ' ')
        return std::nullopt;
    const std::string unit = listedSize.substr(at + 1);

    ListedSizeRange range;
    if (unit == "bytes") {
        if (nDecimals > 0)
            return std::nullopt;
        range = {digits, digits};
    } else {
        int power = -1;
        for (int i = 0; i < int(sizeof kUnits / sizeof kUnits[0]); ++i)
            if (unit == kUnits[i])
                power = i + 1;
        if (power < 0)
            return std::nullopt;
        // The formatter shows m * 10^d / 1024 cut to an integer, where m is the
        // count of the next smaller units; so m lies in [ceil(D*1024/10^d),
        // ceil((D+1)*1024/10^d) - 1].
        const uint64_t scale = nDecimals == 2 ? 100 : nDecimals == 1 ? 10 : 1;
        // Past KB the formatter moves up a unit only at 1000 of the smaller one.
        const uint64_t mLow =
            std::max<uint64_t>((digits * 1024 + scale - 1) / scale, power == 1 ? 1024 : 1000);
        const uint64_t mEnd = ((digits + 1) * 1024 + scale - 1) / scale;
        const uint64_t smaller = uint64_t(1) << (10 * (power - 1));
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        if (mLow > kMax / smaller)
            return std::nullopt;
        const uint64_t low = mLow * smaller;
        const uint64_t high = mEnd > kMax / smaller ? kMax : mEnd * smaller - 1;
        range = {low, high};
    }
    // A text such as "1000 KB" or "2.0 KB" names no size: the formatter would have
    // written its bounds otherwise.
    if (FormatByteSize(range.nLow) != listedSize || FormatByteSize(range.nHigh) != listedSize)
        return std::nullopt;
    return range;
}
