#pragma once

#include <cstdint>
#include <string>

// A short byte-size text: "1023 bytes", "2.00 KB", "10.5 MB", "100 GB" (three
// significant digits, cut rather than rounded, units of 1024).
std::string FormatByteSize(uint64_t bytes);
