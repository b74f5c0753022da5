#pragma once

#include "ui/SitedockDialog.h"

#include <wx/checkbox.h>

// The questions of editing a site file: upload a save, or replace a site copy
// that changed meanwhile. Two answers, the safe one the default, and for the
// first a box that stops the question for the rest of the session.
class CEditQuestionDlg : public CSitedockDialog {
public:
    enum { IDC_YES = 1000, IDC_NO, IDC_DONT_ASK };

    // Texts are catalog texts (UTF-8); `pszDontAsk` null shows no box.
    CEditQuestionDlg(wxWindow* pParent, const char* pszTitle, const wxString& text,
                     const wxString& yes, const wxString& no, const char* pszDontAsk);

    // Ends with IDC_YES; anything else (No, Esc, the close box) is no.
    bool DontAskAgain() const { return m_wndDontAsk && m_wndDontAsk->GetValue(); }

    wxCheckBox* m_wndDontAsk = nullptr;
};
