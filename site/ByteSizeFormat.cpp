#include "site/ByteSizeFormat.h"

namespace {

// Decimal digits written by hand: a listing formats one size per row, and the
// formatted-output machinery of snprintf was a third of the parser's time.
char* PutNumber(char* out, uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

char* PutText(char* out, const char* text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

} // namespace

std::string FormatByteSize(uint64_t bytes) {
    char text[48];
    char* end;
    if (bytes < 1024) {
        end = PutText(PutNumber(text, bytes), " bytes");
        return std::string(text, end);
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Hundredths of the unit, in integers, so that the text is cut and never rounded up.
    unsigned unit = 0;
    uint64_t whole = bytes >> 10;
    uint64_t rest = bytes & 1023;
    while (whole >= 1000 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        rest = whole & 1023;
        whole >>= 10;
        ++unit;
    }
    uint64_t hundredths = whole * 100 + rest * 100 / 1024;
    end = PutNumber(text, whole < 100 ? hundredths / 100 : whole);
    if (whole < 100) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + hundredths % 100 / 10);
        if (whole < 10)
            *end++ = static_cast<char>('0' + hundredths % 10);
    }
    *end++ = ' ';
    end = PutText(end, kUnits[unit]);
    return std::string(text, end);
}

bool ListedSizeHolds(const std::string& listedSize, uint64_t bytes) {
    // The listing's cell is this formatter's text of the byte count the page gave.
    return !listedSize.empty() && FormatByteSize(bytes) == listedSize;
}

namespace {

// The unit's place and the number in hundredths: what orders the ranges.
bool ListedSizeKey(const std::string& text, unsigned& unit, uint64_t& hundredths) {
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    const size_t space = text.find(' ');
    if (space == std::string::npos || space == 0 || space > 8)
        return false;
    uint64_t whole = 0, fraction = 0;
    int nFractionDigits = 0;
    bool bPoint = false;
    for (size_t i = 0; i < space; ++i) {
        const char c = text[i];
        if (c == '.' && !bPoint && i > 0) {
            bPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (bPoint) {
                if (++nFractionDigits > 2)
                    return false;
                fraction = fraction * 10 + static_cast<uint64_t>(c - '0');
            } else {
                whole = whole * 10 + static_cast<uint64_t>(c - '0');
            }
        } else {
            return false;
        }
    }
    if (nFractionDigits == 1)
        fraction *= 10;
    const std::string unitText = text.substr(space + 1);
    for (unsigned i = 0; i < sizeof kUnits / sizeof kUnits[0]; ++i)
        if (unitText == kUnits[i]) {
            unit = i;
            hundredths = whole * 100 + fraction;
            return true;
        }
    return false;
}

} // namespace

int CompareListedSizes(const std::string& a, const std::string& b) {
    unsigned unitA = 0, unitB = 0;
    uint64_t valueA = 0, valueB = 0;
    const bool bSizeA = ListedSizeKey(a, unitA, valueA);
    const bool bSizeB = ListedSizeKey(b, unitB, valueB);
    if (bSizeA != bSizeB)
        return bSizeA ? 1 : -1;
    if (!bSizeA)
        return a.compare(b);
    if (unitA != unitB)
        return unitA < unitB ? -1 : 1;
    return valueA < valueB ? -1 : valueA > valueB ? 1 : 0;
}
