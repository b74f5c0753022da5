#pragma once

// Stands in for the window's thread in the session's tests: the worker's
// posted calls wait until the test serves them, on the test's own thread.
#include "ops/SiteSession.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CServedUiThread : public ISessionEvents {
public:
    void PostToUiThread(std::function<void()> task) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_one();
    }

    // Serves posted calls until `done` holds or the time is up; returns `done()`.
    bool ServeUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto due = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= due)
                return done();
            // Short waits: `done` may also turn on without a call posted.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_posted.wait_for(lock, std::chrono::milliseconds(5),
                                   [this] { return !m_tasks.empty(); }))
                continue;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};
