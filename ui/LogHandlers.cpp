// The message log and what a run tells at its end. Handlers of the main frame,
// on the UI thread; the session keeps the log.
#include "ui/MainFrame.h"
#include "ui/Translation.h"

#include "ui/MessageLogPane.h"
#include "ui/Resources.h"

#include <wx/msgdlg.h>

namespace {

// The run state's pane of the status bar (ui/MainFrame.cpp).
constexpr int kPaneRunState = 1;

} // namespace

void CMainFrame::OpenMessageLog(const std::string& path) {
    m_session.OpenLog(path);
    m_wndMessageLog->Reload();
    if (!m_session.Log().Problem().empty())
        ShowMessage(wxString::FromUTF8(m_session.Log().Problem()), wxICON_WARNING);
}

void CMainFrame::OnLogAdded(size_t nDropped) {
    m_wndMessageLog->EntryAdded(nDropped);
}

void CMainFrame::OnLogCleared() {
    m_wndMessageLog->Cleared();
}

wxString CMainFrame::RunStateText(const RunSummary& summary) {
    // Counted from the run's one list of outcomes, as the box at its end is.
    wxString text;
    if (summary.nFailures > 0)
        text += wxString::Format(Tr("，%zu 个失败"), summary.nFailures);
    if (summary.nUnknown > 0)
        text += wxString::Format(Tr("，%zu 个结果未知"), summary.nUnknown);
    if (summary.nWithheld > 0)
        text += wxString::Format(Tr("，%zu 个删除暂缓"), summary.nWithheld);
    if (summary.nKept > 0)
        text += wxString::Format(Tr("，%zu 个本地文件保留未替换"), summary.nKept);
    return text.empty() ? Tr(kStatusDone) : Tr("完成") + text;
}

void CMainFrame::ShowRunSummary() {
    const RunSummary& summary = m_session.LastRunSummary();
    SetStatusText(RunStateText(summary), kPaneRunState);
    // A refresh or a listing showed its failure already; an upload run shows
    // one box for all of its.
    if (!summary.bUploads || m_bClosing)
        return;
    wxString text;
    if (summary.nUploadsNotDone > 0)
        text = wxString::Format(Tr("%zu 个上传中有 %zu 个没有完成；详见消息日志。"),
                                summary.nUploads, summary.nUploadsNotDone);
    else if (summary.nFailures > 0)
        text = wxString::Format(Tr("这次运行有 %zu 个失败；详见消息日志。"), summary.nFailures);
    if (summary.nWithheld > 0)
        text += (text.empty() ? "" : "\n") +
                wxString::Format(Tr("%zu 个删除因此暂缓，仍在队列中；问题解决后再执行操作。"),
                                 summary.nWithheld);
    if (!text.empty())
        ShowMessage(text, wxICON_WARNING);
}
