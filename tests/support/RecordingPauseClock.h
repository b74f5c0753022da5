#pragma once

#include "net/PauseClock.h"

#include <mutex>
#include <vector>

// Records the pauses asked for and returns at once, so tests see the waits
// without spending them.
class CRecordingPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, sockapi::Handle /*wakeFd*/) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses.push_back(duration);
        return true;
    }
    std::vector<std::chrono::milliseconds> Pauses() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_pauses;
};
