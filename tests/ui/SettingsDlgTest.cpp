// The settings dialog: its enabling rule and validation, and what OK stores
// and hands to the transport.
#include "UiTestSupport.h"

#include "platform/TextCodec.h"
#include "platform/settings/Config.h"
#include "tests/support/ScriptedServer.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/UploadBar.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Drives the settings dialog, either built directly or opened through the main frame's OnSettings,
// and checks which fields are enabled, which values are refused, and what reaches the config and
// the session's socket. A modal dialog blocks its caller, so each test that shows one queues its
// typing and clicks with CallAfter first; they run once the modal loop has started. Tests that
// begin from stored settings write and flush them before StartFrame, because the frame takes them
// up as it starts. The later tests follow stored passwords that are in clear, kept for a session
// or unreadable.
class SettingsDlgTest : public CUiTest {};

// An unset variable counts as having the service; just the exact value "none" turns it off. The
// answer picks the expectations after OK: no message and no session note with the service, one
// message and the note without it.
bool HasSecretService() {
    const char* pszMode = std::getenv("SITEDOCK_TEST_SECRET_SERVICE");
    return !pszMode || std::string(pszMode) != "none";
}

// SetValue on a radio button sends no event, so the click is built and sent by hand; without it
// the dialog's own handler would not run and the fields would keep their old state. nType is used
// as an index unchecked and must be 0 to 3.
void ChooseProxy(CSettingsDlg& dlg, int nType) {
    wxRadioButton* pRadio = dlg.m_arrProxyRadios[nType];
    pRadio->SetValue(true);
    wxCommandEvent click(wxEVT_RADIOBUTTON, pRadio->GetId());
    click.SetEventObject(pRadio);
    click.SetInt(1);
    pRadio->GetEventHandler()->ProcessEvent(click);
}

// The order address, port, user, password is what the bare initialisers in the tests rely on:
// {true, true, false, false} means address and port only. All four are bool, so a reordering would
// still compile and change their meaning.
struct Enabled {
    bool bAddress, bPort, bUser, bPassword;
    bool operator==(const Enabled&) const = default;
};

Enabled ProxyFieldsEnabled(const CSettingsDlg& dlg) {
    return {dlg.m_wndProxyAddress->IsEnabled(), dlg.m_wndProxyPort->IsEnabled(),
            dlg.m_wndProxyUser->IsEnabled(), dlg.m_wndProxyPassword->IsEnabled()};
}

// Runs `drive` inside the dialog's modal loop and returns how the dialog ended.
int ShowModalDriven(wxDialog& dlg, std::function<void()> drive) {
    // Queued before ShowModal, which does not return until the dialog has ended. `drive` is
    // captured by copy, while dlg can be a reference because the caller's dialog outlives the
    // modal loop that runs this.
    dlg.CallAfter([&dlg, drive] {
        drive();
        // A driver that left the dialog open has failed; do not hang on it.
        if (dlg.IsModal())
            dlg.EndModal(wxID_ABORT);
    });
    // Gives the id the driver's last button ended the dialog with, or wxID_ABORT if it was left
    // open, so a caller comparing with wxID_OK notices both outcomes.
    return dlg.ShowModal();
}

TEST_F(SettingsDlgTest, FirstUseShowsEmptyFieldsAndTheProxyChoiceEnablesItsFields) {
    CSettingsDlg dlg(nullptr);
    // This dialog is never shown, and showing is what normally fills the controls, so the transfer
    // is called by hand.
    dlg.TransferDataToWindow();
    EXPECT_EQ(dlg.m_wndLoginName->GetValue(), "");
    EXPECT_EQ(dlg.m_wndLoginPassword->GetValue(), "");
    EXPECT_TRUE(dlg.m_arrProxyRadios[0]->GetValue());
    EXPECT_EQ(dlg.m_wndProxyPort->GetValue(), "0");
    EXPECT_EQ(ProxyFieldsEnabled(dlg), (Enabled{false, false, false, false}));

    dlg.m_wndProxyUser->ChangeValue("kept");
    const Enabled arrExpected[4] = {
        {false, false, false, false}, // no proxy
        {true, true, true, true},     // http
        {true, true, false, false},   // SOCKS4: no user name or password
        {true, true, true, true},     // SOCKS5
    };
    // The order enters and leaves choice 2 from both sides: 2 to 1 must turn user and password
    // back on, 3 to 2 must turn just those two off. A handler that only enables or only disables
    // would fail on one of the steps.
    for (int nType : {2, 1, 0, 3, 2}) {
        ChooseProxy(dlg, nType);
        EXPECT_EQ(ProxyFieldsEnabled(dlg), arrExpected[nType]) << "choice " << nType;
    }
    // A disabled field keeps its text.
    EXPECT_EQ(dlg.m_wndProxyUser->GetValue(), "kept");
}

TEST_F(SettingsDlgTest, PortThatIsNotAnUnsignedNumberKeepsTheDialogOpen) {
    CSettingsDlg dlg(nullptr);
    std::vector<wxString> arrErrors;
    // Collecting the errors lets the loops below ask for exactly one message per refused click.
    dlg.m_fnShowError = [&](const wxString& text) { arrErrors.push_back(text); };
    int nResult = ShowModalDriven(dlg, [&] {
        ChooseProxy(dlg, 3);
        // A plain strtoul would accept the signs in "-1" and "+5" and stop quietly after the first
        // digits of "10 80" and "1080x", so these need a stricter rule. 4294967296 is 2^32, one
        // more than 32 unsigned bits can hold.
        for (const char* pszBad : {"", "abc", "-1", "+5", "10 80", "1080x", "4294967296"}) {
            dlg.m_wndProxyPort->ChangeValue(pszBad);
            size_t nBefore = arrErrors.size();
            ClickButton(&dlg, wxID_OK);
            EXPECT_TRUE(dlg.IsModal()) << "port '" << pszBad << "' was taken";
            EXPECT_EQ(arrErrors.size(), nBefore + 1) << "port '" << pszBad << "'";
        }
        // Blanks around the number are allowed, unlike the one inside "10 80", and 4294967295 is
        // the largest 32-bit value. The port has to be valid from here on, so that a refusal in
        // the next loop can only be the time-out's.
        dlg.m_wndProxyPort->ChangeValue(" 4294967295 ");
        // 0 and 86401 are refused and 86400 is taken below, which pins the upper end of the range
        // exactly.
        for (const char* pszBad : {"", "0", "abc", "86401", "-5"}) {
            dlg.m_wndTimeout->ChangeValue(pszBad);
            size_t nBefore = arrErrors.size();
            ClickButton(&dlg, wxID_OK);
            EXPECT_TRUE(dlg.IsModal()) << "time-out '" << pszBad << "' was taken";
            EXPECT_EQ(arrErrors.size(), nBefore + 1) << "time-out '" << pszBad << "'";
        }
        dlg.m_wndTimeout->ChangeValue("86400");
        SaveShot(&dlg, "msgs-settings-timeout.png");
        ClickButton(&dlg, wxID_OK);
    });
    EXPECT_EQ(nResult, wxID_OK);
    EXPECT_EQ(dlg.m_nProxyPort, 4294967295u);
    EXPECT_EQ(dlg.m_nProxyType, 3);
    EXPECT_EQ(dlg.m_nTimeoutSeconds, 86400u);
}

TEST_F(SettingsDlgTest, OkStoresEverySettingInItsKeyWithNoPasswordInClear) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    // The Chinese characters have different bytes in UTF-8 and in the service's code page, so the
    // transport check below can tell whether the password was converted. The ASCII start "Login-"
    // reads the same in either and is what the config file is searched for.
    const std::string strLoginPassword = "Login-秘密-7781";
    const std::string strProxyPassword = "Proxy-pw-5519";

    // Runs inside the modal loop that OnSettings starts, so the dialog has to be looked up among
    // the top-level windows. A failing ASSERT in here leaves the lambda only, not the test.
    auto fill = [&] {
        CSettingsDlg* pDlg = FindTopLevel<CSettingsDlg>();
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_wndLoginName->ChangeValue("ann");
        pDlg->m_wndLoginPassword->ChangeValue(wxString::FromUTF8(strLoginPassword));
        ChooseProxy(*pDlg, 3);
        pDlg->m_wndProxyAddress->ChangeValue("10.0.0.1");
        pDlg->m_wndProxyPort->ChangeValue("1080");
        pDlg->m_wndProxyUser->ChangeValue("proxyuser");
        pDlg->m_wndProxyPassword->ChangeValue(strProxyPassword);
        // With no time-out stored, the dialog offers 30; the 75 typed next differs from it, so
        // finding 75 later proves it was stored.
        EXPECT_EQ(pDlg->m_wndTimeout->GetValue(), "30");
        pDlg->m_wndTimeout->ChangeValue("75");
        ClickButton(pDlg, wxID_OK);
    };
    pFrame->CallAfter(fill);
    wxCommandEvent command(wxEVT_MENU, ID_SETTINGS);
    pFrame->OnSettings(command);

    EXPECT_EQ(Config().Read("/Setup/LogUser"), "ann");
    // The default of -1 makes a missing key fail here instead of passing for a real value.
    EXPECT_EQ(Config().ReadLong("/Setup/ProxyType", -1), 3);
    EXPECT_EQ(Config().Read("/Setup/ProxyAddress"), "10.0.0.1");
    EXPECT_EQ(Config().ReadLong("/Setup/ProxyPort", -1), 1080);
    EXPECT_EQ(Config().Read("/Setup/ProxyUsername"), "proxyuser");
    EXPECT_EQ(Config().ReadLong("/Setup/Timeout", -1), 75);
    EXPECT_TRUE(Config().HasEntry("/Setup/LogPass"));
    EXPECT_TRUE(Config().HasEntry("/Setup/ProxyPassword"));
    std::string strFile = ConfigFileText();
    // Shows that the file text was really read; on an empty text the two searches after it would
    // pass without proving anything.
    EXPECT_NE(strFile.find("LogUser=ann"), std::string::npos);
    EXPECT_EQ(strFile.find("Login-"), std::string::npos) << strFile;
    EXPECT_EQ(strFile.find("Proxy-pw"), std::string::npos) << strFile;
    struct stat info {};
    ASSERT_EQ(::stat(SitedockConfigPath().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type; 0600 is read and write for the
    // owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Applied to the transport, in the service's code page.
    std::string strServicePassword;
    ASSERT_TRUE(Utf8ToService(strLoginPassword, strServicePassword));
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_strAccountName, "ann");
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_strAccountPassword, strServicePassword);
    // The time-out the messages of a slow connection point to.
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_nTimeout, 75);

    if (HasSecretService())
        EXPECT_TRUE(m_arrMessages.empty());
    else
        EXPECT_EQ(m_arrMessages.size(), 1u) << "the user is told passwords last this session";

    // Opened again: the same values, all four proxy fields enabled.
    bool bChecked = false;
    pFrame->CallAfter([&] {
        CSettingsDlg* pDlg = FindTopLevel<CSettingsDlg>();
        ASSERT_NE(pDlg, nullptr);
        EXPECT_EQ(pDlg->m_wndLoginName->GetValue(), "ann");
        EXPECT_EQ(pDlg->m_wndLoginPassword->GetValue().utf8_string(), strLoginPassword);
        EXPECT_TRUE(pDlg->m_arrProxyRadios[3]->GetValue());
        EXPECT_EQ(pDlg->m_wndProxyAddress->GetValue(), "10.0.0.1");
        EXPECT_EQ(pDlg->m_wndProxyPort->GetValue(), "1080");
        EXPECT_EQ(pDlg->m_wndTimeout->GetValue(), "75");
        EXPECT_EQ(pDlg->m_wndProxyPassword->GetValue().utf8_string(), strProxyPassword);
        EXPECT_EQ(ProxyFieldsEnabled(*pDlg), (Enabled{true, true, true, true}));
        EXPECT_EQ(pDlg->m_wndSessionNote != nullptr, !HasSecretService());
        bChecked = true;
        ClickButton(pDlg, wxID_CANCEL);
    });
    pFrame->OnSettings(command);
    // Without this, a queued lambda that never ran would let the test pass with none of its checks
    // made.
    EXPECT_TRUE(bChecked);
    CloseFrame(pFrame);
}

TEST_F(SettingsDlgTest, StoredClearPasswordIsUsedAndStoredProtectedAtTheNextOk) {
    Config().Write("/Setup/LogUser", "ann");
    // The value has no "session:" or "secret:" in front, unlike those in the tests below, and is
    // taken as the password itself.
    Config().Write("/Setup/LogPass", "Legacy-clear-4412");
    Config().Flush();
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_strAccountPassword, "Legacy-clear-4412");

    pFrame->CallAfter([&] {
        CSettingsDlg* pDlg = FindTopLevel<CSettingsDlg>();
        ASSERT_NE(pDlg, nullptr);
        EXPECT_EQ(pDlg->m_wndLoginPassword->GetValue(), "Legacy-clear-4412");
        // OK is pressed with nothing edited, so confirming alone must replace the clear text in
        // the file.
        ClickButton(pDlg, wxID_OK);
    });
    wxCommandEvent command(wxEVT_MENU, ID_SETTINGS);
    pFrame->OnSettings(command);
    EXPECT_EQ(ConfigFileText().find("Legacy-clear"), std::string::npos);
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_strAccountPassword, "Legacy-clear-4412");
    CloseFrame(pFrame);
}

} // namespace

namespace {

TEST_F(SettingsDlgTest, APasswordKeptForItsSessionOnlyIsToldOfAtTheNextStart) {
    {
        CMainFrame* pFrame = StartFrame();
        ASSERT_NE(pFrame, nullptr);
        // The first start, with no password stored, shows the flag is off by itself, so the second
        // start's true comes from the stored value.
        EXPECT_FALSE(pFrame->m_bPasswordsSessionOnly);
        CloseFrame(pFrame);
    }
    Config().Write("/Setup/LogPass", "session:0123");
    Config().Flush();
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_TRUE(pFrame->m_bPasswordsSessionOnly);
    CloseFrame(pFrame);
}

// Any site's, not only the first's.
TEST_F(SettingsDlgTest, APasswordOfAnotherSiteKeptForItsSessionOnlyIsToldOfToo) {
    // No other numbered site is written here, so the search for such passwords must not stop at a
    // gap in the numbers.
    Config().Write("/Sites/4/Name", wxString::FromUTF8("第二个站"));
    Config().Write("/Sites/4/LogUser", "bo");
    Config().Write("/Sites/4/LogPass", "session:0123");
    Config().Flush();
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_TRUE(pFrame->m_bPasswordsSessionOnly);
    CloseFrame(pFrame);
}

// A stored password the keyring no longer gives is named, with where to set it,
// and no run logs in with an empty password in its place.
TEST_F(SettingsDlgTest, UnreadablePasswordIsToldAndNoRunLogsInWithout) {
    // The server is here to count connections; its reply would matter only if a run got through.
    CScriptedServer service(ReplyWith("HTTP/1.0 500 No\r\n\r\n"));
    Config().Write("/Setup/LogUser", "ann");
    Config().Write("/Setup/LogPass", "secret:00000000deadbeef");
    Config().Write("/Setup/MemberHost", wxString::Format("127.0.0.1:%u", service.Port()));
    Config().Flush();
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !m_arrMessages.empty(); }));
    EXPECT_NE(m_arrMessages[0].find("登录密码"), std::string::npos) << m_arrMessages[0];
    EXPECT_NE(m_arrMessages[0].find("参数设置"), std::string::npos) << m_arrMessages[0];

    // Emptied so that the count below covers the two runs alone, one message for the refresh and
    // one for the listing.
    m_arrMessages.clear();
    wxCommandEvent refresh(wxEVT_MENU, ID_REFRESH_DIR);
    pFrame->ProcessWindowEvent(refresh);
    wxCommandEvent list(EVT_APP_LISTFOLDER);
    pFrame->ProcessWindowEvent(list);
    // Waiting for at least two, then asking for exactly two, makes a third message fail the
    // comparison and not the wait.
    EXPECT_TRUE(PumpUntil([&] { return m_arrMessages.size() >= 2 && !pFrame->IsBusy(); }));
    EXPECT_EQ(m_arrMessages.size(), 2u);
    EXPECT_EQ(service.Accepted(), 0);

    // A password typed into the dialog ends it.
    pFrame->CallAfter([&] {
        CSettingsDlg* pDlg = FindTopLevel<CSettingsDlg>();
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_wndLoginPassword->ChangeValue("typed-again");
        ClickButton(pDlg, wxID_OK);
    });
    wxCommandEvent settings(wxEVT_MENU, ID_SETTINGS);
    pFrame->OnSettings(settings);
    EXPECT_EQ(pFrame->m_strPasswordProblem, "");
    EXPECT_EQ(pFrame->Session().Site().m_socket.m_strAccountPassword, "typed-again");
    CloseFrame(pFrame);
}

} // namespace
