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
    // Over the files that went out and the time spent sending them; 0 before anything moved.
    double dBytesPerSecond = 0;
    std::optional<int64_t> nSecondsLeft; // unknown until something moved
};

// The bytes of a run's uploads: the worker says where each file starts and
// ends, the transport fills the upload's own target, and whoever shows the run
// reads a snapshot from any thread.
class CRunProgress {
public:
    using Clock = std::chrono::steady_clock;

    void Begin(int64_t nTotal);
    // The file whose bytes `current` counts from now on.
    void FileStarted(const UploadProgressTarget& current, int64_t nSize,
                     Clock::time_point now = Clock::now());
    // Done or not, the file's bytes leave the run's remaining work. One that
    // did not go out (`bWent` false: refused, cut, timed out) leaves the speed
    // too, or a run of failures would show a speed near nothing and days left.
    void FileEnded(bool bWent = true, Clock::time_point now = Clock::now());

    RunProgressSnapshot Read(Clock::time_point now = Clock::now()) const;

private:
    mutable std::mutex m_lock;
    Clock::time_point m_fileStart;
    Clock::duration m_measured{}; // time spent sending the files that went
    int64_t m_nMeasured = 0;      // bytes of the files that went
    int64_t m_nTotal = 0;
    int64_t m_nFinished = 0; // bytes of the files already ended
    int64_t m_nCurrentSize = 0;
    const UploadProgressTarget* m_pCurrent = nullptr;
};
