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
