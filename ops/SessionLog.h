#pragma once

#include "ops/MessageLog.h"
#include "ops/SessionEvents.h"
#include "ops/UploadQueue.h"

#include <string>
#include <vector>

// The session's log and how its runs' news become lines of it: the only owner
// of the log and of the count of failures met by the run going on. UI thread only.
class CSessionLog {
public:
    explicit CSessionLog(ISessionEvents& events) : m_events(events) {}

    const CMessageLog& Log() const { return m_log; }
    void Open(const std::string& path) { m_log.Open(path); }
    void Clear();

    // From now on the outcomes of the run's deletions, moves and failures are
    // gathered, until EndRun gives them (an upload's is its row's, at the end).
    void BeginRun() {
        m_bCounting = true;
        m_arrRunOutcomes.clear();
    }
    std::vector<LogOutcome> EndRun() {
        m_bCounting = false;
        return std::move(m_arrRunOutcomes);
    }

    void Add(LogEntry entry);
    // A report of the site client or the engine, "what failed：why".
    void AddFailure(const std::string& message);
    // The end of an upload as its row shows it; nothing for a row still to do.
    // `bSettled`: a listing after its run decided one whose outcome was unknown.
    void AddUpload(const UploadItem& item, const std::string& why, bool bSettled = false);
    // A deletion that was sent, as its folder's listing left it.
    void AddDeletion(const CRemoteFolder& folder, const std::string& name, PublishOutcome outcome,
                     const std::string& cause);
    // A planned deletion held back by the run's error, still queued: why, as a
    // catalog text with its argument (kept so, to be worded when shown), or
    // as words when `pszWhy` is null.
    void AddWithheld(const CRemoteFolder& folder, const std::string& name, const char* pszWhy,
                     const std::string& arg, const std::string& words);
    // A move of `name` in `folder` to `target` ("/" + folder part + name, the
    // service's bytes) as its folder's listing left it: done, failed or unknown.
    // One within its folder is a rename.
    void AddMove(const CRemoteFolder& folder, const std::string& name, const std::string& target,
                 PublishOutcome outcome, const std::string& cause);

    // A file a download reached, `relative` below `localFolder` (both UTF-8):
    // saved (Done), Same, Kept or Failed. The cause a catalog text with %1
    // standing for `arg`, or words when `pszWhy` is null.
    void AddDownload(const std::string& localFolder, const std::string& relative,
                     LogOutcome outcome, const char* pszWhy, const std::string& arg);

    // A step of editing `name` (the service's bytes) of `folder`; `cause` in words.
    void AddEdit(const CRemoteFolder& folder, const std::string& name, LogOutcome outcome,
                 const std::string& cause);

private:
    ISessionEvents& m_events;
    CMessageLog m_log;
    bool m_bCounting = false;
    std::vector<LogOutcome> m_arrRunOutcomes;
};
