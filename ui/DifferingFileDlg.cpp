#include "ui/DifferingFileDlg.h"
#include "ui/Translation.h"

#include "platform/FileAccess.h"
#include "site/ByteSizeFormat.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

wxString LocalDescription(const std::string& localPath) {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    if (!StatRegularFile(localPath, size, modifiedNs))
        return Tr("无法读取");
    const wxDateTime when(static_cast<time_t>(modifiedNs / 1000000000));
    return wxString::FromUTF8(FormatByteSize(size) + "，") + when.Format("%Y-%m-%d %H:%M:%S");
}

} // namespace

CDifferingFileDlg::CDifferingFileDlg(wxWindow* pParent, const std::string& localPath,
                                     const std::string& relative, uint64_t nSiteBytes) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("替换本地文件？"));
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(new wxStaticText(this, wxID_ANY,
                               TrWith("本地的 %1 与网站上的不同。",
                                      {wxString::FromUTF8(NativeLocalPath(relative))})),
              0, wxALL, nGap);

    auto* pGrid = new wxFlexGridSizer(2, nGap / 2, nGap);
    pGrid->Add(new wxStaticText(this, wxID_ANY, Tr("本地文件：")));
    pGrid->Add(new wxStaticText(this, wxID_ANY,
                                wxString::FromUTF8(NativeLocalPath(localPath)) + "\n" +
                                    LocalDescription(localPath)));
    pGrid->Add(new wxStaticText(this, wxID_ANY, Tr("网站上的文件：")));
    pGrid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(FormatByteSize(nSiteBytes))));
    pTop->Add(pGrid, 0, wxLEFT | wxRIGHT | wxBOTTOM, nGap);

    m_wndForTheRest = new wxCheckBox(this, IDC_FOR_THE_REST, Tr("对这次下载的其余文件也这样做"));
    pTop->Add(m_wndForTheRest, 0, wxLEFT | wxRIGHT | wxBOTTOM, nGap);

    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    auto* pReplace = new wxButton(this, IDC_REPLACE, Tr("替换"));
    auto* pKeepBoth = new wxButton(this, IDC_KEEP_BOTH, Tr("两个都保留"));
    auto* pSkip = new wxButton(this, IDC_SKIP, Tr("跳过"));
    pSkip->SetDefault(); // nothing is replaced by a stray Return
    pButtons->Add(pReplace, 0, wxRIGHT, nGap);
    pButtons->Add(pKeepBoth, 0, wxRIGHT, nGap);
    pButtons->Add(pSkip);
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    for (int id : {IDC_REPLACE, IDC_KEEP_BOTH, IDC_SKIP})
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    FinishLayout(pTop, wxSize(220, 80));
}
