#pragma once

#include "ops/UploadQueue.h"

#include <string>
#include <vector>

// The queue and the marks as they are kept between sessions.
struct KeptQueue {
    std::vector<UploadItem> arrUploads;
    // The rows the marks are on; kept only while any is marked.
    std::optional<RemoteListing> listing;
    std::vector<PlannedDeletion> arrPlannedDeletions;
};

// Where the window keeps them: beside the upload record.
// Each site but the first has a file of its own.
std::string DefaultKeptQueuePath(const std::string& siteId = {});

// A text of lines of tab-separated fields, each byte-exact: paths keep the file
// system's bytes and names the service's.
std::string WriteKeptQueue(const KeptQueue& queue);
// False for a text this did not write whole. A row that was sending comes back waiting.
bool ReadKeptQueue(const std::string& text, KeptQueue& queue);
