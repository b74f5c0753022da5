#pragma once

#include "ui/SystemImageLists.h"

#include <wx/app.h>

#include <memory>

// The application object: the settings file, the shared icons, the main window.
class CSitedockApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    void OnAppAbout(wxCommandEvent& event);

    std::unique_ptr<CSystemImageLists> m_pImageLists;
};

wxDECLARE_APP(CSitedockApp);
