#pragma once

#include "site/UploadProgressTarget.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

// How far a run is, as a whole.
struct RunProgressSnapshot {
    int64_t nBytesDone = 0, nBytesTotal = 0;
    int nPercent = 0;
    double dBytesPerSecond = 0;          // since the run began; 0 before anything moved
    std::optional<int64_t> nSecondsLeft; // unknown until something moved
};

// The bytes of a run's uploads: the worker says where each file starts and
// ends, the transport fills the upload's own target, and whoever shows the run
// reads a snapshot from any thread.
class CRunProgress {
public:
    using Clock = std::chrono::steady_clock;

    void Begin(int64_t nTotal, Clock::time_point now = Clock::now());
    // The file whose bytes `current` counts from now on.
    void FileStarted(const UploadProgressTarget& current, int64_t nSize);
    // Done or not, the file's bytes leave the run's remaining work.
    void FileEnded();

    RunProgressSnapshot Read(Clock::time_point now = Clock::now()) const;

private:
    mutable std::mutex m_lock;
    Clock::time_point m_start;
    int64_t m_nTotal = 0;
    int64_t m_nFinished = 0; // bytes of the files already ended
    int64_t m_nCurrentSize = 0;
    const UploadProgressTarget* m_pCurrent = nullptr;
};
