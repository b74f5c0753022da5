/*
 * Turns byte counts into a run's percentage, speed and time left. Begin zeroes the totals,
 * FileStarted and FileEnded bracket each file, and Read adds the current file's live count to what
 * has ended, all under one mutex. The target is held by pointer, so it must stay alive until
 * FileEnded.
 */
#include "ops/sync/RunProgress.h"

#include <algorithm>
#include <cmath>

void CRunProgress::Begin(int64_t nTotal) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nTotal = nTotal;
    m_nFinished = 0;
    m_nCurrentSize = 0;
    m_pCurrent = nullptr;
    m_measured = {};
    m_nMeasured = 0;
}

void CRunProgress::FileStarted(const UploadProgressTarget& current, int64_t nSize,
                               Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pCurrent = &current;
    m_nCurrentSize = nSize;
    m_fileStart = now;
}

void CRunProgress::FileEnded(bool bWent, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (bWent && m_pCurrent) {
        m_nMeasured += std::clamp<int64_t>(m_pCurrent->nBytesSent.load(), 0, m_nCurrentSize);
        m_measured += now - m_fileStart;
    }
    // The full size is added even for a cut upload, so the percentage can still reach 100. A call
    // with no file started adds 0.
    m_nFinished += m_nCurrentSize;
    m_nCurrentSize = 0;
    m_pCurrent = nullptr;
}

RunProgressSnapshot CRunProgress::Read(Clock::time_point now) const {
    std::lock_guard<std::mutex> lock(m_lock);
    RunProgressSnapshot snapshot;
    snapshot.nBytesTotal = m_nTotal;
    // The body carries the form around the file, so its count may pass the file's size.
    const int64_t current =
        m_pCurrent ? std::clamp<int64_t>(m_pCurrent->nBytesSent.load(), 0, m_nCurrentSize) : 0;
    snapshot.nBytesDone = std::min(m_nFinished + current, m_nTotal);
    // Truncated: 999 of 1000 bytes shows 99. An empty run shows 100 and avoids dividing by zero.
    snapshot.nPercent =
        m_nTotal > 0 ? int(double(snapshot.nBytesDone) * 100 / double(m_nTotal)) : 100;
    const double seconds = std::chrono::duration<double>(
                               m_measured + (m_pCurrent ? now - m_fileStart : Clock::duration{}))
                               .count();
    const int64_t measured = m_nMeasured + current;
    if (seconds > 0 && measured > 0) {
        snapshot.dBytesPerSecond = double(measured) / seconds;
        // Rounded up: 600 bytes left at 250 per second is 2.4, shown as 3.
        snapshot.nSecondsLeft =
            int64_t(std::ceil(double(m_nTotal - snapshot.nBytesDone) / snapshot.dBytesPerSecond));
    }
    return snapshot;
}
