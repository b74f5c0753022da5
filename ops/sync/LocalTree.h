#pragma once

#include "platform/LocalTreeReader.h"

#include <cstdint>
#include <string>

// Size and modification time of one file as the local tree takes them.
bool StatLocalFile(const std::string& path, uint64_t& size, int64_t& modifiedNs,
                   int64_t* changedNs = nullptr);
