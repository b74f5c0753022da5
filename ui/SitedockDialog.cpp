#include "ui/SitedockDialog.h"
#include "ui/Translation.h"

#include "ui/Resources.h"

#include <wx/sizer.h>

#include <algorithm>

bool CSitedockDialog::CreateDialog(wxWindow* pParent, wxWindowID id, const char* pszTitle) {
    if (!wxDialog::Create(pParent, id, Tr(pszTitle), wxDefaultPosition, wxDefaultSize,
                          wxDEFAULT_DIALOG_STYLE))
        return false;
    SetFont(wxFont(wxFontInfo(kDialogFontPoints).FaceName(wxString::FromUTF8(kDialogFontFace))));
    // Without a Cancel button the toolkit would take Esc for OK.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, &CSitedockDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CSitedockDialog::OnClose, this);
    return true;
}

void CSitedockDialog::FinishLayout(wxSizer* pSizer, const wxSize& sizeDialogUnits) {
    SetSizer(pSizer);
    // A Cancel button cancels, and Esc is that button again.
    if (FindWindow(wxID_CANCEL))
        SetEscapeId(wxID_CANCEL);
    // The resource's size is the least the dialog gets; its contents may ask for more.
    // It is also wide enough for its title beside the title bar's buttons,
    // which a window manager cuts otherwise ("Choose th... oad folder").
    wxSize least = ConvertDialogToPixels(sizeDialogUnits);
    const wxFont bold = GetFont().Bold();
    int nTitle = 0;
    GetTextExtent(GetTitle(), &nTitle, nullptr, nullptr, nullptr, &bold);
    least.x = std::max(least.x, nTitle + FromDIP(120));
    pSizer->SetMinSize(least);
    pSizer->SetSizeHints(this);
    Layout();
    CentreOnParent();
}

void CSitedockDialog::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    event.Skip();
}

void CSitedockDialog::OnClose(wxCloseEvent& event) {
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    event.Skip();
}
