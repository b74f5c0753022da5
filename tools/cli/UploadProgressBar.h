#pragma once

#include "site/UploadProgressTarget.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Writes to stderr for the whole program, so that an error message never lands
// in the middle of a progress line.
class CConsole {
public:
    explicit CConsole(bool bProgress) : m_bProgress(bProgress) {}
    bool ShowsProgress() const { return m_bProgress; }
    // One message line, after clearing any progress line.
    void Message(const std::string& text);
    // Redraws the progress line in place.
    void Progress(const std::string& line);
    // Leaves the progress line standing and moves below it.
    void EndProgress();

private:
    std::mutex m_lock;
    bool m_bProgress;
    bool m_bLineOpen = false;
};

// "name  [=========>          ]  45%  1.20 MB / 2.65 MB", fitted into `width` columns.
std::string FormatProgressLine(const std::string& name, int percent, int64_t sent, int64_t total,
                               int width);

// While it lives, redraws the progress of one upload every 100 ms from the numbers
// the site client stores in `target`.
class CUploadProgressBar {
public:
    CUploadProgressBar(CConsole& console, const UploadProgressTarget& target, std::string name,
                       int64_t size);
    ~CUploadProgressBar();
    CUploadProgressBar(const CUploadProgressBar&) = delete;
    CUploadProgressBar& operator=(const CUploadProgressBar&) = delete;

private:
    void Draw(bool bForce = false);

    CConsole& m_console;
    const UploadProgressTarget& m_target;
    std::string m_strName;
    int64_t m_nSize;
    std::string m_strLastLine;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::thread m_thread;
};
