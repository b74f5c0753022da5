#pragma once

#include <string>
#include <vector>

// Where the local list sends files to be queued for upload (the main frame):
// one call per user action, with one choice of remote folder for all of them.
class IQueueFileSink {
public:
    virtual ~IQueueFileSink() = default;
    virtual void QueueFiles(const std::vector<std::string>& localPaths) = 0;
};
