/*
 * Builds a modal question from a wrapped text, an optional check box and two buttons, each of
 * which ends the dialog with its own id for the caller to compare.
 */
#include "ui/EditQuestionDlg.h"
#include "ui/Translation.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CEditQuestionDlg::CEditQuestionDlg(wxWindow* pParent, const char* pszTitle, const wxString& text,
                                   const wxString& yes, const wxString& no,
                                   const char* pszDontAsk) {
    // The window has to exist before the controls can be its children and before dialog units can
    // be converted with its font.
    CreateDialog(pParent, wxID_ANY, pszTitle);
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pText = new wxStaticText(this, wxID_ANY, text);
    pText->Wrap(ConvertDialogToPixels(wxSize(260, 0)).x);
    pTop->Add(pText, 0, wxALL, nGap);
    // Without a text the pointer stays null, and DontAskAgain then answers false.
    if (pszDontAsk) {
        m_wndDontAsk = new wxCheckBox(this, IDC_DONT_ASK, Tr(pszDontAsk));
        pTop->Add(m_wndDontAsk, 0, wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    }
    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    auto* pYes = new wxButton(this, IDC_YES, yes);
    auto* pNo = new wxButton(this, IDC_NO, no);
    pNo->SetDefault(); // nothing goes to the site on a stray Return
    pButtons->Add(pYes, 0, wxRIGHT, nGap);
    pButtons->Add(pNo);
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDC_YES); }, IDC_YES);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDC_NO); }, IDC_NO);
    FinishLayout(pTop, wxSize(200, 60));
}
