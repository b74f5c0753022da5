#include "tests/tools/EmulatorTestClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// sitedock-emulator as a child process, with its standard streams on pipes.
class CEmulatorProcess {
public:
    CEmulatorProcess(const std::vector<std::string>& args, const std::string& input) {
        int in[2], out[2], err[2];
        // Close-on-exec drops the original pipe ends in the child, while the dup2 copies on 0, 1
        // and 2 stay open. Otherwise the child would hold the write end of its own input and never
        // see it end.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0)
            return;
        // Made before fork: the child of a threaded process must not allocate.
        std::vector<char*> argv{const_cast<char*>(SITEDOCK_EMULATOR_PROGRAM)};
        // These pointers refer to the caller's strings, which only have to last until execv has
        // replaced the child's memory.
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // A child may exit before it reads its input: that is its answer, not
        // a failure of the test (nor a SIGPIPE that ends it).
        ::signal(SIGPIPE, SIG_IGN);
        ssize_t written = ::write(in[1], input.data(), input.size());
        (void)written;
        ::close(in[1]);
        m_out = out[0];
        m_err = err[0];
    }

    ~CEmulatorProcess() {
        // A status of -1 means the child has not been reaped yet. After Wait has reaped it the
        // process number may belong to another process, so it must not be signalled.
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // The first line of standard output, within 10 s.
    std::string FirstLine() {
        std::string line;
        char c = 0;
        // Each round either waits up to 50 ms or takes one byte, so 200 rounds bound both the time
        // and the length of the line. Reading single bytes leaves anything after the newline in
        // the pipe. If the child closes its output, the text so far is returned, possibly empty.
        for (int i = 0; i < 200 && line.find('\n') == std::string::npos; ++i) {
            pollfd item{m_out, POLLIN, 0};
            if (::poll(&item, 1, 50) > 0) {
                if (::read(m_out, &c, 1) != 1)
                    break;
                line += c;
            }
        }
        return line.substr(0, line.find('\n'));
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    // The exit status, waiting at most 10 s; -1 when it did not end.
    int Wait() {
        for (int i = 0; i < 400 && m_status < 0; ++i) {
            int status = 0;
            // With WNOHANG waitpid returns 0 while the child runs. Death by a signal is reported
            // as 128 plus its number, as shells do, so SIGKILL (9) gives 137. The result is
            // stored, and later calls return it at once.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(25ms);
        }
        return m_status;
    }

    // Returns what is in the pipe now and consumes it; non-blocking mode keeps it from hanging
    // while the child still runs. For the complete text, call it after Wait.
    std::string Errors() {
        std::string text;
        char buffer[4096];
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(m_err, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = -1;
};

// No code page conversion is made, so callers pass ASCII only. A space is sent as %20: "s3cret
// pass" becomes "s3cret%20pass".
std::string LoginBody(const std::string& user, const std::string& password) {
    return "username=" + UrlEncode(user) + "&password=" + UrlEncode(password) + "&Submit=Login";
}

const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

TEST(EmulatorProgram, ServesUntilTerminated) {
    CTempFolder folder;
    WriteFile(folder.Path() + "/site/index.htm", "home");
    WriteFile(folder.Path() + "/password", "s3cret pass\n");
    CEmulatorProcess process({"--root", folder.Path() + "/site", "--user", "ann", "--password-file",
                              folder.Path() + "/password", "--page-style", "spare"},
                             "");
    int port = std::atoi(process.FirstLine().c_str());
    ASSERT_GT(port, 0) << process.Errors();

    auto p = static_cast<uint16_t>(port);
    EXPECT_EQ(
        Exchange(p, PostRequest("/login.jsp", kForm, LoginBody("ann", "s3cret pass"))).Status(),
        302);
    EXPECT_EQ(Exchange(p, PostRequest("/login.jsp", kForm, LoginBody("ann", "s3cret"))).Status(),
              200);
    EXPECT_EQ(Exchange(p, GetRequest("/ann/index.htm")).Body(), "home");
    EXPECT_EQ(Exchange(p, GetRequest("/__emulator__/log")).Body(),
              "POST /login.jsp\nPOST /login.jsp\nGET /ann/index.htm\n");
    // The style it was started with outlasts a reset of the knobs.
    EXPECT_NE(Exchange(p, GetRequest("/__emulator__/reset")).Body().find("page-style=spare"),
              std::string::npos);

    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
}

TEST(EmulatorProgram, DemoServesACopyAndLeavesTheOriginal) {
    // Taken before the program starts and compared after it ends; "added.txt" would show up here
    // if the upload reached the original folder.
    std::vector<std::string> before = ListFolder(SITEDOCK_DEMO_SITE);
    CEmulatorProcess process({"--demo", "--user", "demo", "--password-stdin"}, "demo\n");
    int port = std::atoi(process.FirstLine().c_str());
    ASSERT_GT(port, 0) << process.Errors();
    auto p = static_cast<uint16_t>(port);

    RawReply login = Exchange(p, PostRequest("/login.jsp", kForm, LoginBody("demo", "demo")));
    std::string redirect = ClientRedirect(login.Head());
    std::string token = redirect.substr(redirect.find("token=") + 6);
    std::string cookie = ClientCookie(login.Head());
    Exchange(p, UploadRequest(token, cookie, "", "added.txt", "new"));
    EXPECT_EQ(Exchange(p, GetRequest("/demo/added.txt")).Body(), "new");
    EXPECT_EQ(Exchange(p, GetRequest("/demo/index.htm")).Body(),
              ReadFile(std::string(SITEDOCK_DEMO_SITE) + "/index.htm"));
    // The path is sent as percent-escaped bytes, which checks that names outside ASCII can be
    // fetched from the copy.
    EXPECT_EQ(Exchange(p, GetRequest("/demo/%E6%96%87%E6%A1%A3/%E8%AF%B4%E6%98%8E.txt")).Status(),
              200);

    process.Signal(SIGINT);
    EXPECT_EQ(process.Wait(), 0);
    EXPECT_EQ(ListFolder(SITEDOCK_DEMO_SITE), before);
    // Read after the exit, so the message is complete. The copy's path is the text between
    // "serving " (8 characters) and the next space: "serving /tmp/x ..." gives "/tmp/x".
    std::string errors = process.Errors();
    size_t at = errors.find("serving ");
    ASSERT_NE(at, std::string::npos) << errors;
    std::string copy = errors.substr(at + 8, errors.find(' ', at + 8) - (at + 8));
    EXPECT_FALSE(Exists(copy)) << copy;
}

TEST(EmulatorProgram, RefusesBadCommandLines) {
    CTempFolder folder;
    const std::string root = folder.Path();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
    } cases[] = {
        {{"--root", root, "--user", "ann", "--password", "x"}, "", 2},
        {{"--root", root, "--user", "ann"}, "x\n", 2},
        {{"--root", root, "--password-stdin"}, "x\n", 2},
        {{"--root", root, "--demo", "--user", "ann", "--password-stdin"}, "x\n", 2},
        {{"--root", root, "--user", "ann", "--password-stdin"}, "\n", 2},
        {{"--root", root, "--user", "ann", "--password-stdin", "--port", "70000"}, "x\n", 2},
        {{"--root", root, "--user", "ann", "--password-stdin", "--bogus"}, "x\n", 2},
        {{"--root", root, "--user", "ann", "--password-stdin", "--page-style", "fancy"}, "x\n", 2},
        {{"--root", root + "/missing", "--user", "ann", "--password-stdin"}, "x\n", 1},
        {{"--help"}, "", 0},
    };
    for (const Case& c : cases) {
        CEmulatorProcess process(c.args, c.input);
        EXPECT_EQ(process.Wait(), c.status) << c.args.back() << process.Errors();
    }
}

} // namespace
