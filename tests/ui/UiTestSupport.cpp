/*
 * Lets window tests run without a main loop of their own: PumpUntil turns the toolkit's events by
 * hand until a condition holds, and the waits in this code rest on it. Each test gets a fresh home
 * folder and config, and its frames are started with messages recorded instead of shown. Toolkit
 * warnings are collected for the whole process, across tests.
 */
#include "UiTestSupport.h"

#include "platform/settings/Config.h"

#include <glib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// The condition never holds, so this pumps for the full time.
void PumpEvents(int nMilliseconds) {
    PumpUntil([] { return false; }, nMilliseconds);
}

// Events are handled before each check, and the check comes before the deadline, so even a wait of
// 0 makes one full round. Running out of time only returns false; the caller decides whether that
// is a failure.
bool PumpUntil(const std::function<bool()>& ready, int nMilliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (true) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxMilliSleep(5);
    }
}

void CUiTest::SetUp() {
    static int s_nTest = 0;
    const char* pszBase = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = pszBase && *pszBase ? fs::path(pszBase) : fs::temp_directory_path();
    // Process id and counter keep runs and tests apart, as in "sitedock-ui-test-4711-2" for the
    // second test of process 4711.
    m_pathHome =
        base / ("sitedock-ui-test-" + std::to_string(::getpid()) + "-" + std::to_string(++s_nTest));
    fs::remove_all(m_pathHome);
    fs::create_directories(m_pathHome);
    ::setenv("XDG_CONFIG_HOME", (m_pathHome / "config").c_str(), 1);
    // Set returns the previous config, which the caller then owns. XDG_CONFIG_HOME must be set
    // before the new one is opened.
    delete wxConfigBase::Set(OpenSitedockConfig().release());
    m_pImageLists = std::make_unique<CSystemImageLists>();
}

void CUiTest::TearDown() {
    // A copy, because destroying windows changes the toolkit's own list.
    std::vector<wxWindow*> arrOpen(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* pWindow : arrOpen)
        pWindow->Destroy();
    PumpEvents(50);
    m_pImageLists.reset();
    delete wxConfigBase::Set(nullptr);
    std::error_code error;
    fs::remove_all(m_pathHome, error);
}

CMainFrame* CUiTest::StartFrame() {
    auto* pFrame = new CMainFrame;
    // Set before Create, so messages during creation are recorded too.
    pFrame->m_fnShowMessage = [this](const wxString& text, long) {
        m_arrMessages.push_back(text.utf8_string());
    };
    if (!pFrame->Create()) {
        ADD_FAILURE() << "the main window could not be made";
        pFrame->Destroy();
        return nullptr;
    }
    pFrame->ShowWithStoredCommand();
    PumpUntil([pFrame] { return pFrame->IsShownOnScreen(); });
    // The window manager sizes a new window in steps: wait until it is done,
    // that is, the rectangle has stayed the same for a while.
    wxRect last;
    auto settledSince = std::chrono::steady_clock::now();
    PumpUntil(
        [&] {
            wxRect rect = pFrame->GetRect();
            auto now = std::chrono::steady_clock::now();
            // Any change restarts the 250 ms, and so does a width below 100. The empty starting
            // rectangle differs from a real one, so the first round starts the count.
            if (rect != last || rect.width < 100) {
                last = rect;
                settledSince = now;
            }
            return now - settledSince >= std::chrono::milliseconds(250);
        },
        5000);
    return pFrame;
}

void CUiTest::CloseFrame(CMainFrame*& pFrame) {
    // True means the close cannot be vetoed. The frame is deleted later, from the event loop,
    // hence the pumping.
    pFrame->Close(true);
    pFrame = nullptr;
    PumpEvents(100);
}

void CUiTest::ReopenConfig() {
    // The old one goes first: its destructor writes what it still holds.
    delete wxConfigBase::Set(nullptr);
    wxConfigBase::Set(OpenSitedockConfig().release());
}

std::string CUiTest::ConfigFileText() const {
    std::ifstream in(SitedockConfigPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ClickButton(wxWindow* pParent, int nId) {
    wxWindow* pButton = pParent->FindWindow(nId);
    ASSERT_NE(pButton, nullptr) << "no button " << nId;
    wxCommandEvent click(wxEVT_BUTTON, nId);
    click.SetEventObject(pButton);
    pButton->GetEventHandler()->ProcessEvent(click);
}

namespace {

std::vector<std::string> g_arrToolkitWarnings;

GLogWriterOutput KeepToolkitWarnings(GLogLevelFlags level, const GLogField* pFields, gsize nFields,
                                     gpointer pData) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        for (gsize i = 0; i < nFields; ++i) {
            // A negative length marks a null-terminated value; only those can be read as a plain C
            // string.
            if (std::string_view(pFields[i].key) == "MESSAGE" && pFields[i].length < 0)
                g_arrToolkitWarnings.emplace_back(static_cast<const char*>(pFields[i].value));
        }
    }
    return g_log_writer_default(level, pFields, nFields, pData);
}

} // namespace

void InstallToolkitWarningLog() {
    // GLib allows the writer to be set only once per process, so this belongs in main and not in a
    // fixture.
    g_log_set_writer_func(KeepToolkitWarnings, nullptr, nullptr);
}

const std::vector<std::string>& ToolkitWarnings() {
    return g_arrToolkitWarnings;
}

void SaveShot(wxWindow* pWindow, const char* pszName) {
    const char* pszFolder = std::getenv("SITEDOCK_TEST_SHOTS");
    if (!pszFolder || !*pszFolder)
        return;
    // Painted first: a picture, not a test, so a moment's wait is no guess.
    pWindow->Refresh();
    PumpUntil([] { return false; }, 300);
    const wxSize size = pWindow->GetSize();
    wxBitmap bitmap(size);
    wxMemoryDC memory(bitmap);
    wxWindowDC window(pWindow);
    memory.Blit(0, 0, size.x, size.y, &window, 0, 0);
    // The bitmap must be released from the DC before it is saved.
    memory.SelectObject(wxNullBitmap);
    bitmap.SaveFile(wxString::FromUTF8(std::string(pszFolder) + "/" + pszName), wxBITMAP_TYPE_PNG);
}
