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
