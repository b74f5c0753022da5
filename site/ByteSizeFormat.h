#pragma once

#include <cstdint>
#include <string>

// A short byte-size text: "1023 bytes", "2.00 KB", "10.5 MB", "100 GB" (three
// significant digits, cut rather than rounded, units of 1024).
std::string FormatByteSize(uint64_t bytes);

// Whether `bytes` lies in the range of byte counts a listing's size text stands
// for. The text has three significant digits, so it is never a byte count:
// two different files can share it.
bool ListedSizeHolds(const std::string& listedSize, uint64_t bytes);

// Orders two listed size texts by the ranges of byte counts they stand for
// (<0, 0, >0). The formatter's ranges do not overlap and grow with the unit,
// then the number, so "1.00 KB" comes after "1023 bytes" and "0.97 MB" after
// "999 KB". A text that is no size comes before every size.
int CompareListedSizes(const std::string& a, const std::string& b);
