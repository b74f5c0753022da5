#pragma once

#include <atomic>
#include <cstdint>

// Progress of the upload in hand. The worker sets nRow before an upload, the
// upload sets nTotal and the callback the rest; whoever shows progress reads
// nRow, nPercent and nBytesSent from its own thread, so those are atomics.
struct UploadProgressTarget {
    std::atomic<int> nRow{-1};
    int64_t nTotal = 0;
    std::atomic<int> nPercent{0};
    std::atomic<int64_t> nBytesSent{0};
};
