/*
 * Starts and ends the program. Start-up takes the locale and translations first, since later steps
 * show translated text, then hands the opened settings to the toolkit's global slot, creates the
 * shared icons and the main frame, and gives the frame its log and queue. Exit releases the
 * settings and the icons.
 */
#include "ui/SitedockApp.h"
#include "ops/KeptQueue.h"
#include "ui/Translation.h"

#include "platform/UserLocale.h"
#include "platform/settings/Config.h"
#include "ui/AboutDlg.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"

#include <wx/config.h>
#include <wx/msgdlg.h>

bool CSitedockApp::OnInit() {
    // No command-line options: the base class's parsing is left out on purpose.
    SetAppName(kAppTitle);
    SetAppDisplayName(kAppTitle);
    // The toolkit leaves the process in the "C" locale.
    UseUserLocale();
    LoadTranslations();

    std::string strError;
    std::unique_ptr<CSitedockConfig> pConfig = OpenSitedockConfig(&strError);
    // Set() returns the object it replaces, which the caller must delete; the new settings stay in
    // the global slot until OnExit takes them out.
    delete wxConfigBase::Set(pConfig.release());
    if (!strError.empty())
        wxMessageBox(wxString::FromUTF8(strError) + Tr("\n\n设置可以读取，但关闭时无法保存。"),
                     kAppTitle, wxOK | wxICON_WARNING);

    m_pImageLists = std::make_unique<CSystemImageLists>();
    Bind(wxEVT_MENU, &CSitedockApp::OnAppAbout, this, ID_APP_ABOUT);

    auto* pFrame = new CMainFrame;
    if (!pFrame->Create()) {
        pFrame->Destroy();
        return false;
    }
    SetTopWindow(pFrame);
    pFrame->OpenMessageLog(CMessageLog::DefaultPath(pFrame->ShownSiteId()));
    pFrame->ShowWithStoredCommand();
    pFrame->KeepQueue(DefaultKeptQueuePath(pFrame->ShownSiteId()));
    return true;
}

int CSitedockApp::OnExit() {
    delete wxConfigBase::Set(nullptr);
    m_pImageLists.reset();
    return wxApp::OnExit();
}

void CSitedockApp::OnAppAbout(wxCommandEvent&) {
    CAboutDlg dlg(GetTopWindow());
    dlg.ShowModal();
}
