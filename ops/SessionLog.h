#pragma once

#include "ops/MessageLog.h"
#include "ops/SessionEvents.h"
#include "ops/UploadQueue.h"

#include <string>

// The session's log and how its runs' news become lines of it: the only owner
// of the log and of the count of failures met by the run going on. UI thread only.
class CSessionLog {
public:
    explicit CSessionLog(ISessionEvents& events) : m_events(events) {}

    const CMessageLog& Log() const { return m_log; }
    void Open(const std::string& path) { m_log.Open(path); }
    void Clear();

    // From now on failures count for a run, until EndRun gives their number.
    void BeginRun() {
        m_bCounting = true;
        m_nRunFailures = 0;
    }
    size_t EndRun() {
        m_bCounting = false;
        return m_nRunFailures;
    }

    void Add(LogEntry entry);
    // A report of the site client or the engine, "what failed：why".
    void AddFailure(const std::string& message);
    // The end of an upload as its row shows it; nothing for a row still to do.
    void AddUpload(const UploadItem& item, const std::string& why);
    // A deletion that was sent and proven.
    void AddDeleted(const CRemoteFolder& folder, const std::string& name);
    // A move of `name` in `folder` to `target` ("/" + folder part + name, the
    // service's bytes) as its folder's listing left it: done, failed or unknown.
    void AddMove(const CRemoteFolder& folder, const std::string& name, const std::string& target,
                 PublishOutcome outcome, const std::string& cause);

private:
    ISessionEvents& m_events;
    CMessageLog m_log;
    bool m_bCounting = false;
    size_t m_nRunFailures = 0;
};
