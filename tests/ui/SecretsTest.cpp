// Known passwords through the program's and the client's flows: typed into the
// settings dialog, used to log in directly and through a proxy, read back by the
// client, given to the client by its environment. Then every place they could
// leak to is searched: the config folder, what was shown or logged, the client's
// output, and the environment the processes show and hand on.
#include "UiTestSupport.h"

#include "tests/support/Peers.h"
#include "tools/emulator/ServiceEmulator.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/UploadBar.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/log.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program, and StartCli reads it to copy this
// process's environment for the client.
extern char** environ;

namespace fs = std::filesystem;

namespace {

class SecretsTest : public CUiTest {};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the client with `args` and `env` added to this process's environment;
// its standard input is the returned pipe's write end, its output goes to files.
pid_t StartCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const fs::path& out, const fs::path& err, int& inputFd) {
    // The program's path serves both as argv[0] and as the file to start. posix_spawn does not
    // search PATH, so it has to be a path that works as it stands.
    std::vector<std::string> a = {SITEDOCK_CLI_PATH};
    a.insert(a.end(), args.begin(), args.end());
    // The extra entries go in front of the inherited ones. If a name occurs twice, a lookup that
    // scans from the front, as glibc's getenv does, finds the test's value first.
    std::vector<std::string> e = env;
    for (char** p = environ; *p; ++p)
        e.push_back(*p);
    // These hold pointers into the strings of `a` and `e`, so both vectors must be complete by now
    // and stay unchanged until posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    int in[2];
    // With O_CLOEXEC the client does not inherit the pipe's own two descriptors; only the dup2
    // copy at 0 survives the exec. If the client kept the write end, it would never see end of
    // input on its own standard input.
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and the pid is not dependable
    // after a failure, so it is put back to -1 for the callers' check.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // From here the caller owns the write end and has to close it: the client sees end of input
    // only then. When pipe2 fails, inputFd is left as it was.
    inputFd = in[1];
    return pid;
}

// Polls instead of blocking, so that a hung client cannot hang the test: 1200 rounds of 50 ms are
// about 60 seconds. A result of -1 means a timeout or death by a signal, and cannot be confused
// with an exit code, which is 0 to 255.
int WaitFor(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // The killed child still has to be reaped, or it would stay behind as a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

TEST_F(SecretsTest, KnownPasswordsAppearNowhere) {
    if (const std::string why = CPeer::Unavailable(PeerKind::TinyproxyAuth); !why.empty())
        GTEST_SKIP() << why;
    CPeer proxy(PeerKind::TinyproxyAuth);
    const std::string strLogin = "Lgn-4c1f-secret";
    const std::vector<std::string> secrets = {strLogin, proxy.Password()};

    const fs::path site = m_pathHome / "site";
    fs::create_directories(site);
    std::ofstream(site / "index.htm") << "hello";
    EmulatorOptions options;
    options.strRoot = site.string();
    options.strUser = "ann";
    options.strPassword = strLogin;
    CServiceEmulator service(options);
    ASSERT_TRUE(service.Start());
    Config().Write("/Setup/MemberHost", wxString::FromUTF8(service.HostPort()));
    Config().Flush();

    std::ostringstream log;
    wxLog* pOldLog = wxLog::SetActiveTarget(new wxLogStream(&log));

    // The window: the settings dialog, then a refresh through the proxy.
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    pFrame->CallAfter([&] {
        CSettingsDlg* pDlg = FindTopLevel<CSettingsDlg>();
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_wndLoginName->ChangeValue("ann");
        pDlg->m_wndLoginPassword->ChangeValue(strLogin);
        pDlg->m_arrProxyRadios[1]->SetValue(true);
        wxCommandEvent click(wxEVT_RADIOBUTTON, pDlg->m_arrProxyRadios[1]->GetId());
        click.SetEventObject(pDlg->m_arrProxyRadios[1]);
        click.SetInt(1);
        pDlg->m_arrProxyRadios[1]->GetEventHandler()->ProcessEvent(click);
        pDlg->m_wndProxyAddress->ChangeValue("127.0.0.1");
        pDlg->m_wndProxyPort->ChangeValue(std::to_string(proxy.Port()));
        pDlg->m_wndProxyUser->ChangeValue(proxy.User());
        pDlg->m_wndProxyPassword->ChangeValue(proxy.Password());
        ClickButton(pDlg, wxID_OK);
    });
    wxCommandEvent settings(wxEVT_MENU, ID_SETTINGS);
    pFrame->OnSettings(settings);
    wxCommandEvent refresh(wxEVT_MENU, ID_REFRESH_DIR);
    pFrame->ProcessWindowEvent(refresh);
    EXPECT_TRUE(PumpUntil(
        [&] { return !pFrame->IsBusy() && !pFrame->m_wndUploadBar->GetModel()->Rows().empty(); },
        20000))
        << proxy.Log();
    CloseFrame(pFrame);

    // The client: the stored passwords, then the login password from its
    // environment, held at the proxy password prompt while it is looked at.
    const fs::path out1 = m_pathHome / "cli1.out", err1 = m_pathHome / "cli1.err";
    int input = -1;
    pid_t pid = StartCli({"ls"}, {}, out1, err1, input);
    ASSERT_GT(pid, 0);
    close(input);
    EXPECT_EQ(WaitFor(pid), 0) << ReadAll(err1);
    EXPECT_NE(ReadAll(out1).find("index.htm"), std::string::npos) << ReadAll(err1);

    const fs::path out2 = m_pathHome / "cli2.out", err2 = m_pathHome / "cli2.err";
    pid = StartCli({"--proxy-password-stdin", "ls"}, {"SITEDOCK_PASSWORD=" + strLogin}, out2, err2,
                   input);
    ASSERT_GT(pid, 0);
    const fs::path environFile = "/proc/" + std::to_string(pid) + "/environ";
    std::string shownEnvironment;
    bool bScrubbed = false;
    // The client makes itself not dumpable, and then no other process without
    // the right to trace it reads its environment at all: an empty read is
    // that, the one other way the password stays unseen.
    for (int i = 0; i < 500 && !bScrubbed; ++i) {
        shownEnvironment = ReadAll(environFile);
        bScrubbed = shownEnvironment.find(strLogin) == std::string::npos;
        if (!bScrubbed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(bScrubbed) << "the client's environment still shows the password";
    const std::string line = proxy.Password() + "\n";
    EXPECT_EQ(write(input, line.data(), line.size()), ssize_t(line.size()));
    close(input);
    EXPECT_EQ(WaitFor(pid), 0) << ReadAll(err2);

    delete wxLog::SetActiveTarget(pOldLog);

    std::vector<std::pair<std::string, std::string>> places = {
        {"the window's messages", ""},
        {"the log", log.str()},
        {"the client's output", ReadAll(out1) + ReadAll(err1) + ReadAll(out2) + ReadAll(err2)},
        {"the client's environment", shownEnvironment},
        {"this process's environment", ReadAll("/proc/self/environ")},
    };
    for (const std::string& message : m_arrMessages)
        places[0].second += message + "\n";
    for (const auto& entry : fs::recursive_directory_iterator(m_pathHome / "config"))
        if (entry.is_regular_file())
            places.push_back({entry.path().string(), ReadAll(entry.path())});
    for (const auto& [where, text] : places)
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

} // namespace
