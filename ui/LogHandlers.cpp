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
    m_wndMessageLog->GetModel()->Reset(static_cast<unsigned int>(m_session.Log().Entries().size()));
    if (!m_session.Log().Problem().empty())
        ShowMessage(wxString::FromUTF8(m_session.Log().Problem()), wxICON_WARNING);
}

void CMainFrame::OnLogAdded(size_t nDropped) {
    m_wndMessageLog->EntryAdded(nDropped);
}

void CMainFrame::OnLogCleared() {
    m_wndMessageLog->Cleared();
}

void CMainFrame::ShowRunSummary() {
    const RunSummary& summary = m_session.LastRunSummary();
    if (summary.nFailures > 0)
        SetStatusText(wxString::Format(Tr("完成，%zu 个失败"), summary.nFailures), kPaneRunState);
    // A refresh or a listing showed its failure already; an upload run shows
    // one box for all of its.
    if (!summary.bUploads || m_bClosing)
        return;
    if (summary.nUploadsNotDone > 0)
        ShowMessage(wxString::Format(Tr("%zu 个上传中有 %zu 个没有完成；详见消息日志。"),
                                     summary.nUploads, summary.nUploadsNotDone),
                    wxICON_WARNING);
    else if (summary.nFailures > 0)
        ShowMessage(
            wxString::Format(Tr("这次运行有 %zu 个失败；详见消息日志。"), summary.nFailures),
            wxICON_WARNING);
}
