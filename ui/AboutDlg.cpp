#include "ui/AboutDlg.h"
#include "ui/Translation.h"

#include "ui/ResourceImages.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

CAboutDlg::CAboutDlg(wxWindow* pParent) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("关于 Sitedock"));
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    pRow->Add(new wxStaticBitmap(this, wxID_ANY, GetAppIconBundle(32)), 0, wxALIGN_CENTER_VERTICAL);
    pRow->Add(new wxStaticText(this, wxID_ANY, kVersionLine), 1, wxALIGN_CENTER_VERTICAL | wxLEFT,
              nGap);
    pTop->Add(pRow, 0, wxEXPAND | wxALL, nGap);
    auto* pOk = new wxButton(this, IDC_ABOUT_OK, Tr("确定"));
    pOk->SetDefault();
    pOk->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    pTop->Add(pOk, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    FinishLayout(pTop, wxSize(180, 55));
}
