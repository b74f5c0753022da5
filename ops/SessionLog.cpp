// The lines of the session's log, made from what its runs did.
#include "ops/SessionLog.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"

namespace {

// The site client says "what failed：why"; the log shows the two apart.
void SplitReport(const std::string& message, LogEntry& entry) {
    static const std::string kColon = "：";
    const size_t colon = message.find(kColon);
    if (colon == std::string::npos || colon == 0) {
        entry.strWhat = message;
        return;
    }
    entry.strWhat = message.substr(0, colon);
    entry.strCause = message.substr(colon + kColon.size());
}

} // namespace

void CSessionLog::Clear() {
    m_log.Clear();
    m_events.OnLogCleared();
}

void CSessionLog::Add(LogEntry entry) {
    if (m_bCounting && entry.bFailure)
        ++m_nRunFailures;
    const size_t dropped = m_log.Add(std::move(entry));
    m_events.OnLogAdded(dropped);
}

void CSessionLog::AddFailure(const std::string& message) {
    LogEntry entry;
    entry.bFailure = true;
    SplitReport(message, entry);
    Add(std::move(entry));
}

void CSessionLog::AddUpload(const UploadItem& item, const std::string& why) {
    LogEntry entry;
    entry.strFolder = ServiceToUtf8(item.folder.Text());
    entry.strFile = item.strFileName;
    entry.strCause = why;
    switch (item.state) {
    case UploadState::Done:
        entry.strWhat = Translate("已上传");
        break;
    case UploadState::Failed:
        entry.strWhat = Translate("上传失败");
        entry.bFailure = true;
        break;
    case UploadState::Unknown:
        entry.strWhat = Translate("上传结果未知");
        break;
    case UploadState::Aborted:
        entry.strWhat = Translate("已中止");
        break;
    default:
        return;
    }
    Add(std::move(entry));
}

void CSessionLog::AddDeleted(const CRemoteFolder& folder, const std::string& name) {
    Add({0, ServiceToUtf8(folder.Text()), ServiceToUtf8(name), Translate("已删除"), "", false});
}

void CSessionLog::AddMove(const CRemoteFolder& folder, const std::string& name,
                          const std::string& target, PublishOutcome outcome,
                          const std::string& cause) {
    LogEntry entry;
    entry.strFolder = ServiceToUtf8(folder.Text());
    entry.strFile = ServiceToUtf8(name);
    const std::string to = ServiceToUtf8(target);
    switch (outcome) {
    case PublishOutcome::Done:
        entry.strWhat = TranslateWith("已移动到 %1", {to});
        break;
    case PublishOutcome::Failed:
        entry.strWhat = TranslateWith("没有移动到 %1", {to});
        entry.bFailure = true;
        break;
    case PublishOutcome::Unknown:
        entry.strWhat = TranslateWith("移动到 %1 的结果未知", {to});
        break;
    }
    entry.strCause = cause;
    Add(std::move(entry));
}
