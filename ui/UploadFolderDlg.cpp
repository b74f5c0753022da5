#include "ui/UploadFolderDlg.h"
#include "ui/Translation.h"

#include "platform/TextCodec.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/sizer.h>

CUploadFolderDlg::CUploadFolderDlg(wxWindow* pParent) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("选择上传目录"));
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    m_wndFolder = new wxChoice(this, IDC_FOLDER);
    pTop->Add(m_wndFolder, 0, wxEXPAND | wxALL, nGap);
    auto* pOk = new wxButton(this, wxID_OK, Tr("确定"));
    pOk->SetDefault();
    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    pButtons->Add(pOk);
    pButtons->Add(new wxButton(this, wxID_CANCEL, Tr("取消")), 0, wxLEFT, nGap);
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    FinishLayout(pTop, wxSize(144, 51));
}

bool CUploadFolderDlg::TransferDataToWindow() {
    m_wndFolder->Clear();
    for (const std::string& strFolder : m_arrFolders)
        m_wndFolder->Append(wxString::FromUTF8(ServiceToUtf8(strFolder)));
    long nLast = 0;
    if (wxConfigBase* pConfig = wxConfigBase::Get())
        pConfig->Read("/Setup/LastUploadFolder", &nLast, 0L);
    if (nLast < 0 || nLast >= static_cast<long>(m_arrFolders.size()))
        nLast = 0;
    if (!m_arrFolders.empty())
        m_wndFolder->SetSelection(static_cast<int>(nLast));
    return true;
}

bool CUploadFolderDlg::TransferDataFromWindow() {
    m_nFolder = m_wndFolder->GetSelection();
    return true;
}
