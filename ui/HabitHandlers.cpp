// The keys and commands users of a transfer client reach for: Unmark, Delete
// again on a marked row, Execute on F6 and Ctrl+E, Abort on Escape.
#include "ui/MainFrame.h"
#include "ui/Translation.h"

#include "ui/MessageLogPane.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/UploadBar.h"
#include "ui/UploadQueueView.h"

#include <wx/menu.h>

void CMainFrame::CreateHabits() {
    if (wxMenuBar* pBar = GetMenuBar()) {
        wxMenu* pOperations = pBar->GetMenu(1);
        // Beside the two marks it takes off.
        size_t nPosition = 0;
        pOperations->FindChildItem(ID_MOVE_RENAME, &nPosition);
        pOperations->Insert(nPosition + 1, ID_UNMARK, Tr("取消标记"),
                            Tr("取消选中项目的删除、移动或重命名标记"));
        if (wxMenuItem* pExecute = pOperations->FindItem(ID_EXECUTE_OPS))
            pExecute->SetItemLabel(pExecute->GetItemLabel() + "\tF6");
    }
    Bind(wxEVT_MENU, &CMainFrame::OnUnmark, this, ID_UNMARK);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUnmark, this, ID_UNMARK);
    // Floating bars are windows of their own: the keys are caught on each.
    for (wxWindow* pWindow :
         {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_wndUploadBar),
          static_cast<wxWindow*>(m_wndView), static_cast<wxWindow*>(m_wndShellTreeBar),
          static_cast<wxWindow*>(m_wndMessageLog)})
        if (pWindow)
            pWindow->Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnHabitKey, this);
}

void CMainFrame::OnHabitKey(wxKeyEvent& event) {
    const int nKey = event.GetKeyCode();
    if (nKey == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE && IsBusy()) {
        wxCommandEvent command(wxEVT_MENU, ID_ABORT_OP);
        OnAbortOp(command);
        return;
    }
    if ((nKey == 'E' || nKey == 'e') && event.GetModifiers() == wxMOD_CONTROL) {
        // Through the command, so the guards bound on it are asked too.
        wxCommandEvent command(wxEVT_MENU, ID_EXECUTE_OPS);
        command.SetEventObject(this);
        if (!IsBusy())
            ProcessWindowEvent(command);
        return;
    }
    event.Skip();
}

void CMainFrame::OnUpdateUnmark(wxUpdateUIEvent& event) {
    bool bMarked = false;
    const auto& rows = m_session.Listing().rows;
    for (int nRow : m_wndUploadBar->GetSelectedRows())
        if (nRow < static_cast<int>(rows.size()) &&
            rows[static_cast<size_t>(nRow)].operation.kind != PendingOperation::Kind::None)
            bMarked = true;
    event.Enable(!IsBusy() && bMarked);
}
