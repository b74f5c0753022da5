#include "site/ByteSizeFormat.h"

#include <cstdio>

std::string FormatByteSize(uint64_t bytes) {
    char text[81];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
        return text;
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
    if (whole < 10)
        std::snprintf(text, sizeof text, "%llu.%02llu %s",
                      static_cast<unsigned long long>(hundredths / 100),
                      static_cast<unsigned long long>(hundredths % 100), kUnits[unit]);
    else if (whole < 100)
        std::snprintf(text, sizeof text, "%llu.%llu %s",
                      static_cast<unsigned long long>(hundredths / 100),
                      static_cast<unsigned long long>(hundredths % 100 / 10), kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(whole),
                      kUnits[unit]);
    return text;
}
