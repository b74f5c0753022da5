#pragma once

#include <atomic>
#include <cstdint>

// Progress of the upload in hand. The worker fills nRow and nTotal before an
// upload and the callback stores the rest; whoever shows progress reads them
// from its own thread, so the live values are atomics.
struct UploadProgressTarget {
    int nRow = -1;
    int64_t nTotal = 0;
    std::atomic<int> nPercent{0};
    std::atomic<int64_t> nBytesSent{0};
};
