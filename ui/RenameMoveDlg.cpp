/*
 * Asks for a target folder and a new name, and keeps the dialog open when the listed folder
 * already has such a name. The caller fills the public fields before ShowModal; wxWidgets then
 * calls TransferDataToWindow on opening and TransferDataFromWindow on OK. After OK, m_nFolder and
 * m_strNewName hold the answer.
 */
#include "ui/RenameMoveDlg.h"
#include "ui/Translation.h"

#include "ops/sync/Publisher.h"
#include "platform/TextCodec.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CRenameMoveDlg::CRenameMoveDlg(wxWindow* pParent) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("重命名并移动"));
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    const int nSmallGap = ConvertDialogToPixels(wxSize(3, 3)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(new wxStaticText(this, wxID_ANY, Tr("请选择要移动的目标文件夹:")), 0,
              wxLEFT | wxRIGHT | wxTOP, nGap);
    m_wndFolder = new wxChoice(this, IDC_FOLDER);
    pTop->Add(m_wndFolder, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, nSmallGap + nGap / 2);
    pTop->Add(new wxStaticText(this, wxID_ANY, Tr("请输入新的文件名:")), 0,
              wxLEFT | wxRIGHT | wxTOP, nGap);
    m_wndNewName = new wxTextCtrl(this, IDC_NEW_NAME);
    pTop->Add(m_wndNewName, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, nSmallGap + nGap / 2);
    // Created hidden, and a sizer gives hidden items no room, so the dialog opens without a gap
    // where the reason may appear later.
    m_wndProblem = new wxStaticText(this, wxID_ANY, wxString());
    m_wndProblem->Hide();
    pTop->Add(m_wndProblem, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, nGap);
    auto* pOk = new wxButton(this, wxID_OK, Tr("确定"));
    pOk->SetDefault();
    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    pButtons->Add(pOk);
    pButtons->Add(new wxButton(this, wxID_CANCEL, Tr("取消")), 0, wxLEFT, nGap);
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxALL, nGap);
    FinishLayout(pTop, wxSize(132, 94));
}

// The box is filled in the order of m_arrFolders, because its selection index is used directly as
// m_nFolder. An index outside the list leaves nothing selected.
bool CRenameMoveDlg::TransferDataToWindow() {
    m_wndFolder->Clear();
    for (const std::string& strFolder : m_arrFolders)
        m_wndFolder->Append(wxString::FromUTF8(ServiceToUtf8(strFolder)));
    if (m_nFolder >= 0 && m_nFolder < static_cast<int>(m_arrFolders.size()))
        m_wndFolder->SetSelection(m_nFolder);
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    m_wndNewName->ChangeValue(wxString::FromUTF8(m_strNewName));
    // Several entries keep their own names: only the folder can change.
    m_wndNewName->Enable(m_arrSelection.size() <= 1);
    return true;
}

// The fields take over the controls' contents before the check, so they change even when OK is
// refused. Returning false is what keeps the dialog open.
bool CRenameMoveDlg::TransferDataFromWindow() {
    m_nFolder = m_wndFolder->GetSelection();
    m_strNewName = m_wndNewName->GetValue().utf8_string();
    if (m_nFolder < 0 || m_nFolder >= static_cast<int>(m_arrFolders.size()) ||
        m_arrFolders[static_cast<size_t>(m_nFolder)] != m_strListedFolder)
        return true; // another folder's names are known only to its own listing
    // The names to check are the entries' own, unless a single entry gets a new one. Three
    // selected entries have their three names looked up; one renamed to "b.txt" has only "b.txt"
    // looked up. Entries that keep their names are therefore refused in the folder they are
    // already in.
    std::vector<std::string> names = m_arrSelectedNames;
    std::string newName;
    if (m_arrSelection.size() <= 1 && !m_strNewName.empty() && Utf8ToService(m_strNewName, newName))
        names = {newName};
    for (const std::string& name : names) {
        if (const RemoteEntry* pTaken = FindListedEntry(m_arrListed, name)) {
            // Sent, the service would refuse it or put one file over another.
            // SetLabelText: a '&' of a name is no mnemonic.
            m_wndProblem->SetLabelText(
                TrWith("名称已被占用：文件夹 %1 中已有 %2。请换一个名称或文件夹。",
                       {wxString::FromUTF8(ServiceToUtf8(m_strListedFolder)),
                        wxString::FromUTF8(ServiceToUtf8(pTaken->strName))}));
            m_wndProblem->Show();
            // The reason has just become visible and may be long: Layout gives it room, and Fit
            // then resizes the window, which would otherwise cut it off.
            Layout();
            GetSizer()->Fit(this);
            return false;
        }
    }
    return true;
}
