#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The byte counts a listing's size text stands for. The text has three
// significant digits ("2.00 KB" is any of 2048 to 2058 bytes), so it is a range,
// never a byte count.
struct ListedSizeRange {
    uint64_t nLow = 0, nHigh = 0; // both included
    bool Holds(uint64_t bytes) const { return bytes >= nLow && bytes <= nHigh; }
};

// The range of the size text, or nothing for a text the byte-size formatter
// never writes (a listing that showed no number, say).
std::optional<ListedSizeRange> RangeOfListedSize(const std::string& listedSize);
