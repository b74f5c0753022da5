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

std::string CMessageLog::ToLine(const LogEntry& entry) {
    return std::to_string(entry.nTime) + "\t" + (entry.bFailure ? "1" : "0") + "\t" +
           Escape(entry.strFolder) + "\t" + Escape(entry.strFile) + "\t" + Escape(entry.strWhat) +
           "\t" + Escape(entry.strCause);
}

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
    if (fields.size() != 6 || fields[0].empty() || (fields[1] != "0" && fields[1] != "1"))
        return false;
    int64_t time = 0;
    for (char c : fields[0]) {
        if (c < '0' || c > '9' || time > (INT64_MAX - 9) / 10)
            return false;
        time = time * 10 + (c - '0');
    }
    LogEntry parsed;
    parsed.nTime = time;
    parsed.bFailure = fields[1] == "1";
    if (!Unescape(fields[2], parsed.strFolder) || !Unescape(fields[3], parsed.strFile) ||
        !Unescape(fields[4], parsed.strWhat) || !Unescape(fields[5], parsed.strCause))
        return false;
    entry = std::move(parsed);
    return true;
}

void CMessageLog::Open(const std::string& path) {
    m_entries.clear();
    m_strPath = path;
    m_strProblem.clear();
    m_nLinesOnDisk = 0;
    std::string error;
    const std::string folder = LocalFolderOf(path);
    if (!folder.empty() && !MakeFolderPath(folder, true, error)) {
        m_strProblem = TranslateWith("无法建立消息日志的文件夹：%1。这次的日志不会保存。", {error});
        m_strPath.clear();
        return;
    }
    std::string bytes;
    ReadWholeFile(path, bytes); // a log not there yet is an empty one
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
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

size_t CMessageLog::Add(LogEntry entry) {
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
        Rewrite();
        return dropped;
    }
    if (AppendToFile(m_strPath, ToLine(m_entries.back()) + '\n'))
        ++m_nLinesOnDisk;
    else if (m_strProblem.empty())
        m_strProblem = TranslateWith("消息日志 %1 无法写入，新的日志行只留在内存里。", {m_strPath});
    return dropped;
}

void CMessageLog::Clear() {
    m_entries.clear();
    if (!m_strPath.empty())
        Rewrite();
}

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
