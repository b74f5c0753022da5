#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// What a log line is about. Report is a text the site client or the engine
// gave ("what failed"), kept as written, as are the lines of older logs.
// Edit: a step of editing a site file in a local copy (Opened, NotOpened,
// Saved, the upload's Done, Failed or Unknown, Replace or KeptSite when the
// site's copy had changed, Declined when the user did not upload a save).
enum class LogKind { Report, Upload, Deletion, Move, Rename, Withheld, Download, Edit };
// What became of the action; Settled: a later listing decided an upload whose
// outcome had been unknown (the outcome it came to is Done or Failed).
// Same and Kept are a download's: the local file already held those bytes, or
// it differs and was kept as it was.
enum class LogOutcome {
    None,
    Done,
    Failed,
    Unknown,
    Aborted,
    Withheld,
    Same,
    Kept,
    Opened,
    NotOpened,
    Saved,
    Replace,
    KeptSite,
    Declined
};

// One thing a run did or met: the window's log pane shows it, the command-line
// client prints it. An action is kept as its state, and its words are made in
// the language shown (LogWhat). Texts are UTF-8.
struct LogEntry {
    int64_t nTime = 0; // seconds since 1970, UTC
    // The site folder's text ("Root", "images/"); a download's local folder; or "".
    std::string strFolder;
    std::string strFile;  // the file's name (a download's path below its folder), or ""
    std::string strWhat;  // Report: what happened, short, as written
    std::string strCause; // the full cause, as the site client or the engine gave it
    bool bFailure = false;
    LogKind kind = LogKind::Report;
    LogOutcome outcome = LogOutcome::None;
    std::string strTarget; // Move, Rename: the new path from the site's root
    bool bSettled = false; // Upload: settled by a listing after the run that sent it
    // Withheld: strCause is a catalog text, %1 standing for strTarget, worded when shown.
    bool bCauseIsText = false;
};

// The "what happened" cell of an entry: a catalog text (null for a report,
// kept as written) with %1 standing for strArg.
struct LogWords {
    const char* pszText;
    std::string strArg;
};
LogWords LogWhatWords(const LogEntry& entry);
// The same in the language Translate gives now.
std::string LogWhat(const LogEntry& entry);
// The "cause" cell the same way: a catalog text or the words as given.
LogWords LogCauseWords(const LogEntry& entry);
std::string LogCause(const LogEntry& entry);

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
