#pragma once

#include "ui/MainFrame.h"
#include "ui/SystemImageLists.h"

#include <gtest/gtest.h>

#include <wx/config.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// Lets the toolkit run for a while: events, pending calls, idle work and the
// deletion of closed windows.
void PumpEvents(int nMilliseconds);
// Pumps until `ready` holds or the time is up; returns `ready()`.
bool PumpUntil(const std::function<bool()>& ready, int nMilliseconds = 3000);

// With SITEDOCK_TEST_SHOTS naming a folder, a picture of the window is left
// there (as `name`, a PNG) for people to look at; else nothing.
void SaveShot(wxWindow* pWindow, const char* pszName);

// Keeps every warning the toolkit logs (and still writes it to stderr).
// Installed once, by the test program's main, before the toolkit starts.
void InstallToolkitWarningLog();
const std::vector<std::string>& ToolkitWarnings();

// A window test: a settings file of its own in a fresh folder, the shared
// icons, and frames that start and close as the program's do.
class CUiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and shows the main window as the program does at start-up.
    CMainFrame* StartFrame();
    // Closes it as the user does (the state is saved) and lets it go.
    void CloseFrame(CMainFrame*& pFrame);
    // Drops the settings held in memory and reads the file again: a new start.
    void ReopenConfig();
    wxConfigBase& Config() { return *wxConfigBase::Get(); }
    std::string ConfigFileText() const;

    std::filesystem::path m_pathHome;
    std::unique_ptr<CSystemImageLists> m_pImageLists;
    // Every message the frame would have shown in a box.
    std::vector<std::string> m_arrMessages;
};

// Clicks a button the way the user does: its click event, from the button.
void ClickButton(wxWindow* pParent, int nId);

// Finds the open top-level window of type T (a modal dialog, say).
template <class T> T* FindTopLevel() {
    for (wxWindow* pWindow : wxTopLevelWindows) {
        if (auto* pFound = dynamic_cast<T*>(pWindow))
            return pFound;
    }
    return nullptr;
}
