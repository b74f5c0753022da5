/*
 * Keeps a bounded log in memory and mirrors it to a text file, one entry a line. Open loads the
 * file through FromLine, Add stores an entry and appends its ToLine form, and Rewrite replaces the
 * file with what m_entries holds. Reports carry their finished text, while actions are stored as
 * kind and outcome words and get their sentence from LogWhatWords when shown. While m_strPath is
 * empty, entries stay in memory only. A failed write does not stop the log: the first problem
 * since Open is kept in m_strProblem.
 */
#include "ops/MessageLog.h"

#include "platform/FileAccess.h"
#include "platform/SiteFiles.h"
#include "platform/Translation.h"

#include <chrono>
#include <sstream>
#include <vector>

namespace {

// Fields are tab-separated: tabs, line ends and backslashes inside them are escaped.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Without this case, a text holding a backslash followed by "t" would come back as a tab.
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Undoes Escape. A backslash at the very end, or before a character Escape does not write there,
// fails the field, and FromLine then refuses the line.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

std::string CMessageLog::DefaultPath(const std::string& siteId) {
    return StateFilePath(SiteStateFileName(siteId, "message-log.txt"));
}

namespace {

// An action's line: its second field is "a", then its state in words and flags, so that
// an older program passes it over and a newer one reads it back whole.
constexpr const char* kActionMark = "a";

// Each word stands at its LogKind's number: ToLine indexes by the enum and FromWord casts the
// index back. The order must follow the enum, and a changed word makes lines written with the old
// one unreadable.
const char* const kKindWords[] = {"report", "upload",   "deletion", "move",
                                  "rename", "withheld", "download", "edit"};
// Indexed by LogOutcome in the same way: "saved", for instance, is number 10, counted from 0.
const char* const kOutcomeWords[] = {"none",     "done",    "failed",   "unknown", "aborted",
                                     "withheld", "same",    "kept",     "opened",  "notopened",
                                     "saved",    "replace", "keptsite", "declined"};

// N is taken from the array, so a longer table needs no change here. `value` is left alone when no
// word matches.
template <typename E, size_t N>
bool FromWord(const std::string& word, const char* const (&words)[N], E& value) {
    for (size_t i = 0; i < N; ++i)
        if (word == words[i]) {
            value = static_cast<E>(i);
            return true;
        }
    return false;
}

// Takes digits only; a sign, a space or an empty field is refused.
bool ParseTime(const std::string& text, int64_t& time) {
    if (text.empty())
        return false;
    time = 0;
    for (char c : text) {
        // The bound is tested before the step, so time * 10 + 9 cannot pass INT64_MAX: a number
        // with too many digits fails instead of overflowing.
        if (c < '0' || c > '9' || time > (INT64_MAX - 9) / 10)
            return false;
        time = time * 10 + (c - '0');
    }
    return true;
}

} // namespace

// Picks the sentence and its argument without translating them. A null text means that strArg is
// shown as it stands. A kind and outcome with no sentence of their own leave the inner switch by
// break and reach the last return.
LogWords LogWhatWords(const LogEntry& entry) {
    const std::string& to = entry.strTarget;
    switch (entry.kind) {
    case LogKind::Report:
        return {nullptr, entry.strWhat};
    case LogKind::Upload:
        switch (entry.outcome) {
        case LogOutcome::Done:
            // The settled wording tells the user that listing the folder confirmed the result.
            return entry.bSettled ? LogWords{TR_NOOP("已上传（列出文件夹后确认）"), {}}
                                  : LogWords{TR_NOOP("已上传"), {}};
        case LogOutcome::Failed:
            return entry.bSettled ? LogWords{TR_NOOP("没有上传（列出文件夹后确认）"), {}}
                                  : LogWords{TR_NOOP("上传失败"), {}};
        case LogOutcome::Unknown:
            return LogWords{TR_NOOP("上传结果未知"), {}};
        case LogOutcome::Aborted:
            return LogWords{TR_NOOP("已中止"), {}};
        default:
            break;
        }
        break;
    case LogKind::Deletion:
        switch (entry.outcome) {
        case LogOutcome::Done:
            return LogWords{TR_NOOP("已删除"), {}};
        case LogOutcome::Failed:
            return LogWords{TR_NOOP("没有删除"), {}};
        case LogOutcome::Unknown:
            return LogWords{TR_NOOP("删除结果未知"), {}};
        default:
            break;
        }
        break;
    case LogKind::Move:
        switch (entry.outcome) {
        case LogOutcome::Done:
            // %1 stands for the target; LogWhat hands both to TranslateWith.
            return {TR_NOOP("已移动到 %1"), to};
        case LogOutcome::Failed:
            return {TR_NOOP("没有移动到 %1"), to};
        case LogOutcome::Unknown:
            return {TR_NOOP("移动到 %1 的结果未知"), to};
        default:
            break;
        }
        break;
    case LogKind::Rename:
        switch (entry.outcome) {
        case LogOutcome::Done:
            return {TR_NOOP("已改名为 %1"), to};
        case LogOutcome::Failed:
            return {TR_NOOP("没有改名为 %1"), to};
        case LogOutcome::Unknown:
            return {TR_NOOP("改名为 %1 的结果未知"), to};
        default:
            break;
        }
        break;
    // The kind says it all here, so the outcome is not looked at.
    case LogKind::Withheld:
        return LogWords{TR_NOOP("删除暂缓，仍在队列中"), {}};
    case LogKind::Download:
        switch (entry.outcome) {
        case LogOutcome::Done:
            return LogWords{TR_NOOP("已下载"), {}};
        case LogOutcome::Same:
            return LogWords{TR_NOOP("本地文件相同，没有改动"), {}};
        case LogOutcome::Kept:
            return LogWords{TR_NOOP("没有下载：保留了本地文件"), {}};
        case LogOutcome::Failed:
            return LogWords{TR_NOOP("下载失败"), {}};
        default:
            break;
        }
        break;
    case LogKind::Edit:
        // Done, Failed and Unknown speak of uploading the edited file; the other outcomes speak of
        // opening it, saving it, or the choice the user made.
        switch (entry.outcome) {
        case LogOutcome::Opened:
            return LogWords{TR_NOOP("已打开编辑"), {}};
        case LogOutcome::NotOpened:
            return LogWords{TR_NOOP("没有打开编辑"), {}};
        case LogOutcome::Saved:
            return LogWords{TR_NOOP("编辑后已保存，内容有改动"), {}};
        case LogOutcome::Done:
            return LogWords{TR_NOOP("编辑的改动已上传"), {}};
        case LogOutcome::Failed:
            return LogWords{TR_NOOP("编辑的改动没有上传"), {}};
        case LogOutcome::Unknown:
            return LogWords{TR_NOOP("编辑的改动上传结果未知"), {}};
        case LogOutcome::Replace:
            return LogWords{TR_NOOP("网站上的文件已被改动，选择了替换它"), {}};
        case LogOutcome::KeptSite:
            return LogWords{TR_NOOP("网站上的文件已被改动，选择了不上传"), {}};
        case LogOutcome::Declined:
            return LogWords{TR_NOOP("选择了不上传这次改动"), {}};
        default:
            break;
        }
        break;
    }
    // ToLine does not store strWhat for an action, so a new outcome needs its sentence above, or
    // it shows as empty once read back.
    return {nullptr, entry.strWhat};
}

// With bCauseIsText the cause is itself a text to translate, and strTarget fills its %1. The
// pointer then leads into entry.strCause, so the entry must outlive the returned words and stay
// unchanged.
LogWords LogCauseWords(const LogEntry& entry) {
    if (entry.bCauseIsText)
        return {entry.strCause.c_str(), entry.strTarget};
    return {nullptr, entry.strCause};
}

// Translates at each call, so a stored cause can be shown in the language in use at that time.
std::string LogCause(const LogEntry& entry) {
    const LogWords words = LogCauseWords(entry);
    return words.pszText ? TranslateWith(words.pszText, {words.strArg}) : words.strArg;
}

std::string LogWhat(const LogEntry& entry) {
    const LogWords words = LogWhatWords(entry);
    return words.pszText ? TranslateWith(words.pszText, {words.strArg}) : words.strArg;
}

// Leaves off the line end, which Add and Rewrite put on. A report has 6 fields and an action 10,
// and FromLine checks for exactly these counts. Only the free texts are escaped, as the words and
// numbers hold no tab.
std::string CMessageLog::ToLine(const LogEntry& entry) {
    const std::string head = std::to_string(entry.nTime) + "\t";
    if (entry.kind == LogKind::Report)
        return head + (entry.bFailure ? "1" : "0") + "\t" + Escape(entry.strFolder) + "\t" +
               Escape(entry.strFile) + "\t" + Escape(entry.strWhat) + "\t" + Escape(entry.strCause);
    // A settled upload that went well, with a plain cause, starts with its time, then a, upload,
    // done, 1, 0. With a catalog cause the flags would be 1 | 2 = 3.
    return head + kActionMark + "\t" + kKindWords[static_cast<size_t>(entry.kind)] + "\t" +
           kOutcomeWords[static_cast<size_t>(entry.outcome)] + "\t" +
           std::to_string((entry.bSettled ? 1 : 0) | (entry.bCauseIsText ? 2 : 0)) + "\t" +
           (entry.bFailure ? "1" : "0") + "\t" + Escape(entry.strFolder) + "\t" +
           Escape(entry.strFile) + "\t" + Escape(entry.strTarget) + "\t" + Escape(entry.strCause);
}

// Reads into `parsed` and hands it over once every field is good, so `entry` is unchanged on
// false.
bool CMessageLog::FromLine(const std::string& line, LogEntry& entry) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    LogEntry parsed;
    if (fields.size() < 2 || !ParseTime(fields[0], parsed.nTime))
        return false;
    // The mark must stay different from "0" and "1", which a report has in this place.
    if (fields[1] == kActionMark) {
        // The word "report" is refused here because ToLine writes reports in the shorter form
        // only.
        if (fields.size() != 10 || !FromWord(fields[2], kKindWords, parsed.kind) ||
            parsed.kind == LogKind::Report || !FromWord(fields[3], kOutcomeWords, parsed.outcome) ||
            fields[4].size() != 1 || fields[4][0] < '0' || fields[4][0] > '3' ||
            (fields[5] != "0" && fields[5] != "1"))
            return false;
        // Flags: 1 settled, 2 the cause is a catalog text.
        parsed.bSettled = (fields[4][0] - '0') & 1;
        parsed.bCauseIsText = (fields[4][0] - '0') & 2;
        parsed.bFailure = fields[5] == "1";
        if (!Unescape(fields[6], parsed.strFolder) || !Unescape(fields[7], parsed.strFile) ||
            !Unescape(fields[8], parsed.strTarget) || !Unescape(fields[9], parsed.strCause))
            return false;
        entry = std::move(parsed);
        return true;
    }
    // A report, or any line of an older log: kept as it was written.
    if (fields.size() != 6 || (fields[1] != "0" && fields[1] != "1"))
        return false;
    parsed.bFailure = fields[1] == "1";
    if (!Unescape(fields[2], parsed.strFolder) || !Unescape(fields[3], parsed.strFile) ||
        !Unescape(fields[4], parsed.strWhat) || !Unescape(fields[5], parsed.strCause))
        return false;
    entry = std::move(parsed);
    return true;
}

// Resets all state first, so it can be called again with another path.
void CMessageLog::Open(const std::string& path) {
    m_entries.clear();
    m_strPath = path;
    m_strProblem.clear();
    m_nLinesOnDisk = 0;
    std::string error;
    const std::string folder = LocalFolderOf(path);
    if (!folder.empty() && !MakeFolderPath(folder, true, error)) {
        m_strProblem = TranslateWith("无法建立消息日志的文件夹：%1。这次的日志不会保存。", {error});
        // The empty path keeps Add and Clear away from the disk.
        m_strPath.clear();
        return;
    }
    std::string bytes;
    ReadWholeFile(path, bytes); // a log not there yet is an empty one
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines passed over count too: this is the length of the file, which decides when to cut
        // it back, not the number of entries.
        ++m_nLinesOnDisk;
        LogEntry entry;
        // A line cut by a crash, or not ours, is passed over.
        if (!FromLine(line, entry))
            continue;
        m_entries.push_back(std::move(entry));
        if (m_entries.size() > kMaxEntries)
            m_entries.pop_front();
    }
    // A last line cut short would swallow the next one appended.
    if (m_nLinesOnDisk > kMaxEntries || (!bytes.empty() && bytes.back() != '\n'))
        Rewrite();
}

// Returns how many old entries fell off the front, 0 or 1. The entry joins m_entries before
// anything is written, so a failed append leaves it in memory, and a later Rewrite can still store
// it.
size_t CMessageLog::Add(LogEntry entry) {
    // A time of 0 stands for none given and becomes the present one, in seconds.
    if (entry.nTime == 0)
        entry.nTime = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    size_t dropped = 0;
    m_entries.push_back(std::move(entry));
    if (m_entries.size() > kMaxEntries) {
        m_entries.pop_front();
        dropped = 1;
    }
    if (m_strPath.empty())
        return dropped;
    // Appended line by line; the file is cut back to the kept entries now and then.
    if (m_nLinesOnDisk >= 2 * kMaxEntries) {
        // The new entry is already in m_entries, so the rewrite stores it and an append would
        // double it. If kMaxEntries were 500, this would come at 1000 lines and cut the file to
        // 500.
        Rewrite();
        return dropped;
    }
    // The stored entry is used because the parameter was moved from above.
    if (AppendToFile(m_strPath, ToLine(m_entries.back()) + '\n'))
        ++m_nLinesOnDisk;
    else if (m_strProblem.empty())
        m_strProblem = TranslateWith("消息日志 %1 无法写入，新的日志行只留在内存里。", {m_strPath});
    return dropped;
}

void CMessageLog::Clear() {
    m_entries.clear();
    // With no entries left, the rewrite empties the file and sets the line count to 0.
    if (!m_strPath.empty())
        Rewrite();
}

// Writes the entries oldest first, the order in which Open reads them. It needs a path, which Add
// and Clear check for. The line count changes only on success, so after a failed cut-back the next
// Add tries again.
void CMessageLog::Rewrite() {
    std::string bytes;
    for (const LogEntry& entry : m_entries)
        bytes += ToLine(entry) + '\n';
    std::string error;
    if (ReplaceFileContents(m_strPath, bytes, error))
        m_nLinesOnDisk = m_entries.size();
    else if (m_strProblem.empty())
        m_strProblem = TranslateWith("消息日志 %1 无法写入：%2", {m_strPath, error});
}
