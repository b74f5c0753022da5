// The window as a screen reader meets it: a client on the desktop's
// accessibility bus (AT-SPI, tests/ui/a11y-client.py) finds the lists by their
// names, a row by the text of its first cell and a command by its role and
// name, reads the cells out and acts on them, while the window runs on. Runs
// under run-headless.sh --a11y.
#include "UiTestSupport.h"

#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedAccount.h"
#include "tests/support/EmulatedService.h"
#include "ui/LocalFileList.h"
#include "ui/MessageLogPane.h"
#include "ui/Resources.h"
#include "ui/ShellTreeBar.h"
#include "ui/SyncPlanDlg.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueModel.h"
#include "ui/UploadQueueView.h"

#include <wx/combobox.h>
#include <wx/timer.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Texts as the window shows them, in the language of the test's session.
std::string T(const char* pszText) {
    return Tr(pszText).utf8_string();
}
std::string LocalListName() {
    return T(CLocalFileList::kAccessibleName);
}
std::string RemoteListName() {
    return T(CUploadBar::kListAccessibleName);
}
std::string QueueName() {
    return T(CUploadQueueView::kListAccessibleName);
}

struct ClientResult {
    int nStatus = -1; // the exit status; -1 when it had to be ended
    std::vector<std::string> arrLines;
};

// Runs the client against this process, answering it meanwhile.
ClientResult RunClient(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", SITEDOCK_A11Y_CLIENT,
                                     std::to_string(::getpid())};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    ClientResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int nError = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (nError != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(nError);
        return result;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    int nStatus = 0;
    bool bEnded = PumpUntil(
        [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                out.append(buffer, static_cast<size_t>(n));
            return ::waitpid(pid, &nStatus, WNOHANG) == pid;
        },
        60000);
    if (!bEnded) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
        ADD_FAILURE() << "the accessibility client did not finish";
    } else {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        result.nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
    ::close(fds[0]);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        result.arrLines.push_back(line);
    return result;
}

class AccessibilityTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        m_root = m_pathHome / "site";
        m_local = m_pathHome / "local";
        fs::create_directories(m_root);
        fs::create_directories(m_local / "inner");
        std::ofstream(m_root / "index.htm") << "<html>home</html>";
        std::ofstream(m_local / "known.txt") << std::string(1234, 'k');
        std::ofstream(m_local / "inner" / "deep.txt") << "d";
        m_pService = StartEmulatedService(m_root);
        Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(m_local.string()));
        m_pFrame = StartFrame();
        ASSERT_NE(m_pFrame, nullptr);
        ASSERT_EQ(m_pFrame->Session().ApplySettings(EmulatedAccountSettings(*m_pService)), "");
    }
    void TearDown() override {
        if (m_pFrame)
            CloseFrame(m_pFrame);
        m_pService->Stop();
        CUiTest::TearDown();
    }
    CLocalFileList& TheLocalList() { return *m_pFrame->m_wndShellTreeBar->m_wndList; }
    // The cells of a row as the client reads them out; none if it found no row.
    std::vector<std::string> ReadRow(const std::string& strList, const std::string& text) {
        ClientResult result = RunClient({"row", strList, text});
        EXPECT_EQ(result.nStatus, 0) << strList << " / " << text;
        return result.arrLines;
    }
    void Run(const std::vector<std::string>& args) {
        EXPECT_EQ(RunClient(args).nStatus, 0) << args[0] << " " << args.back();
    }

    fs::path m_root, m_local;
    std::unique_ptr<CServiceEmulator> m_pService;
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(AccessibilityTest, TheLocalListIsReadOutAndAFolderOpensFromItsRow) {
    CLocalFileList& list = TheLocalList();
    long nRow = -1;
    for (long i = 0; i < list.GetItemCount(); ++i)
        if (list.GetEntries()[i].name == "known.txt")
            nRow = i;
    ASSERT_GE(nRow, 0);
    std::vector<std::string> expected;
    for (int nColumn = 0; nColumn < 4; ++nColumn)
        expected.push_back(list.GetItemText(nRow, nColumn).utf8_string());
    std::vector<std::string> cells = ReadRow(LocalListName(), "known.txt");
    EXPECT_EQ(cells, expected);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[1], "1,234");
    EXPECT_FALSE(cells[2].empty());
    EXPECT_FALSE(cells[3].empty());
    EXPECT_EQ(ReadRow(LocalListName(), "..").at(2), T(kFolderTypeText));

    // The row's action opens the folder, as a double-click does, and the
    // reader then finds the folder's own rows.
    Run({"activate", LocalListName(), "inner"});
    EXPECT_TRUE(PumpUntil([&] { return list.GetFolder() == (m_local / "inner").string(); }));
    EXPECT_EQ(m_pFrame->m_wndShellTreeBar->m_wndLocation->GetValue().utf8_string(),
              (m_local / "inner").string());
    EXPECT_EQ(ReadRow(LocalListName(), "deep.txt").at(1), "1");
    EXPECT_EQ(RunClient({"row", LocalListName(), "known.txt"}).nStatus, 1)
        << "a row of the folder left";
}

TEST_F(AccessibilityTest, CommandsByNameAndTheQueueStatesReadOut) {
    // The refresh command, found in the menu by its name.
    Run({"click", "menu item", T("刷新目录")});
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !m_pFrame->IsBusy() && !m_pFrame->m_wndUploadBar->GetModel()->Rows().empty();
        },
        60000));
    std::vector<std::string> remote = ReadRow(RemoteListName(), "index.htm");
    ASSERT_EQ(remote.size(), 3u);
    EXPECT_EQ(remote[2], "");

    // Queueing from the local row (the folder question answered as it comes).
    std::ofstream(m_local / "gone.txt") << "g";
    PumpUntil([&] {
        const auto& entries = TheLocalList().GetEntries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const LocalEntry& e) { return e.name == "gone.txt"; });
    });
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (auto* pDialog = FindTopLevel<CUploadFolderDlg>(); pDialog && pDialog->IsModal())
            ClickButton(pDialog, wxID_OK);
    });
    answer.Start(50);
    Run({"activate", LocalListName(), "known.txt"});
    Run({"activate", LocalListName(), "gone.txt"});
    const auto& rows = m_pFrame->m_wndView->GetModel()->Rows();
    ASSERT_TRUE(PumpUntil([&] { return rows.size() == 2; }));
    EXPECT_EQ(ReadRow(QueueName(), "known.txt"),
              (std::vector<std::string>{"known.txt", "Root", ""}));

    // One upload goes through, one cannot: each progress cell says so.
    fs::remove(m_local / "gone.txt");
    Run({"click", "menu item", T("执行操作")});
    ASSERT_TRUE(PumpUntil([&] { return !m_pFrame->IsBusy(); }, 60000));
    answer.Stop();
    EXPECT_EQ(ReadRow(QueueName(), "known.txt").at(2),
              T(CUploadQueueModel::StateText(UploadState::Done)));
    EXPECT_EQ(ReadRow(QueueName(), "gone.txt").at(2),
              T(CUploadQueueModel::StateText(UploadState::Failed)));
}

// The plan dialog's problems, as a screen reader reads them: the file, the
// line and the kind of each, found by the list's name.
TEST_F(AccessibilityTest, ThePlanDialogsProblemsAreReadOut) {
    const fs::path site = m_pathHome / "我的 网站";
    fs::create_directories(site / "新闻");
    std::ofstream(site / "index.htm")
        << "<html><body>\n<a href=\"missing.htm\">gone</a>\n</body></html>\n";
    std::ofstream(site / "新闻" / "说\"明\".htm") << "<html>a name the site cannot keep</html>";
    m_pFrame->m_fnChooseLocalFolder = [&](const std::string&) { return site.string(); };
    std::vector<std::string> link, name;
    bool bShown = false;
    m_pFrame->m_fnShowPlan = [&](CSyncPlanDlg& dlg) {
        bShown = true;
        // Read out while the dialog waits for the user, as it does for a screen reader's.
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const std::string list = T(CSyncPlanDlg::kProblemsAccessibleName);
            link = ReadRow(list, "index.htm");
            name = ReadRow(list, "新闻/说\"明\".htm");
            dlg.EndModal(wxID_CANCEL);
        });
        timer.StartOnce(100);
        dlg.ShowModal();
        return false;
    };
    wxCommandEvent compare(wxEVT_MENU, ID_COMPARE_FOLDER);
    m_pFrame->ProcessWindowEvent(compare);
    ASSERT_TRUE(PumpUntil([&] { return bShown && !m_pFrame->IsBusy(); }, 60000));

    ASSERT_EQ(link.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(link.begin(), link.begin() + 4),
              (std::vector<std::string>{"index.htm", "2",
                                        CheckProblemKindText(CheckProblemKind::BrokenLink),
                                        "missing.htm"}));
    EXPECT_FALSE(link[4].empty()) << "what to do about it";
    // A problem of the name itself has no line.
    ASSERT_EQ(name.size(), 5u);
    EXPECT_EQ(name[1], "");
    EXPECT_EQ(name[2], CheckProblemKindText(CheckProblemKind::UnkeepableName));
}

// Every command of the menus and the tool bar is there by its name, and every
// list has one.
TEST_F(AccessibilityTest, EveryCommandAndListHasAName) {
    ClientResult items = RunClient({"names", "menu item"});
    ASSERT_EQ(items.nStatus, 0);
    for (const char* pszCommand : {"刷新目录", "执行操作", "中止操作", "标记为删除", "移动或重命名",
                                   "清空上传列表", "参数设置", "退出(X)"})
        EXPECT_NE(std::find(items.arrLines.begin(), items.arrLines.end(), T(pszCommand)),
                  items.arrLines.end())
            << pszCommand;
    ClientResult buttons = RunClient({"names", "push button"});
    ASSERT_EQ(buttons.nStatus, 0);
    EXPECT_GE(buttons.arrLines.size(), 4u);
    for (const std::string& name : buttons.arrLines)
        EXPECT_FALSE(name.empty());
    ClientResult tables = RunClient({"names", "table"});
    ASSERT_EQ(tables.nStatus, 0);
    std::sort(tables.arrLines.begin(), tables.arrLines.end());
    std::vector<std::string> expected = {QueueName(), RemoteListName(), LocalListName(),
                                         T(CMessageLogPane::kListAccessibleName)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tables.arrLines, expected);
}

} // namespace
