#pragma once

#include <wx/dialog.h>

// What every dialog of the program shares: the font, a size in dialog units,
// and Esc and the close box cancelling even where there is no Cancel button.
class CSitedockDialog : public wxDialog {
protected:
    bool CreateDialog(wxWindow* pParent, wxWindowID id, const char* pszTitle);
    // Sizes the dialog to its contents, at least `sizeDialogUnits`, and centres
    // it; a wxID_CANCEL button made by then cancels the dialog.
    void FinishLayout(wxSizer* pSizer, const wxSize& sizeDialogUnits);

private:
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
};
