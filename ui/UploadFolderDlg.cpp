/*
 * Lets the user pick one of a site's remote folders from a drop-down box. The site id, the folder
 * texts and the listed folder have to be set before the window is filled, because
 * TransferDataToWindow reads them to build the box and preselect an entry. TransferDataFromWindow
 * then leaves the picked position in m_nFolder. It does not store the choice for next time; that
 * takes a call to RememberChoice.
 */
#include "ui/UploadFolderDlg.h"
#include "ui/Translation.h"

#include "platform/TextCodec.h"
#include "platform/settings/Sites.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/sizer.h>

#include <algorithm>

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

namespace {

// Each site's own: its folders are not another's.
wxString LastFolderNameKey(const std::string& siteId) {
    return wxString::FromUTF8(SiteKey(siteId, "LastUploadFolderName"));
}
// Older versions kept the choice of their one account as an index into a list that changes.
constexpr const char* kLastFolderIndex = "/Setup/LastUploadFolder";

} // namespace

void CUploadFolderDlg::RememberChoice(const std::string& siteId, const std::string& folder) {
    if (wxConfigBase* pConfig = wxConfigBase::Get())
        pConfig->Write(LastFolderNameKey(siteId), wxString::FromUTF8(ServiceToUtf8(folder)));
}

bool CUploadFolderDlg::TransferDataToWindow() {
    m_wndFolder->Clear();
    // Added in the order of m_arrFolders, so a position in the box is also an index into that
    // vector; nSelect and m_nFolder both rely on this.
    for (const std::string& strFolder : m_arrFolders)
        m_wndFolder->Append(wxString::FromUTF8(ServiceToUtf8(strFolder)));
    std::string last;
    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        wxString name;
        long nIndex = -1;
        if (pConfig->Read(LastFolderNameKey(m_strSiteId), &name)) {
            Utf8ToService(name.utf8_string(), last);
        } else if (m_strSiteId.empty() && pConfig->Read(kLastFolderIndex, &nIndex)) {
            // Read once, as the folder it names now, and kept by its name from then on.
            if (nIndex >= 0 && nIndex < static_cast<long>(m_arrFolders.size())) {
                last = m_arrFolders[static_cast<size_t>(nIndex)];
                RememberChoice(m_strSiteId, last);
            }
            // Removed even when the index was out of range, so it is not tried again.
            pConfig->DeleteEntry(kLastFolderIndex);
        }
    }
    // With folders A, B and C, a remembered name that is gone and C listed, the loop ends with 2;
    // when neither name is found, the first entry stays chosen.
    int nSelect = 0;
    for (const std::string& wanted : {last, m_strListed}) {
        const auto it = std::find(m_arrFolders.begin(), m_arrFolders.end(), wanted);
        if (!wanted.empty() && it != m_arrFolders.end()) {
            nSelect = static_cast<int>(it - m_arrFolders.begin());
            break;
        }
    }
    if (!m_arrFolders.empty())
        m_wndFolder->SetSelection(nSelect);
    return true;
}

bool CUploadFolderDlg::TransferDataFromWindow() {
    // wxNOT_FOUND (-1) when the box has no entries.
    m_nFolder = m_wndFolder->GetSelection();
    return true;
}
