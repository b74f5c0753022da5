// Editing a site file in place, in the real window against the emulation: the
// editor is the test, which writes the private copy as an editor saves it;
// each save is asked about and uploaded with proof, and a site copy changed
// meanwhile is replaced only after its own question.
#include "EmulatedFrameTest.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "ui/EditQuestionDlg.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"

#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "笔记 本.htm";

class EditFrameTest : public CEmulatedFrameTest {
protected:
    void SetUp() override {
        CEmulatedFrameTest::SetUp();
        std::ofstream(m_root / fs::u8path(kName), std::ios::binary) << "<p>v0</p>";
        ConfigureFrame();
        // Every question of an edit is answered from the list, in order.
        m_answer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { AnswerQuestion(); });
        m_answer.Start(20);
    }
    // The public address, a private folder of the test's, and the editor and
    // the frame's own questions answered by the test.
    void ConfigureFrame() {
        StoredSettings settings = EmulatedAccountSettings(*m_pService);
        settings.strPublicSiteAddress = "http://" + m_pService->HostPort();
        ASSERT_EQ(m_pFrame->Session().ApplySettings(settings), "");
        fs::create_directories(m_pathHome / "运行 时");
        m_pFrame->Session().Edits().SetBaseFolder((m_pathHome / "运行 时").string());
        m_pFrame->m_fnOpenEditor = [this](const std::string& path) {
            m_arrEditorOpened.push_back(path);
            return std::string();
        };
        m_pFrame->m_fnAsk = [this](const wxString& text, const wxString&, const wxString&, bool) {
            m_arrAsked.push_back(text.utf8_string());
            return m_nAskAnswer;
        };
    }
    void TearDown() override {
        m_answer.Stop();
        CEmulatedFrameTest::TearDown();
    }

    struct Answer {
        int nButton;
        bool bDontAsk = false;
    };
    void AnswerQuestion() {
        auto* pDialog = FindTopLevel<CEditQuestionDlg>();
        if (!pDialog || !pDialog->IsModal() || m_bAnswering)
            return;
        m_bAnswering = true;
        m_arrQuestions.push_back(pDialog->GetTitle().utf8_string());
        if (m_fnShoot)
            m_fnShoot(pDialog);
        if (m_arrAnswers.empty()) {
            ADD_FAILURE() << "asked unexpectedly: " << m_arrQuestions.back();
            ClickButton(pDialog, CEditQuestionDlg::IDC_NO);
        } else {
            const Answer answer = m_arrAnswers.front();
            m_arrAnswers.erase(m_arrAnswers.begin());
            if (pDialog->m_wndDontAsk)
                pDialog->m_wndDontAsk->SetValue(answer.bDontAsk);
            ClickButton(pDialog, answer.nButton);
        }
        m_bAnswering = false;
    }

    // Refreshes, selects the file and chooses Edit from the remote list's menu.
    void OpenEdit() {
        Command(ID_REFRESH_DIR);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
        CUploadBar* pBar = m_pFrame->m_wndUploadBar;
        const auto& rows = m_pFrame->Session().Listing().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (ServiceToUtf8(rows[i].entry.strName) == kName)
                pBar->m_wndRemoteList->Select(
                    pBar->GetModel()->GetItem(pBar->GetModel()->ShownRow(i)));
        std::unique_ptr<wxMenu> pMenu(pBar->CreateContextMenu());
        pMenu->UpdateUI(pBar->GetEventHandler());
        ASSERT_TRUE(pMenu->IsEnabled(ID_EDIT_REMOTE));
        wxCommandEvent command(wxEVT_MENU, ID_EDIT_REMOTE);
        command.SetEventObject(pBar);
        pBar->GetEventHandler()->ProcessEvent(command);
        ASSERT_TRUE(PumpUntil(
            [this] { return !m_pFrame->IsBusy() && m_arrEditorOpened.size() == 1; }, 60000));
        ASSERT_EQ(ReadFile(fs::u8path(m_arrEditorOpened[0])), "<p>v0</p>");
    }
    // Saves the copy as an editor does: a new file renamed over it.
    void EditorSaves(const std::string& bytes) {
        const fs::path copy = fs::u8path(m_arrEditorOpened.at(0));
        const fs::path next = copy.parent_path() / ".goutputstream-1";
        std::ofstream(next, std::ios::binary) << bytes;
        fs::rename(next, copy);
    }
    const EditedFile& Edit() { return m_pFrame->Session().Edits().Files().at(0); }
    // Waits until the save went its way: the edit no longer waits nor uploads.
    bool SaveHandled(EditState state) {
        return PumpUntil(
            [&] {
                return !m_pFrame->IsBusy() && !m_pFrame->Session().Edits().HasPending() &&
                       Edit().state == state;
            },
            60000);
    }
    std::string SiteFile() { return ReadFile(m_root / fs::u8path(kName)); }
    size_t EditLogCount(LogOutcome outcome) {
        size_t n = 0;
        for (const LogEntry& entry : m_pFrame->Session().Log().Entries())
            n += entry.kind == LogKind::Edit && entry.outcome == outcome;
        return n;
    }

    std::vector<std::string> m_arrEditorOpened, m_arrAsked, m_arrQuestions;
    std::vector<Answer> m_arrAnswers;
    std::function<void(wxDialog*)> m_fnShoot;
    int m_nAskAnswer = wxYES;
    bool m_bAnswering = false;
    wxTimer m_answer;
};

// Three saves are three uploads, each proven on the emulation's disk; the
// second question turns the question off, so the third save goes unasked.
TEST_F(EditFrameTest, ThreeSavesInTheEditorAreThreeProvenUploads) {
    OpenEdit();
    const char* const versions[] = {"<p>v1</p>", "<p>version 2</p>", "<p>version 3</p>"};
    m_arrAnswers = {{CEditQuestionDlg::IDC_YES}, {CEditQuestionDlg::IDC_YES, true}};
    for (const char* bytes : versions) {
        SCOPED_TRACE(bytes);
        EditorSaves(bytes);
        ASSERT_TRUE(SaveHandled(EditState::Uploaded)) << Edit().strFailure;
        EXPECT_EQ(SiteFile(), bytes);
    }
    EXPECT_EQ(m_arrQuestions.size(), 2u);
    EXPECT_EQ(EditLogCount(LogOutcome::Done), 3u);
    EXPECT_TRUE(m_arrMessages.empty());

    // Nothing is left to upload: quitting asks nothing about edits, and the copies go.
    const std::string privateRoot = m_pFrame->Session().Edits().Root();
    CloseFrame(m_pFrame);
    EXPECT_TRUE(m_arrAsked.empty());
    EXPECT_FALSE(fs::exists(fs::u8path(privateRoot)));
}

// The site's copy changed after the edit opened it (same size, other bytes):
// the upload is asked about once more, and no keeps it; quitting then asks,
// and a second save with Replace puts the edit on the site.
TEST_F(EditFrameTest, ASiteCopyChangedMeanwhileIsReplacedOnlyAfterTheQuestion) {
    OpenEdit();
    std::ofstream(m_root / fs::u8path(kName), std::ios::binary) << "<p>v9</p>";
    m_arrAnswers = {{CEditQuestionDlg::IDC_YES}, {CEditQuestionDlg::IDC_NO}};
    EditorSaves("<p>mine</p>");
    ASSERT_TRUE(SaveHandled(EditState::Changed));
    EXPECT_EQ(SiteFile(), "<p>v9</p>");
    ASSERT_EQ(m_arrQuestions.size(), 2u);
    EXPECT_NE(m_arrQuestions[1], m_arrQuestions[0]) << "its own question";
    EXPECT_EQ(EditLogCount(LogOutcome::KeptSite), 1u);

    m_nAskAnswer = wxNO;
    m_pFrame->Close();
    PumpEvents(50);
    ASSERT_EQ(m_arrAsked.size(), 1u) << "quitting asks about the edit not uploaded";
    ASSERT_TRUE(m_pFrame->IsShown()) << "and stays when told";

    m_arrAnswers = {{CEditQuestionDlg::IDC_YES}, {CEditQuestionDlg::IDC_YES}};
    EditorSaves("<p>mine, again</p>");
    ASSERT_TRUE(SaveHandled(EditState::Uploaded)) << Edit().strFailure;
    EXPECT_EQ(SiteFile(), "<p>mine, again</p>");
    EXPECT_EQ(EditLogCount(LogOutcome::Replace), 1u);
    EXPECT_EQ(m_arrQuestions.size(), 4u);
}

// Pictures of the two questions in both languages, for people to look at
// (only with SITEDOCK_TEST_SHOTS naming a folder). Each language gets a window
// of its own, started in it, and the layers below the window speak it too.
TEST_F(EditFrameTest, QuestionShots) {
    const char* pszFolder = std::getenv("SITEDOCK_TEST_SHOTS");
    if (!pszFolder || !*pszFolder)
        GTEST_SKIP() << "no SITEDOCK_TEST_SHOTS";
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    for (const char* language : {"zh_CN", "en_US"}) {
        CloseFrame(m_pFrame);
        ASSERT_NE(std::setlocale(LC_MESSAGES, (std::string(language) + ".UTF-8").c_str()), nullptr);
        BindTextCatalog();
        LoadTranslations(language == std::string("en_US") ? "en" : "zh_CN");
        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        m_pFrame->Session().SetPauseClock(m_clock);
        m_pFrame->Session().SetUploadRecordPath((m_pathHome / "record.sqlite3").string());
        ConfigureFrame();
        m_arrEditorOpened.clear();
        std::ofstream(m_root / fs::u8path(kName), std::ios::binary) << "<p>v0</p>";
        OpenEdit();
        int n = 0;
        m_fnShoot = [&](wxDialog* pDialog) {
            pDialog->Raise();
            PumpEvents(300);
            const std::string path = std::string(pszFolder) + "/edit-" +
                                     (n++ == 0 ? "upload-" : "site-changed-") + language + ".png";
            const std::string command = "timeout 20 import -window root '" + path + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        };
        std::ofstream(m_root / fs::u8path(kName), std::ios::binary) << "<p>elsewhere</p>";
        m_arrAnswers = {{CEditQuestionDlg::IDC_YES}, {CEditQuestionDlg::IDC_NO}};
        EditorSaves("<p>mine</p>");
        ASSERT_TRUE(SaveHandled(EditState::Changed));
        m_fnShoot = nullptr;
        CloseFrame(m_pFrame);
        wxTranslations::Set(nullptr);
        m_pFrame = StartFrame(); // the fixture closes one
    }
    std::setlocale(LC_MESSAGES, before.c_str());
    BindTextCatalog();
}

} // namespace
