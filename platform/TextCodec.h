#pragma once

#include <string>

// The service's pages and forms are in GB18030 (a superset of GBK); local paths
// and the window's text are UTF-8. Conversions happen only at those borders.

// False when `utf8` is not valid UTF-8 (nothing is put in `out` then).
bool Utf8ToService(const std::string& utf8, std::string& out);
// Never fails: bytes that do not decode are shown as U+FFFD.
std::string ServiceToUtf8(const std::string& bytes);
