#pragma once

// The real main window against the emulated service: a site folder served
// from the test's home, a local folder the folder chooser always picks, and
// menu commands sent as the user sends them.
#include "UiTestSupport.h"

#include "tests/support/EmulatedAccount.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "ui/Resources.h"
#include "ui/SyncPlanDlg.h"

#include <filesystem>
#include <functional>
#include <string>

class CEmulatedFrameTest : public CUiTest {
protected:
    explicit CEmulatedFrameTest(std::string localName = "local")
        : m_strLocalName(std::move(localName)) {}

    void SetUp() override {
        CUiTest::SetUp();
        m_root = m_pathHome / "site";
        m_local = m_pathHome / m_strLocalName;
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directories(m_local);
        m_pService = StartEmulatedService(m_root);
        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        ASSERT_EQ(m_pFrame->Session().ApplySettings(EmulatedAccountSettings(*m_pService)), "");
        m_pFrame->Session().SetPauseClock(m_clock);
        m_pFrame->Session().SetUploadRecordPath((m_pathHome / "record.sqlite3").string());
        m_pFrame->m_fnChooseLocalFolder = [this](const std::string&) { return m_local.string(); };
    }
    void TearDown() override {
        if (m_pFrame)
            CloseFrame(m_pFrame);
        m_pService->Stop();
        CUiTest::TearDown();
    }
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        m_pFrame->ProcessWindowEvent(event);
    }
    // Compares and hands the plan's dialog to `answer`; false when no plan
    // was shown (a message box said why).
    bool Compare(const std::function<bool(CSyncPlanDlg&)>& answer) {
        bool bShown = false;
        m_pFrame->m_fnShowPlan = [&](CSyncPlanDlg& dlg) {
            bShown = true;
            return answer(dlg);
        };
        const size_t messages = m_arrMessages.size();
        Command(ID_COMPARE_FOLDER);
        EXPECT_TRUE(PumpUntil(
            [&] { return !m_pFrame->IsBusy() && (bShown || m_arrMessages.size() > messages); },
            60000));
        return bShown;
    }

    std::string m_strLocalName;
    std::filesystem::path m_root, m_local;
    std::unique_ptr<CServiceEmulator> m_pService;
    CRecordingPauseClock m_clock; // outlives the frame
    CMainFrame* m_pFrame = nullptr;
};
