// The runs of the real window against the local emulation of the service:
// refresh, folder listing, execute with progress and abort, and the enabling
// of every command before, during and after a run.
#include "UiTestSupport.h"

#include "platform/settings/Config.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedAccount.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "ui/MessageLogPane.h"
#include "ui/OverwriteDlg.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/RemoteListModel.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

class RunnerFrameTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        m_root = m_pathHome / "site";
        m_local = m_pathHome / "local";
        fs::create_directories(m_root / "images");
        fs::create_directories(m_local);
        // The temporary stream is closed at the end of its statement, so the file is complete on
        // disk before the service starts.
        std::ofstream(m_root / "index.htm") << "<html>home</html>";
        std::ofstream(m_root / "a.htm") << "a";
        std::ofstream(m_root / "b.htm") << "b";
        std::ofstream(m_root / "c.htm") << "c";
        m_pService = StartEmulatedService(m_root);
        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        // Settings asks m_pService for its address, so the service must have been started by now.
        // An empty string is the answer for accepted settings.
        ASSERT_EQ(m_pFrame->Session().ApplySettings(Settings(kEmulatedPassword)), "");
        m_pFrame->Session().SetPauseClock(m_clock);
    }
    // The frame is closed before the service stops. m_pFrame is null when a test has closed the
    // window itself or when SetUp could not start it.
    void TearDown() override {
        if (m_pFrame)
            CloseFrame(m_pFrame);
        m_pService->Stop();
        CUiTest::TearDown();
    }

    StoredSettings Settings(const std::string& password) const {
        return EmulatedAccountSettings(*m_pService, password);
    }
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        m_pFrame->ProcessWindowEvent(event);
    }
    bool Enabled(int id) {
        m_pFrame->DoMenuUpdates();
        return m_pFrame->GetMenuBar()->IsEnabled(id);
    }
    // Starts a command's run and waits for its end.
    void RunToEnd(int id) {
        Command(id);
        ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    }
    std::vector<std::string> RemoteNames() {
        std::vector<std::string> names;
        for (const RemoteRow& row : m_pFrame->m_wndUploadBar->GetModel()->Rows())
            names.push_back(row.entry.strName);
        return names;
    }
    int RemoteRowOf(const std::string& name) {
        const auto& rows = m_pFrame->m_wndUploadBar->GetModel()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].entry.strName == name)
                return static_cast<int>(i);
        return -1;
    }
    // Queues files through the folder dialog, answered with the folder at `index`.
    void QueueFiles(const std::vector<std::string>& paths, int index) {
        wxTheApp->CallAfter([index] {
            auto* pDialog = FindTopLevel<CUploadFolderDlg>();
            ASSERT_NE(pDialog, nullptr);
            pDialog->m_wndFolder->SetSelection(index);
            ClickButton(pDialog, wxID_OK);
        });
        m_pFrame->QueueFiles(paths);
        // A folder the window does not show is listed before anything is asked or queued.
        ASSERT_TRUE(
            PumpUntil([this] { return !m_pFrame->IsBusy() && !m_pFrame->IsQueueing(); }, 60000));
    }
    std::string Queue(const std::string& name, const std::string& bytes) {
        fs::path path = m_local / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    const std::vector<UploadItem>& QueueRows() { return m_pFrame->m_wndView->GetModel()->Rows(); }

    // m_root is the folder the service serves; m_local holds the files to be uploaded from it.
    fs::path m_root, m_local;
    std::unique_ptr<CServiceEmulator> m_pService;
    CRecordingPauseClock m_clock; // outlives the frame
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(RunnerFrameTest, RefreshListsTheRootAndChoosingAFolderListsIt) {
    EXPECT_TRUE(Enabled(ID_REFRESH_DIR));
    EXPECT_FALSE(Enabled(ID_EXECUTE_OPS));
    Command(ID_REFRESH_DIR);
    // During the run: only abort may be chosen, and the remote side is locked.
    EXPECT_TRUE(m_pFrame->IsBusy());
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "正在操作中...");
    for (int id : {ID_REFRESH_DIR, ID_EXECUTE_OPS, ID_MARK_DELETE, ID_MOVE_RENAME, ID_CLEAR_UPLOADS,
                   ID_SETTINGS})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(ID_ABORT_OP));
    EXPECT_FALSE(m_pFrame->m_wndUploadBar->m_wndFolderBox->IsEnabled());
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));

    EXPECT_EQ(RemoteNames(),
              (std::vector<std::string>{"images", "a.htm", "b.htm", "c.htm", "index.htm"}));
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "操作已完成");
    EXPECT_TRUE(m_pFrame->m_wndUploadBar->m_wndFolderBox->IsEnabled());
    EXPECT_TRUE(Enabled(ID_EXECUTE_OPS));
    EXPECT_FALSE(Enabled(ID_ABORT_OP));
    EXPECT_EQ(m_pFrame->m_wndUploadBar->GetFolderEntries(),
              (std::vector<std::string>{"Root", "images/"}));

    std::ofstream(m_root / "images" / "logo.gif") << "GIF89a";
    m_pFrame->m_wndUploadBar->m_wndFolderBox->SetSelection(1);
    wxCommandEvent change(wxEVT_CHOICE, m_pFrame->m_wndUploadBar->m_wndFolderBox->GetId());
    change.SetEventObject(m_pFrame->m_wndUploadBar->m_wndFolderBox);
    m_pFrame->m_wndUploadBar->m_wndFolderBox->ProcessWindowEvent(change);
    ASSERT_TRUE(PumpUntil(
        [this] {
            return !m_pFrame->IsBusy() && !RemoteNames().empty() && RemoteNames()[0] == "logo.gif";
        },
        60000));
    EXPECT_EQ(m_pFrame->m_wndUploadBar->GetSelectedFolder().Text(), "images/");
    EXPECT_TRUE(m_arrMessages.empty());
}

TEST_F(RunnerFrameTest, RefreshWithNoAccountAsksForItAndContactsNobodyUntilGiven) {
    Config().Write(wxString("/") + kSetupSection + "/" + kKeyMemberHost,
                   wxString::FromUTF8(m_pService->HostPort()));
    m_pService->ClearRequests();
    // The settings dialog comes instead of a login; answered by `answer`.
    std::function<void(CSettingsDlg*)> answer;
    int nAsked = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (auto* pDialog = FindTopLevel<CSettingsDlg>(); pDialog && pDialog->IsModal()) {
            ++nAsked;
            answer(pDialog);
        }
    });
    timer.Start(20);

    // No login name, or a stored name without its password: either login can only fail.
    answer = [](CSettingsDlg* pDialog) { ClickButton(pDialog, wxID_CANCEL); };
    for (bool bWithName : {false, true}) {
        SCOPED_TRACE(bWithName ? "a name without a password" : "no login name");
        StoredSettings none = Settings("");
        if (!bWithName)
            none.strLoginName.clear();
        ASSERT_EQ(m_pFrame->Session().ApplySettings(none), "");
        const int nBefore = nAsked;
        Command(ID_REFRESH_DIR);
        EXPECT_EQ(nAsked, nBefore + 1);
        EXPECT_FALSE(m_pFrame->IsBusy());
        EXPECT_TRUE(m_pService->Requests().empty());
        EXPECT_TRUE(m_arrMessages.empty());
    }

    answer = [](CSettingsDlg* pDialog) {
        pDialog->m_wndLoginName->ChangeValue(kEmulatedUser);
        pDialog->m_wndLoginPassword->ChangeValue(kEmulatedPassword);
        ClickButton(pDialog, wxID_OK);
    };
    RunToEnd(ID_REFRESH_DIR);
    timer.Stop();
    EXPECT_EQ(nAsked, 3);
    EXPECT_EQ(RemoteNames(),
              (std::vector<std::string>{"images", "a.htm", "b.htm", "c.htm", "index.htm"}));
    EXPECT_TRUE(m_arrMessages.empty());
    // Stored, so the next refresh asks nothing.
    RunToEnd(ID_REFRESH_DIR);
    EXPECT_EQ(nAsked, 3);
}

TEST_F(RunnerFrameTest, FoldersTheListingLinksToShowNoSize) {
    RunToEnd(ID_REFRESH_DIR);
    const CRemoteListModel* pModel = m_pFrame->m_wndUploadBar->GetModel();
    const int nFolder = RemoteRowOf("images"), nFile = RemoteRowOf("a.htm");
    ASSERT_GE(nFolder, 0);
    ASSERT_GE(nFile, 0);
    const RemoteListing& listing = m_pFrame->Session().Listing();
    // The model's row index is used on the listing as well, which relies on both having the same
    // order.
    EXPECT_TRUE(CRemoteListModel::IsFolderRow(listing, listing.rows[nFolder]));
    EXPECT_FALSE(CRemoteListModel::IsFolderRow(listing, listing.rows[nFile]));
    wxVariant folderSize, fileSize;
    pModel->GetValueByRow(folderSize, nFolder, CRemoteListModel::ColSize);
    pModel->GetValueByRow(fileSize, nFile, CRemoteListModel::ColSize);
    EXPECT_EQ(folderSize.GetString(), "");
    // a.htm holds the single byte "a"; the unit stays "bytes" for one byte too.
    EXPECT_EQ(fileSize.GetString(), "1 bytes");
}

TEST_F(RunnerFrameTest, ExecuteUploadsTheQueueThenSendsTheMarksInOrder) {
    RunToEnd(ID_REFRESH_DIR);
    const std::string one = RandomBytes(1, 1), two = RandomBytes(200000, 2),
                      three = RandomBytes(3 << 20, 3);
    QueueFiles({Queue("one.bin", one), Queue("two.bin", two)}, 0);
    QueueFiles({Queue("three.bin", three)}, 1); // images/
    ASSERT_EQ(QueueRows().size(), 3u);
    EXPECT_EQ(QueueRows()[2].folder.Text(), "images/");
    EXPECT_EQ(Config().Read("/Setup/LastUploadFolderName", "").utf8_string(), "images/");

    // Delete a.htm, move b.htm into images/, delete c.htm.
    auto row = [this](const std::string& name) { return size_t(RemoteRowOf(name)); };
    m_pFrame->Session().MarkDelete({row("a.htm")});
    m_pFrame->Session().MarkMove({row("b.htm")}, CRemoteFolder::FromText("images/"), "");
    m_pFrame->Session().MarkDelete({row("c.htm")});
    EXPECT_EQ(CRemoteListModel::OperationText(
                  m_pFrame->m_wndUploadBar->GetModel()->Rows()[row("b.htm")].operation),
              "/images/b.htm");
    m_pService->ClearRequests();
    RunToEnd(ID_EXECUTE_OPS);

    for (const UploadItem& row : QueueRows()) {
        EXPECT_EQ(row.state, UploadState::Done) << row.strFileName;
        EXPECT_EQ(row.nPercent, 100) << row.strFileName;
    }
    EXPECT_EQ(ReadFile(m_root / "one.bin"), one);
    EXPECT_EQ(ReadFile(m_root / "two.bin"), two);
    EXPECT_EQ(ReadFile(m_root / "images" / "three.bin"), three);
    std::vector<std::string> order;
    for (const EmulatorRequest& r : m_pService->Requests()) {
        std::string q = r.Query();
        size_t at = q.find("action=");
        order.push_back(r.Path() == "/Members/processUpload.jsp" ? "upload"
                        : at != std::string::npos ? q.substr(at + 7, q.find('&', at) - at - 7)
                                                  : "list");
    }
    // Each folder sent to is listed before and after its uploads, which proves
    // them; then the move, with its target listed before and both folders
    // after it, the deletions and the listing that proves them.
    EXPECT_EQ(order, (std::vector<std::string>{"list", "list", "upload", "upload", "upload", "list",
                                               "list", "list", "rename", "list", "list", "delete",
                                               "delete", "list"}));
    EXPECT_FALSE(fs::exists(m_root / "a.htm"));
    EXPECT_EQ(ReadFile(m_root / "images" / "b.htm"), "b");
    EXPECT_FALSE(fs::exists(m_root / "c.htm"));
    // The list is rebuilt: the marks are gone.
    for (const RemoteRow& row : m_pFrame->m_wndUploadBar->GetModel()->Rows())
        EXPECT_EQ(row.operation.kind, PendingOperation::Kind::None);
    EXPECT_TRUE(m_arrMessages.empty());
}

TEST_F(RunnerFrameTest, FilesDroppedOnTheQueueAreQueuedWithOneFolderChoice) {
    // The drop target sits on the list's inner main window, not on the control itself. Calling it
    // directly spares the test a real drag.
    auto* pTarget = dynamic_cast<wxFileDropTarget*>(
        m_pFrame->m_wndView->m_wndQueue->GetMainWindow()->GetDropTarget());
    ASSERT_NE(pTarget, nullptr);
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(Queue("d1.txt", "1")));
    dropped.Add(wxString::FromUTF8(Queue("d2.txt", "2")));
    dropped.Add(wxString::FromUTF8(m_local.string())); // a folder is left out
    ASSERT_TRUE(pTarget->OnDropFiles(0, 0, dropped));
    // The folder is asked once the drop has ended: answer it when it comes.
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (auto* pDialog = FindTopLevel<CUploadFolderDlg>(); pDialog && pDialog->IsModal())
            ClickButton(pDialog, wxID_OK);
    });
    answer.Start(20);
    // Two rows from three dropped paths: the folder among them adds none.
    ASSERT_TRUE(PumpUntil([this] { return QueueRows().size() == 2; }, 5000));
    EXPECT_EQ(QueueRows()[0].strFileName, "d1.txt");
    // The dialog was confirmed without touching its selection, so the files go to the folder it
    // offered first.
    EXPECT_EQ(QueueRows()[1].folder.Text(), "Root");
}

TEST_F(RunnerFrameTest, AbortDuringASlowUploadAbortsThatRowAndTheRunGoesOn) {
    RunToEnd(ID_REFRESH_DIR);
    QueueFiles({Queue("big.bin", RandomBytes(32 << 20, 4)), Queue("small1.bin", "x"),
                Queue("small2.bin", "y")},
               0);
    m_pService->SetUploadBytesPerSecond(512 * 1024);
    Command(ID_EXECUTE_OPS);
    // The progress cell moves while the upload goes on.
    ASSERT_TRUE(PumpUntil([this] { return QueueRows()[0].nPercent > 0; }, 30000));
    EXPECT_TRUE(Enabled(ID_ABORT_OP));
    m_pService->SetUploadBytesPerSecond(0);
    Command(ID_ABORT_OP);
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    EXPECT_EQ(QueueRows()[0].state, UploadState::Aborted);
    EXPECT_EQ(QueueRows()[1].state, UploadState::Done);
    EXPECT_EQ(QueueRows()[2].state, UploadState::Done);
    EXPECT_TRUE(m_arrMessages.empty()) << "the user's own abort is no failure";
    // The log has it, with its folder and file, as no failure.
    const LogEntry* pAborted = nullptr;
    for (const LogEntry& entry : m_pFrame->Session().Log().Entries())
        if (entry.strFile == "big.bin")
            pAborted = &entry;
    ASSERT_NE(pAborted, nullptr);
    EXPECT_FALSE(pAborted->bFailure);
    EXPECT_EQ(pAborted->strFolder, "Root");
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "操作已完成");

    // The row says it was aborted; Execute leaves it, Retry takes it alone.
    wxVariant cell;
    m_pFrame->m_wndView->GetModel()->GetValueByRow(cell, 0, CUploadQueueModel::ColProgress);
    auto* pCell = dynamic_cast<CProgressCellData*>(cell.GetData());
    ASSERT_NE(pCell, nullptr);
    EXPECT_EQ(pCell->m_strText.utf8_string(), "已中止");
    EXPECT_GT(pCell->m_nPercent, 0) << "it keeps its bar as it stood";
    EXPECT_EQ(m_pFrame->m_wndView->TipOfRow(0).utf8_string(), pAborted->strCause);
    EXPECT_TRUE(m_pFrame->m_wndView->TipOfRow(1).empty());
    m_pService->ClearRequests();
    RunToEnd(ID_EXECUTE_OPS);
    EXPECT_EQ(QueueRows()[0].state, UploadState::Aborted);
    EXPECT_EQ(m_pService->Requests().size(), 1u) << "only the closing listing";
    EXPECT_TRUE(Enabled(ID_RETRY_FAILED));
    m_pService->ClearRequests();
    RunToEnd(ID_RETRY_FAILED);
    EXPECT_EQ(QueueRows()[0].state, UploadState::Done);
    EXPECT_FALSE(Enabled(ID_RETRY_FAILED));
    EXPECT_EQ(m_pService->Requests().size(), 3u) << "the listings before and after, one upload";
}

// A file whose name the folder lists is queued only once the user says so;
// "for the rest" answers the other such files of the same drop.
TEST_F(RunnerFrameTest, QueueingOverAListedFileAsksReplaceOrSkip) {
    RunToEnd(ID_REFRESH_DIR);
    const std::vector<std::string> paths = {Queue("a.htm", "new a"), Queue("new.htm", "n"),
                                            Queue("b.htm", "new b"), Queue("c.htm", "new c")};
    struct Case {
        const char* pszName;
        std::vector<int> arrAnswers; // for each question: replace or skip
        bool bForTheRest;            // ticked on the first question
        std::vector<std::string> arrQueued;
    } cases[] = {
        {"skip one, replace the next",
         {COverwriteDlg::IDC_SKIP, COverwriteDlg::IDC_REPLACE, COverwriteDlg::IDC_SKIP},
         false,
         {"new.htm", "b.htm"}},
        {"skip the rest", {COverwriteDlg::IDC_SKIP}, true, {"new.htm"}},
        {"replace the rest",
         {COverwriteDlg::IDC_REPLACE},
         true,
         {"a.htm", "new.htm", "b.htm", "c.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_pFrame->Session().ClearUploads();
        std::vector<std::string> asked;
        size_t next = 0;
        wxTimer answer;
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            auto* pDialog = FindTopLevel<COverwriteDlg>();
            if (!pDialog || !pDialog->IsModal() || next >= c.arrAnswers.size())
                return;
            asked.push_back(pDialog->GetTitle().utf8_string());
            pDialog->m_wndForTheRest->SetValue(c.bForTheRest);
            ClickButton(pDialog, c.arrAnswers[next++]);
        });
        answer.Start(20);
        QueueFiles(paths, 0);
        answer.Stop();
        EXPECT_EQ(next, c.arrAnswers.size()) << "asked once per listed file, or once for all";
        std::vector<std::string> queued;
        for (const UploadItem& item : QueueRows())
            queued.push_back(item.strFileName);
        EXPECT_EQ(queued, c.arrQueued);
    }
    // Into a folder the window does not show: that folder is listed first and
    // its file of the same name asked about; the listing shown keeps its marks.
    std::ofstream(m_root / "images" / "a.htm") << "kept";
    m_pFrame->Session().ClearUploads();
    m_pFrame->Session().MarkDelete({static_cast<size_t>(RemoteRowOf("c.htm"))});
    int nAsked = 0;
    wxTimer skip;
    skip.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (auto* pDialog = FindTopLevel<COverwriteDlg>(); pDialog && pDialog->IsModal()) {
            ++nAsked;
            ClickButton(pDialog, COverwriteDlg::IDC_SKIP);
        }
    });
    skip.Start(20);
    QueueFiles({paths[0], paths[1]}, 1); // images/
    skip.Stop();
    EXPECT_EQ(nAsked, 1);
    ASSERT_EQ(QueueRows().size(), 1u);
    EXPECT_EQ(QueueRows()[0].strFileName, "new.htm");
    EXPECT_EQ(QueueRows()[0].folder.Text(), "images/");
    EXPECT_EQ(ReadFile(m_root / "images" / "a.htm"), "kept");
    EXPECT_TRUE(m_pFrame->Session().Listing().folder.IsRoot());
    EXPECT_TRUE(m_pFrame->Session().HasMarks());
}

// Rows not done and marks come back after a restart; quitting asks first.
TEST_F(RunnerFrameTest, TheQueueAndTheMarksComeBackAfterARestart) {
    const std::string kept = (m_pathHome / "state" / "queue.txt").string();
    m_pFrame->KeepQueue(kept);
    RunToEnd(ID_REFRESH_DIR);
    QueueFiles({Queue("one.htm", "1"), Queue("two.htm", "2")}, 0);
    m_pFrame->Session().MarkDelete({static_cast<size_t>(RemoteRowOf("a.htm"))});

    std::vector<std::string> questions;
    int nAnswer = wxCANCEL;
    auto ask = [&](const wxString& text, const wxString&, const wxString&, bool) {
        questions.push_back(text.utf8_string());
        return nAnswer;
    };
    m_pFrame->m_fnAsk = ask;
    // F5 would clear the mark: asked, and "no" keeps it.
    nAnswer = wxNO;
    Command(ID_REFRESH_DIR);
    EXPECT_FALSE(m_pFrame->IsBusy());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("标记"), std::string::npos) << questions[0];
    // Quitting asks too; Cancel stays.
    nAnswer = wxCANCEL;
    EXPECT_FALSE(m_pFrame->Close(false));
    ASSERT_EQ(questions.size(), 2u);
    nAnswer = wxYES;
    EXPECT_TRUE(m_pFrame->Close(false));
    ASSERT_TRUE(
        PumpUntil([this] { return wxTopLevelWindows.IndexOf(m_pFrame) == wxNOT_FOUND; }, 10000));
    m_pFrame = nullptr;

    m_pFrame = StartFrame();
    ASSERT_NE(m_pFrame, nullptr);
    ASSERT_EQ(m_pFrame->Session().ApplySettings(Settings(kEmulatedPassword)), "");
    m_pFrame->KeepQueue(kept);
    ASSERT_EQ(QueueRows().size(), 2u);
    EXPECT_EQ(QueueRows()[1].strFileName, "two.htm");
    EXPECT_EQ(QueueRows()[0].state, UploadState::Waiting);
    ASSERT_GE(RemoteRowOf("a.htm"), 0) << "the marked rows are shown again";
    EXPECT_EQ(m_pFrame->m_wndUploadBar->GetModel()->Rows()[RemoteRowOf("a.htm")].operation.kind,
              PendingOperation::Kind::Delete);
    EXPECT_TRUE(Enabled(ID_EXECUTE_OPS));
    RunToEnd(ID_EXECUTE_OPS);
    EXPECT_EQ(ReadFile(m_root / "two.htm"), "2");
    EXPECT_FALSE(fs::exists(m_root / "a.htm"));
    EXPECT_TRUE(m_arrMessages.empty()) << m_arrMessages.front();

    // Discarding at the quit leaves nothing for the next start.
    QueueFiles({Queue("three.htm", "3")}, 0);
    m_pFrame->m_fnAsk = [](const wxString&, const wxString&, const wxString&, bool) {
        return int(wxNO);
    };
    EXPECT_TRUE(m_pFrame->Close(false));
    ASSERT_TRUE(
        PumpUntil([this] { return wxTopLevelWindows.IndexOf(m_pFrame) == wxNOT_FOUND; }, 10000));
    m_pFrame = StartFrame();
    ASSERT_NE(m_pFrame, nullptr);
    m_pFrame->KeepQueue(kept);
    EXPECT_TRUE(QueueRows().empty());
}

// A mark taken off leaves nothing to keep: quitting asks nothing, and the next
// start neither shows nor sends it.
TEST_F(RunnerFrameTest, AMarkTakenOffIsNeitherAskedAboutNorBackAfterARestart) {
    const std::string kept = (m_pathHome / "state" / "queue.txt").string();
    m_pFrame->KeepQueue(kept);
    RunToEnd(ID_REFRESH_DIR);
    const size_t row = static_cast<size_t>(RemoteRowOf("a.htm"));
    m_pFrame->Session().MarkDelete({row});
    m_pFrame->Session().Unmark({row});
    int nAsked = 0;
    m_pFrame->m_fnAsk = [&](const wxString&, const wxString&, const wxString&, bool) {
        ++nAsked;
        return int(wxYES);
    };
    EXPECT_TRUE(m_pFrame->Close(false));
    EXPECT_EQ(nAsked, 0);
    ASSERT_TRUE(
        PumpUntil([this] { return wxTopLevelWindows.IndexOf(m_pFrame) == wxNOT_FOUND; }, 10000));
    m_pFrame = StartFrame();
    ASSERT_NE(m_pFrame, nullptr);
    ASSERT_EQ(m_pFrame->Session().ApplySettings(Settings(kEmulatedPassword)), "");
    m_pFrame->Session().SetPauseClock(m_clock);
    m_pFrame->KeepQueue(kept);
    EXPECT_FALSE(m_pFrame->Session().HasMarks());
    RunToEnd(ID_REFRESH_DIR);
    RunToEnd(ID_EXECUTE_OPS);
    EXPECT_TRUE(fs::exists(m_root / "a.htm"));
}

TEST_F(RunnerFrameTest, ClosingDuringARunIsRefusedOrEndsTheRunFirst) {
    RunToEnd(ID_REFRESH_DIR);
    QueueFiles({Queue("big.bin", RandomBytes(32 << 20, 5)), Queue("next.bin", "n")}, 0);
    m_pService->SetUploadBytesPerSecond(256 * 1024);
    Command(ID_EXECUTE_OPS);
    ASSERT_TRUE(PumpUntil([this] { return QueueRows()[0].nPercent > 0; }, 30000));
    // A close the user asks for is refused while the run goes on.
    EXPECT_FALSE(m_pFrame->Close(false));
    EXPECT_TRUE(m_pFrame->IsBusy());
    ASSERT_EQ(m_arrMessages.size(), 1u);
    // One that cannot be refused ends the run, waits for the worker, and shows no box.
    wxWindow* pFrame = m_pFrame;
    m_pFrame = nullptr;
    pFrame->Close(true);
    EXPECT_TRUE(PumpUntil([&] { return wxTopLevelWindows.IndexOf(pFrame) == wxNOT_FOUND; }, 10000));
    EXPECT_EQ(m_arrMessages.size(), 1u);
    EXPECT_FALSE(fs::exists(m_root / "next.bin"));
}

TEST_F(RunnerFrameTest, FailedLoginEndsTheRunWithTheOldRowsAndTheirFolder) {
    std::ofstream(m_root / "images" / "logo.gif") << "GIF89a";
    RunToEnd(ID_REFRESH_DIR);
    ASSERT_TRUE(m_pFrame->Session().StartListFolder(CRemoteFolder::FromText("images/")));
    ASSERT_TRUE(PumpUntil([this] { return !m_pFrame->IsBusy(); }, 60000));
    auto before = RemoteNames();
    ASSERT_EQ(before, std::vector<std::string>{"logo.gif"});
    ASSERT_EQ(m_pFrame->Session().ApplySettings(Settings("wrong")), "");
    RunToEnd(ID_REFRESH_DIR);
    EXPECT_EQ(RemoteNames(), before);
    // The box names the folder the list shows, the one its marks go to.
    EXPECT_EQ(m_pFrame->m_wndUploadBar->m_wndFolderBox->GetStringSelection(), "images/");
    EXPECT_EQ(m_arrMessages.size(), 1u);
    EXPECT_TRUE(Enabled(ID_REFRESH_DIR));
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "完成，1 个失败");
    // A run without failures says so again.
    ASSERT_EQ(m_pFrame->Session().ApplySettings(Settings(kEmulatedPassword)), "");
    RunToEnd(ID_REFRESH_DIR);
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "操作已完成");
}

TEST_F(RunnerFrameTest, FiveFailedUploadsGiveFiveLogLinesAndOneSummary) {
    RunToEnd(ID_REFRESH_DIR);
    m_arrMessages.clear();
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(Queue("文件 " + std::to_string(i) + ".txt", "x"));
    QueueFiles(paths, 0);
    m_pService->SetFault(EmulatorExchange::Upload, EmulatorFault::ErrorStatus);
    const size_t nBefore = m_pFrame->Session().Log().Entries().size();
    RunToEnd(ID_EXECUTE_OPS);
    m_pService->ResetFaults();

    EXPECT_EQ(m_arrMessages, std::vector<std::string>{"5 个上传中有 5 个没有完成；详见消息日志。"})
        << "no box for each failure";
    EXPECT_EQ(m_pFrame->m_wndStatusBar->GetStatusText(1).utf8_string(), "完成，5 个失败");
    std::vector<std::string> failed;
    const auto& entries = m_pFrame->Session().Log().Entries();
    for (size_t i = nBefore; i < entries.size(); ++i)
        if (entries[i].bFailure) {
            failed.push_back(entries[i].strFile);
            EXPECT_FALSE(entries[i].strCause.empty());
        }
    EXPECT_EQ(failed, (std::vector<std::string>{"文件 0.txt", "文件 1.txt", "文件 2.txt",
                                                "文件 3.txt", "文件 4.txt"}));
    // The pane shows every line of the log, the file in its column.
    auto* pLog = m_pFrame->m_wndMessageLog->GetModel();
    ASSERT_EQ(pLog->GetCount(), entries.size());
    wxVariant cell;
    pLog->GetValueByRow(cell, static_cast<unsigned int>(nBefore), CMessageLogModel::ColFile);
    EXPECT_EQ(cell.GetString().utf8_string(), entries[nBefore].strFile);
}

} // namespace
