// The lines of the session's log, made from what its runs did.
#include "ops/SessionLog.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"

namespace {

// The site client says "what failed：why"; the log shows the two apart.
void SplitReport(const std::string& message, LogEntry& entry) {
    // The full-width colon takes several bytes in UTF-8, so the cause starts `kColon.size()` bytes
    // further on, not one.
    static const std::string kColon = "：";
    const size_t colon = message.find(kColon);
    // The first colon splits, so a cause may hold more of them: "a：b：c" gives "a" and "b：c". A
    // message without one, or beginning with one, stays whole, which keeps `strWhat` from being
    // empty.
    if (colon == std::string::npos || colon == 0) {
        entry.strWhat = message;
        return;
    }
    entry.strWhat = message.substr(0, colon);
    entry.strCause = message.substr(colon + kColon.size());
}

} // namespace

// Empties only the lines shown: outcomes gathered since BeginRun stay, so clearing the log during
// a run doesn't change what EndRun gives.
void CSessionLog::Clear() {
    m_log.Clear();
    m_events.OnLogCleared();
}

void CSessionLog::Add(LogEntry entry) {
    // A report counts only when it is a failure, and then as Failed whatever its `outcome` says;
    // other kinds count with their own outcome, good or bad. This must read `entry` before it is
    // moved into the log below.
    if (m_bCounting && entry.kind != LogKind::Upload)
        if (entry.kind != LogKind::Report || entry.bFailure)
            m_arrRunOutcomes.push_back(entry.kind == LogKind::Report ? LogOutcome::Failed
                                                                     : entry.outcome);
    const size_t dropped = m_log.Add(std::move(entry));
    m_events.OnLogAdded(dropped);
}

void CSessionLog::AddFailure(const std::string& message) {
    LogEntry entry;
    entry.bFailure = true;
    SplitReport(message, entry);
    Add(std::move(entry));
}

namespace {

LogOutcome FromPublish(PublishOutcome outcome) {
    switch (outcome) {
    case PublishOutcome::Done:
        return LogOutcome::Done;
    case PublishOutcome::Failed:
        return LogOutcome::Failed;
    case PublishOutcome::Unknown:
        // Unknown shares the return after the switch, so a value outside the enum would also be
        // logged as unknown, not as done.
        break;
    }
    return LogOutcome::Unknown;
}

// The folder is converted from the service's bytes here, but the name must already be UTF-8: an
// upload's row holds it so, the other callers convert it first.
LogEntry Action(LogKind kind, const CRemoteFolder& folder, const std::string& utf8Name) {
    LogEntry entry;
    entry.kind = kind;
    entry.strFolder = ServiceToUtf8(folder.Text());
    entry.strFile = utf8Name;
    return entry;
}

} // namespace

void CSessionLog::AddUpload(const UploadItem& item, const std::string& why, bool bSettled) {
    LogEntry entry = Action(LogKind::Upload, item.folder, item.strFileName);
    entry.strCause = why;
    entry.bSettled = bSettled;
    switch (item.state) {
    case UploadState::Done:
        entry.outcome = LogOutcome::Done;
        break;
    case UploadState::Failed:
        entry.outcome = LogOutcome::Failed;
        // Only Failed sets the failure flag; unknown and aborted uploads are told apart by their
        // outcome alone.
        entry.bFailure = true;
        break;
    case UploadState::Unknown:
        entry.outcome = LogOutcome::Unknown;
        break;
    case UploadState::Aborted:
        entry.outcome = LogOutcome::Aborted;
        break;
    default:
        return;
    }
    Add(std::move(entry));
}

void CSessionLog::AddDeletion(const CRemoteFolder& folder, const std::string& name,
                              PublishOutcome outcome, const std::string& cause) {
    LogEntry entry = Action(LogKind::Deletion, folder, ServiceToUtf8(name));
    entry.outcome = FromPublish(outcome);
    entry.bFailure = outcome == PublishOutcome::Failed;
    entry.strCause = cause;
    Add(std::move(entry));
}

void CSessionLog::AddWithheld(const CRemoteFolder& folder, const std::string& name,
                              const char* pszWhy, const std::string& arg,
                              const std::string& words) {
    LogEntry entry = Action(LogKind::Withheld, folder, ServiceToUtf8(name));
    entry.outcome = LogOutcome::Withheld;
    // With a catalog text, `strTarget` carries its argument instead of a destination, and
    // `bCauseIsText` tells the two uses apart.
    if (pszWhy) {
        entry.strCause = pszWhy;
        entry.strTarget = arg;
        entry.bCauseIsText = true;
    } else {
        entry.strCause = words;
    }
    Add(std::move(entry));
}

void CSessionLog::AddMove(const CRemoteFolder& folder, const std::string& name,
                          const std::string& target, PublishOutcome outcome,
                          const std::string& cause) {
    const size_t slash = target.rfind('/');
    // Comparing up to and including the last slash asks for the very same folder, not one below
    // it. From folder "a/", "/a/new.txt" has the prefix "/a/" and is a rename; "/a/b/new.txt" has
    // "/a/b/" and is a move.
    const bool bRename =
        slash != std::string::npos && target.compare(0, slash + 1, folder.EntryPath("")) == 0;
    LogEntry entry = Action(bRename ? LogKind::Rename : LogKind::Move, folder, ServiceToUtf8(name));
    // A rename shows just the new name, a move the whole target path.
    entry.strTarget = ServiceToUtf8(bRename ? target.substr(slash + 1) : target);
    entry.outcome = FromPublish(outcome);
    entry.bFailure = outcome == PublishOutcome::Failed;
    entry.strCause = cause;
    Add(std::move(entry));
}

void CSessionLog::AddDownload(const std::string& localFolder, const std::string& relative,
                              LogOutcome outcome, const char* pszWhy, const std::string& arg) {
    LogEntry entry;
    entry.kind = LogKind::Download;
    entry.strFolder = localFolder;
    entry.strFile = relative;
    entry.outcome = outcome;
    entry.bFailure = outcome == LogOutcome::Failed;
    if (pszWhy) {
        entry.strCause = pszWhy;
        entry.strTarget = arg;
        entry.bCauseIsText = true;
    } else {
        // Without a catalog text `arg` is itself the cause, as when a failed file passes its
        // reason; if empty, the line has no cause.
        entry.strCause = arg;
    }
    Add(std::move(entry));
}

void CSessionLog::AddEdit(const CRemoteFolder& folder, const std::string& name, LogOutcome outcome,
                          const std::string& cause) {
    LogEntry entry = Action(LogKind::Edit, folder, ServiceToUtf8(name));
    entry.outcome = outcome;
    // An edit can fail at either end: NotOpened when reading the site's file, Failed when sending
    // it back. KeptSite and Unknown aren't flagged.
    entry.bFailure = outcome == LogOutcome::Failed || outcome == LogOutcome::NotOpened;
    entry.strCause = cause;
    Add(std::move(entry));
}
