#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// One thing a run did or met: the window's log pane shows it, the command-line
// client prints it. Texts are UTF-8.
struct LogEntry {
    int64_t nTime = 0;     // seconds since 1970, UTC
    std::string strFolder; // the site folder's text ("Root", "images/"), or ""
    std::string strFile;   // the file's name, or ""
    std::string strWhat;   // what happened, short
    std::string strCause;  // the full cause, as the site client or the engine gave it
    bool bFailure = false;
};

// The session's log: the last kMaxEntries entries, kept in a file of the state
// folder across restarts when one is given. UI thread only.
class CMessageLog {
public:
    static constexpr size_t kMaxEntries = 10000;

    // <state folder>/Sitedock/message-log.txt
    // A site other than the first (`siteId` not empty) has a file of its own.
    static std::string DefaultPath(const std::string& siteId = {});
    // Reads what an earlier run kept; later entries are appended to it. A file
    // that cannot be read or written leaves the log in memory only, and says so in Problem().
    void Open(const std::string& path);
    const std::string& Problem() const { return m_strProblem; }

    // Fills in the time when the entry has none. The number of entries dropped
    // from the front to stay within kMaxEntries (0 or 1).
    size_t Add(LogEntry entry);
    void Clear();

    const std::deque<LogEntry>& Entries() const { return m_entries; }

    // One line of the file, and back; false for a line that is not one.
    static std::string ToLine(const LogEntry& entry);
    static bool FromLine(const std::string& line, LogEntry& entry);

private:
    void Rewrite();

    std::deque<LogEntry> m_entries;
    std::string m_strPath;
    std::string m_strProblem;
    size_t m_nLinesOnDisk = 0;
};
