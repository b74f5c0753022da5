/*
 * Hands the query straight to StatRegularFile and returns its answer unchanged.
 */
#include "ops/sync/LocalTree.h"

#include "platform/FileAccess.h"

bool StatLocalFile(const std::string& path, uint64_t& size, int64_t& modifiedNs,
                   int64_t* changedNs) {
    return StatRegularFile(path, size, modifiedNs, changedNs);
}
