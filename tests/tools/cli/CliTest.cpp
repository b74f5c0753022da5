// sitedock-cli end to end: the real binary, with a throwaway home and config,
// against the service emulation running in this test process.

#include "tests/support/EmulatedService.h"
#include "tests/support/Peers.h"
#include "tests/support/ScriptedSocksServer.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/TerminalText.h"
#include "tools/emulator/ServiceEmulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the command-line client as a process of its own against a service emulator in the test
// process, and checks exit status, stdout, stderr and the files left under the site folder. SetUp
// fills a temporary site and starts the emulator on it. A test then builds arguments, often from
// Target(), and calls Run, which spawns the client with a chosen environment, feeds its input and
// collects its output until both streams end. Stored settings come from ConfigFile(), which lies
// in the folder Run names as XDG_CONFIG_HOME. Two further tests call ParseCommandLine and
// EscapeForTerminal directly, without process or emulator.
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "Secret-pw-1";

// The two streams are kept apart because many tests check which of them a text goes to: listings
// and page bodies on stdout, messages on stderr.
struct CliResult {
    int nStatus = -1; // exit status, or -1 when it did not exit normally
    std::string strOut, strErr;
};

// Gives the bytes unchanged. A file that cannot be opened gives an empty string, so a test for
// which empty content would pass has to check that the file exists first.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can name a settings or script path that is not there
// yet. An existing file is replaced, since an output stream opened this way truncates.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same size and seed give the same bytes, so a test can call it again instead of keeping the
// data, as EveryProxyType does with RandomBytes(100000, 4).
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    // Make sure the bytes that trip careless code are there.
    if (size >= 4) {
        // From four bytes on the positions differ: for size 4 they are 0, 1, 3 and 2. A zero byte
        // at each end shows up code that stops at a NUL or trims the data.
        bytes[0] = '\0';
        bytes[1] = '\xFF';
        bytes[size - 1] = '\0';
        bytes[size / 2] = '\xFF';
    }
    return bytes;
}

// Every test gets its own folders and its own emulator, so a check for an empty request log speaks
// only of the client runs of that one test.
class CliTest : public testing::TestWithParam<PageStyle> {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X, which is why the path is held in a
        // writable string, and it creates a folder that did not exist before.
        std::string folder = (fs::temp_directory_path() / "sitedock-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        m_site = m_dir / "site";
        m_local = m_dir / "local";
        fs::create_directories(m_site / "img");
        fs::create_directories(m_local);
        // The ls tests depend on these sizes: 2048 bytes are listed as "2.00 KB", the four Chinese
        // characters take 3 bytes each in UTF-8 and give "12 bytes", and GIF89a gives "6 bytes".
        WriteFile(m_site / "index.htm", std::string(2048, 'x'));
        WriteFile(m_site / "文件.txt", "中文内容");
        WriteFile(m_site / "img" / "a.gif", "GIF89a");

        EmulatorOptions options;
        options.strRoot = m_site.string();
        options.strUser = kUser;
        options.strPassword = kPassword;
        options.ePageStyle = GetParam();
        m_pEmulator = std::make_unique<CServiceEmulator>(options);
        std::string error;
        ASSERT_TRUE(m_pEmulator->Start(&error)) << error;
    }

    void TearDown() override {
        // The emulator is destroyed before the folder it serves is removed. With the error_code
        // overload a failed removal does not throw out of TearDown.
        m_pEmulator.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Run sets XDG_CONFIG_HOME to the "config" folder in this path. SetUp does not create the
    // file, so the client has no stored settings until a test writes them here.
    fs::path ConfigFile() const { return m_dir / "config" / "Sitedock" / "Sitedock.conf"; }

    // The options that point the client at the emulation; the password goes by
    // the environment unless a test says otherwise.
    std::vector<std::string> Target() const {
        return {"--member-host", m_pEmulator->HostPort(), "--user", kUser};
    }

    // Spawns the client and returns after its output has ended and it has been waited for. The
    // input text becomes its stdin, and an empty one means end of file at once. Passing {} for env
    // leaves out the password that the default supplies. A failed spawn is reported as a test
    // failure and leaves the status at -1, and a client still running after 120 seconds is killed.
    CliResult Run(std::vector<std::string> args, const std::string& input = "",
                  std::vector<std::string> env = {"SITEDOCK_PASSWORD=" + std::string(kPassword)},
                  bool bOnTerminal = false) {
        args.insert(args.begin(), SITEDOCK_CLI_PATH);
        if (bOnTerminal) {
            // script(1) gives the client a terminal for its output.
            std::string line;
            // script hands this line to a shell, so each argument is put in single quotes to keep
            // its spaces. Arguments for a terminal run must therefore hold no single quote
            // themselves.
            for (const std::string& a : args)
                line += "'" + a + "' ";
            // With -e script ends with the client's own exit status, which the caller then finds
            // in nStatus. The typescript goes to /dev/null, since the output already arrives
            // through the pipe.
            args = {"/usr/bin/script", "-qec", line, "/dev/null"};
        }
        // The pointers refer into args, so args must not change from here on. The same holds for
        // env once envp is built. Both arrays need the null at the end.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // No session bus and no display: the client finds no secret service and
        // never meets the user's own keyring.
        env.push_back("HOME=" + (m_dir / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (m_dir / "config").string());
        // These entries come after the caller's, and glibc's getenv returns the first match. A
        // test that passes its own PATH or LANG therefore overrides the values given here.
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("LANG=C.UTF-8");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int in[2], out[2], err[2];
        // O_CLOEXEC keeps the parent's pipe ends out of the client. Otherwise the client would
        // hold the write end of its own stdin and never see it end. The copies that dup2 makes as
        // 0, 1 and 2 do not carry the flag, so they stay open.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_t pid = -1;
        // posix_spawn returns the error number instead of setting errno, hence strerror(spawned)
        // below. It does not search PATH, so argv[0] has to be a path.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The client's ends must be closed here. While the parent still held out[1] or err[1], the
        // reads below would never reach end of file.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        CliResult result;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            close(in[1]);
            close(out[0]);
            close(err[0]);
            return result;
        }

        // A client that exits before it has read all its input would otherwise end the whole test
        // process with SIGPIPE. Ignored, the signal becomes a failed write, and the loop closes
        // the pipe.
        signal(SIGPIPE, SIG_IGN);
        size_t written = 0;
        // With nothing to send, stdin ends at once. The --password-stdin run without input depends
        // on this: the client has to see end of file instead of waiting for a line.
        if (input.empty()) {
            close(in[1]);
            in[1] = -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool bOutOpen = true, bErrOpen = true;
        // Both outputs are drained while the input is still being written. A client blocked on a
        // full output pipe would stop reading its stdin, and the two processes would wait for each
        // other.
        while ((bOutOpen || bErrOpen) && std::chrono::steady_clock::now() < deadline) {
            // The stdin entry stands last so that it can be left out by passing 2 instead of 3
            // once in[1] has been closed and set to -1.
            pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
            // After a second without an event, or after an interrupted call, the loop goes round
            // again so that the deadline is looked at.
            if (poll(fds, in[1] >= 0 ? 3 : 2, 1000) <= 0)
                continue;
            char buffer[65536];
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN. When the client has closed its end
                // and nothing is left, poll reports POLLHUP, read returns 0, and the stream counts
                // as ended.
                if (!fds[i].revents)
                    continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    (i == 0 ? result.strOut : result.strErr).append(buffer, size_t(n));
                else
                    (i == 0 ? bOutOpen : bErrOpen) = false;
            }
            if (in[1] >= 0 && fds[2].revents) {
                const ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0)
                    written += size_t(n);
                // Closing after the last byte gives the client its end of file. A failed write
                // ends the input too, since nobody is reading it any more.
                if (n <= 0 || written == input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
            }
        }
        // Without the kill, waitpid below could wait for ever on a client that hangs.
        if (bOutOpen || bErrOpen) {
            ADD_FAILURE() << "sitedock-cli did not finish in time";
            kill(pid, SIGKILL);
        }
        if (in[1] >= 0)
            close(in[1]);
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Puts the options of Target() in front and leaves Run's other arguments at their defaults, so
    // the password comes from the environment and stdin is empty.
    CliResult RunOnTarget(std::vector<std::string> args) {
        std::vector<std::string> full = Target();
        full.insert(full.end(), args.begin(), args.end());
        return Run(full);
    }

    // m_site is the emulator's root and m_local the place of files to upload. Both lie inside
    // m_dir, as do the client's home and settings, so TearDown removes everything with one call.
    fs::path m_dir, m_site, m_local;
    std::unique_ptr<CServiceEmulator> m_pEmulator;
};

std::string Describe(const CliResult& r) {
    return "exit " + std::to_string(r.nStatus) + "\nstdout:\n" + r.strOut + "\nstderr:\n" +
           r.strErr;
}

TEST_P(CliTest, StoredSettingsNeedNoOption) {
    // As the window's settings left them, with a password from an older version in clear.
    const std::string config = "[Setup]\nLogUser=" + std::string(kUser) + "\nLogPass=" + kPassword +
                               "\nMemberHost=" + m_pEmulator->HostPort() + "\n";
    WriteFile(ConfigFile(), config);
    // The empty environment list leaves out SITEDOCK_PASSWORD, so user, password and host can come
    // from the file alone.
    const CliResult r = Run({"ls"}, "", {});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_NE(r.strOut.find("index.htm\t2.00 KB\n"), std::string::npos) << Describe(r);
    // The client reads the settings; it never writes them.
    EXPECT_EQ(ReadFile(ConfigFile()), config);
}

TEST_P(CliTest, LsShowsNamesInUtf8WithSizes) {
    // No operand, "Root" and "/" must all list the site's top folder. The empty string stands for
    // the run without an operand.
    for (const std::string folder : {"", "Root", "/"}) {
        const CliResult r = RunOnTarget(folder.empty() ? std::vector<std::string>{"ls"}
                                                       : std::vector<std::string>{"ls", folder});
        EXPECT_EQ(r.nStatus, 0) << Describe(r);
        EXPECT_NE(r.strOut.find("index.htm\t2.00 KB\n"), std::string::npos) << Describe(r);
        EXPECT_NE(r.strOut.find("文件.txt\t12 bytes\n"), std::string::npos) << Describe(r);
        // The file lies in img, so its absence shows that ls does not go down into folders.
        EXPECT_EQ(r.strOut.find("a.gif"), std::string::npos) << Describe(r);
        // The page's folder links tell the folders: not a size of "0 bytes".
        EXPECT_NE(r.strOut.find("img/\t文件夹\n"), std::string::npos) << Describe(r);
        // The folder may appear with its slash only, not a second time as an entry named img. The
        // line "img/" followed by a tab does not match this search.
        EXPECT_EQ(r.strOut.find("img\t"), std::string::npos) << Describe(r);
    }
    for (const char* folder : {"img", "img/", "/img/"}) {
        const CliResult r = RunOnTarget({"ls", folder});
        EXPECT_EQ(r.nStatus, 0) << Describe(r);
        // The whole output is compared, so the three spellings of the folder must give exactly
        // this one line and nothing else on stdout.
        EXPECT_EQ(r.strOut, "a.gif\t6 bytes\n") << folder << "\n" << Describe(r);
    }
    // An empty folder lists nothing; one the site lacks is said to be missing.
    fs::create_directories(m_site / "空");
    CliResult r = RunOnTarget({"ls", "空"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(r.strOut, "") << Describe(r);
    r = RunOnTarget({"ls", "不在/"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_EQ(r.strOut, "") << Describe(r);
    EXPECT_NE(r.strErr.find("网站上没有文件夹 不在/"), std::string::npos) << Describe(r);
}

TEST_P(CliTest, FoldersListsTheSite) {
    // The nested folder shows that folders goes below the first level and prints each inner folder
    // with its full path, after its parent.
    fs::create_directories(m_site / "文档" / "旧");
    const CliResult r = RunOnTarget({"folders"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(r.strOut, "Root\nimg/\n文档/\n文档/旧/\n") << Describe(r);
}

TEST_P(CliTest, PutStoresEveryByte) {
    // The sizes are the edge cases: no byte at all, a single one, and 3145745 bytes, 17 past 3
    // MiB, so that the last block is a partial one. The last name adds a space and Chinese
    // characters.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty.bin", ""},
        {"one.bin", "\xFF"},
        {"big.bin", RandomBytes(3 * 1024 * 1024 + 17, 1)},
        {"数据 文件.htm", RandomBytes(5000, 2)},
    };
    std::vector<std::string> args = Target();
    args.push_back("put");
    for (const auto& f : files) {
        WriteFile(m_local / f.name, f.bytes);
        args.push_back((m_local / f.name).string());
    }
    args.insert(args.end(), {"--to", "img"});
    const CliResult r = Run(args);
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    for (const auto& f : files) {
        ASSERT_TRUE(fs::exists(m_site / "img" / f.name)) << f.name << "\n" << Describe(r);
        // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary
        // data when the contents differ.
        EXPECT_TRUE(ReadFile(m_site / "img" / f.name) == f.bytes) << f.name;
    }
    // No terminal: no progress bar in the log.
    EXPECT_EQ(r.strErr.find('\r'), std::string::npos) << Describe(r);
}

TEST_P(CliTest, PutReportsEachFileThatFailed) {
    WriteFile(m_local / "good.txt", "good");
    // The service refuses this name, so the file is missing from the closing listing.
    WriteFile(m_local / ".sitedock-upload-x", "refused");
    const std::string missing = (m_local / "missing.txt").string();
    // The missing file stands first, so good.txt reaching the site proves that one failure does
    // not stop the uploads after it. The folder m_local is there to be refused as no regular file.
    const CliResult r = RunOnTarget({"put", missing, (m_local / "good.txt").string(),
                                     (m_local / ".sitedock-upload-x").string(), m_local.string()});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_EQ(ReadFile(m_site / "good.txt"), "good");
    // One line for each, the system's reason in it, in the language the client shows:
    // under C.UTF-8 that is Chinese where the system has its Chinese texts.
    locale_t chinese = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", locale_t(0));
    const std::string reason = chinese ? strerror_l(ENOENT, chinese) : std::strerror(ENOENT);
    if (chinese)
        freelocale(chinese);
    EXPECT_NE(r.strErr.find("上传 " + missing + " 失败：" + reason + "\n"), std::string::npos)
        << Describe(r);
    EXPECT_EQ(r.strErr.find("\n\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.strErr.find(".sitedock-upload-x"), std::string::npos) << Describe(r);
    EXPECT_NE(r.strErr.find(m_local.string() + " 失败：不是普通文件"), std::string::npos)
        << Describe(r);
    // A file that was stored must not be mentioned among the failures.
    EXPECT_EQ(r.strErr.find("good.txt"), std::string::npos) << Describe(r);
}

// A listed name is replaced, as always, unless --no-clobber refuses that one file.
TEST_P(CliTest, PutNoClobberRefusesAListedNameOnly) {
    const std::string before = ReadFile(m_site / "index.htm");
    WriteFile(m_local / "index.htm", "local index");
    WriteFile(m_local / "新.txt", "new");
    const std::string index = (m_local / "index.htm").string();
    // index.htm is on the site already and the other name is not, so one run covers both the
    // refusal and the upload. The refusal alone is enough for status 1.
    CliResult r = RunOnTarget({"put", index, (m_local / "新.txt").string(), "--no-clobber"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_EQ(ReadFile(m_site / "index.htm"), before);
    EXPECT_EQ(ReadFile(m_site / "新.txt"), "new");
    EXPECT_NE(r.strErr.find(index), std::string::npos) << Describe(r);
    EXPECT_NE(r.strErr.find("--no-clobber"), std::string::npos) << Describe(r);

    r = RunOnTarget({"put", index});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(ReadFile(m_site / "index.htm"), "local index");
}

TEST_P(CliTest, RmDeletesAndReportsUnknownNames) {
    CliResult r = RunOnTarget({"rm", "index.htm", "文件.txt"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_FALSE(fs::exists(m_site / "index.htm"));
    EXPECT_FALSE(fs::exists(m_site / "文件.txt"));

    // --in names the folder in which the names are looked up. a.gif is deleted although
    // nothing.htm in the same command is unknown, and the unknown name still gives status 1.
    r = RunOnTarget({"rm", "a.gif", "nothing.htm", "--in", "img"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_FALSE(fs::exists(m_site / "img" / "a.gif"));
    EXPECT_NE(r.strErr.find("nothing.htm"), std::string::npos) << Describe(r);
}

TEST_P(CliTest, MvRenamesAndMovesIntoFolders) {
    CliResult r = RunOnTarget({"mv", "/index.htm", "/img/"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_FALSE(fs::exists(m_site / "index.htm"));
    EXPECT_EQ(ReadFile(m_site / "img" / "index.htm"), std::string(2048, 'x'));

    r = RunOnTarget({"mv", "/文件.txt", "/img/新名字.txt"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_EQ(ReadFile(m_site / "img" / "新名字.txt"), "中文内容");

    // The source has no leading slash here and still means img/a.gif counted from the top of the
    // site.
    r = RunOnTarget({"mv", "img/a.gif", "/b.gif"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_TRUE(fs::exists(m_site / "b.gif"));

    r = RunOnTarget({"mv", "/gone.htm", "/img/gone.htm"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("gone.htm"), std::string::npos) << Describe(r);
}

TEST_P(CliTest, FetchWritesTheBodyAndShowsTheHead) {
    // The page is long and mostly not ASCII, so the comparison below would notice a body that was
    // cut or converted on its way to stdout.
    std::string page = "<html><body>\n";
    for (int i = 0; i < 2000; ++i)
        page += "<p>第 " + std::to_string(i) + " 行</p>\n";
    page += "</body></html>\n";
    WriteFile(m_site / "img" / "page.htm", page);
    CliResult r = RunOnTarget(
        {"--public-address", "http://" + m_pEmulator->HostPort(), "fetch", "/img/page.htm"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    // rfind with position 0 looks at the start of the string only, so this asks for the answer's
    // status line as the very first text on stderr.
    EXPECT_EQ(r.strErr.rfind("HTTP/1.", 0), 0u) << Describe(r);
    EXPECT_NE(r.strErr.find(" 200 "), std::string::npos) << Describe(r);
    EXPECT_TRUE(r.strOut == page) << r.strOut.size() << " bytes";

    // A full address works too, and a page the service does not have is still an answer.
    r = RunOnTarget({"fetch", "http://" + m_pEmulator->HostPort() + "/" + kUser + "/none.htm"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_NE(r.strErr.find(" 404 "), std::string::npos) << Describe(r);
}

TEST_P(CliTest, WrongPasswordFailsWithAClearMessage) {
    const CliResult r = Run({"--member-host", m_pEmulator->HostPort(), "--user", kUser, "ls"}, "",
                            {"SITEDOCK_PASSWORD=wrong"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("登录"), std::string::npos) << Describe(r);
    EXPECT_NE(r.strErr.find("密码"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.strOut, "");
    EXPECT_EQ(r.strErr.find("wrong"), std::string::npos) << "the password was shown";
}

TEST_P(CliTest, PasswordsFromStandardInput) {
    std::vector<std::string> args = Target();
    args.insert(args.end(), {"--password-stdin", "ls"});
    // The wrong password in the environment shows that --password-stdin goes before it, and "\r\n"
    // shows that a carriage return at the end of the line is not taken as part of the password.
    CliResult r = Run(args, std::string(kPassword) + "\r\n", {"SITEDOCK_PASSWORD=wrong"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);

    // An input without any line is a usage error with status 2, not an attempt to log in with an
    // empty password.
    r = Run(args, "", {});
    EXPECT_EQ(r.nStatus, 2) << Describe(r);
    EXPECT_NE(r.strErr.find("--password-stdin"), std::string::npos) << Describe(r);

    // Both passwords on two lines, the proxy's second.
    const std::string why = CPeer::Unavailable(PeerKind::TinyproxyAuth);
    // GTEST_SKIP returns from the test at this point. Only the proxy part below is left out, as
    // the checks above have already run.
    if (!why.empty())
        GTEST_SKIP() << why;
    CPeer proxy(PeerKind::TinyproxyAuth);
    args = Target();
    args.insert(args.end(),
                {"--proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()), "--proxy-user",
                 proxy.User(), "--password-stdin", "--proxy-password-stdin", "ls", "img"});
    r = Run(args, std::string(kPassword) + "\n" + proxy.Password() + "\n", {});
    EXPECT_EQ(r.nStatus, 0) << Describe(r) << proxy.Log();
    EXPECT_EQ(r.strOut, "a.gif\t6 bytes\n");
}

TEST_P(CliTest, EveryProxyType) {
    const struct {
        PeerKind kind;
        const char* scheme;
    } cases[] = {
        {PeerKind::Tinyproxy, "http"},
        {PeerKind::Dante, "socks4"},
        {PeerKind::Dante, "socks5"},
        {PeerKind::MicrosocksUser, "socks5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(CPeer::Name(c.kind)) + " as " + c.scheme);
        if (const std::string why = CPeer::Unavailable(c.kind); !why.empty()) {
            // A proxy that is not available counts as a failure here, not as a skip, and the loop
            // still goes on to the other kinds.
            ADD_FAILURE() << why;
            continue;
        }
        CPeer proxy(c.kind);
        WriteFile(m_local / "via.bin", RandomBytes(100000, 4));
        std::vector<std::string> args = Target();
        args.insert(args.end(), {"--proxy", std::string(c.scheme) +
                                                "://localhost:" + std::to_string(proxy.Port())});
        // --proxy-user is given only for a proxy that has a login name, while
        // SITEDOCK_PROXY_PASSWORD is set in every case.
        if (!proxy.User().empty())
            args.insert(args.end(), {"--proxy-user", proxy.User()});
        args.insert(args.end(), {"put", (m_local / "via.bin").string(), "--to", "img/"});
        const CliResult r = Run(args, "",
                                {"SITEDOCK_PASSWORD=" + std::string(kPassword),
                                 "SITEDOCK_PROXY_PASSWORD=" + proxy.Password()});
        EXPECT_EQ(r.nStatus, 0) << Describe(r) << proxy.Log();
        EXPECT_TRUE(ReadFile(m_site / "img" / "via.bin") == RandomBytes(100000, 4));
        // Without this the next case could pass on the file that the previous proxy delivered.
        fs::remove(m_site / "img" / "via.bin");
    }
}

// A proxy that refuses the connection, or its handshake, is named with its
// address: the service behind it was never reached.
TEST_P(CliTest, AFailingProxyIsNamedAsTheProxy) {
    uint16_t closedPort;
    {
        // Listened on once, then closed: nothing answers there now.
        CScriptedSocksServer gone({});
        closedPort = gone.Port();
    }
    // The second byte of a SOCKS5 reply is its result, and 5 there means that the connection was
    // refused. The explicit length of 10 keeps the zero bytes, which would otherwise end the
    // string.
    CScriptedSocksServer refusing(
        {{"\x05\x00", false, false, 0}, {}, {std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10)}, ""});
    const struct {
        const char* pszScheme;
        uint16_t nPort;
        const char* pszType;
    } cases[] = {{"socks5", closedPort, "SOCKS5"},
                 {"http", closedPort, "HTTP"},
                 {"socks5", refusing.Port(), "SOCKS5"}};
    for (const auto& c : cases) {
        const std::string address = "127.0.0.1:" + std::to_string(c.nPort);
        SCOPED_TRACE(std::string(c.pszScheme) + "://" + address);
        const CliResult r =
            RunOnTarget({"--proxy", std::string(c.pszScheme) + "://" + address, "ls"});
        // The type is expected as the message spells it, in capitals, next to the address. A
        // message about the service's address alone would not pass.
        EXPECT_EQ(r.nStatus, 1) << Describe(r);
        EXPECT_NE(r.strErr.find("代理服务器 " + std::string(c.pszType) + " " + address),
                  std::string::npos)
            << Describe(r);
    }
}

TEST_P(CliTest, SilentServiceTimesOut) {
    m_pEmulator->SetSilent(true);
    // One second keeps the test short. The failure must be told as a timeout, with status 1 as for
    // other failures of the service, not 2.
    const CliResult r = RunOnTarget({"--timeout", "1", "ls"});
    m_pEmulator->SetSilent(false);
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("超时"), std::string::npos) << Describe(r);
}

TEST_P(CliTest, UsageErrorsSendNothing) {
    // Each entry is appended to Target(), which supplies a valid host and user, so the status
    // comes from the appended words alone. The empty entry checks a command line with no command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"list"},
        {"ls", "a", "b"},
        {"folders", "x"},
        {"put"},
        {"rm"},
        {"mv", "/a"},
        {"fetch"},
        {"ls", "--to", "img"},
        {"put", "f", "--in", "img"},
        {"--password", "x", "ls"},
        {"--password=x", "ls"},
        {"--proxy", "ftp://127.0.0.1:1", "ls"},
        {"--proxy", "http://127.0.0.1", "ls"},
        {"--proxy", "socks5://127.0.0.1:99999", "ls"},
        {"--member-host", "a/b", "ls"},
        {"--public-address", "www.example", "ls"},
        {"--timeout", "soon", "ls"},
        {"--timeout", "0", "ls"},
        {"--bogus", "ls"},
        {"--user"},
        {"fetch", "ftp://127.0.0.1/"},
        {"fetch", "http://127.0.0.1/a b"},
        {"mv", "/", "/a.htm"},
        {"mv", "/img/", "/a.htm"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> full = Target();
        full.insert(full.end(), args.begin(), args.end());
        const CliResult r = Run(full);
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(r.nStatus, 2) << line << "\n" << Describe(r);
        EXPECT_FALSE(r.strErr.empty()) << line;
    }
    // Another login name needs its own password, not the stored one.
    WriteFile(ConfigFile(), "[Setup]\nLogUser=someone\nLogPass=stored\n");
    const CliResult r =
        Run({"--member-host", m_pEmulator->HostPort(), "--user", kUser, "ls"}, "", {});
    EXPECT_EQ(r.nStatus, 2) << Describe(r);
    // The emulator was started for this test alone, so one empty log speaks for every run above,
    // including the last.
    EXPECT_TRUE(m_pEmulator->Requests().empty());
}

// Names with control bytes: escaped on a terminal, the raw bytes for a program.
TEST_P(CliTest, ControlBytesOfNamesAreEscapedOnATerminalOnly) {
    // The name holds the escape sequence that turns a terminal's text red, and a bell. Linux
    // allows both in file names, and printed raw they would act on the terminal instead of being
    // shown.
    const std::string name = "a\033[31mred\a.txt";
    WriteFile(m_site / "img" / name, "x");
    CliResult r = RunOnTarget({"ls", "img"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_NE(r.strOut.find(name + "\t1 bytes\n"), std::string::npos) << Describe(r);

    std::vector<std::string> args = Target();
    args.insert(args.end(), {"ls", "img"});
    // The last argument runs the client under script, so that its output goes to a terminal. The
    // arguments hold no single quote, as that path needs.
    r = Run(args, "", {"SITEDOCK_PASSWORD=" + std::string(kPassword)}, true);
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    EXPECT_NE(r.strOut.find("a\\033[31mred\\a.txt"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.strOut.find('\033'), std::string::npos) << Describe(r);
}

// The command line's texts are the program's own, whoever parses it.
TEST(CliOptionsTest, ErrorsAndValuesAsTheHelpDescribesThem) {
    // argv points into words, which is the lambda's own copy and lives until the call has
    // returned. An empty string as the result means that the line was accepted.
    auto parse = [](std::vector<std::string> words, CliOptions& options) {
        words.insert(words.begin(), "sitedock-cli");
        std::vector<const char*> argv;
        for (const std::string& w : words)
            argv.push_back(w.c_str());
        return ParseCommandLine(int(argv.size()), argv.data(), options);
    };
    // Only the start of each text is compared, so whatever follows it may change without touching
    // this table.
    const struct {
        std::vector<std::string> words;
        std::string error; // the start of the text
    } errors[] = {
        {{}, "缺少命令"},
        {{"list"}, "未知的命令 list"},
        {{"--bogus", "ls"}, "未知的选项 --bogus"},
        {{"ls", "--user"}, "选项 --user 缺少参数"},
        {{"--password=x", "ls"}, "密码不能写在命令行上"},
        {{"ls", "a", "b"}, "参数个数不对，用法：sitedock-cli ls [文件夹]"},
        {{"put", "f", "--in", "img"}, "命令 put 不接受选项 --in"},
        {{"ls", "--no-clobber"}, "--no-clobber 只用于 put 命令"},
        {{"put", "f", "--to", "a", "--to", "b"}, "文件夹只能给一次"},
        {{"--timeout", "0", "ls"}, "--timeout 的值 “0” 不对"},
        {{"--proxy", "ftp://h:1", "ls"}, "--proxy 的值 “ftp://h:1” 不对"},
        {{"--member-host", "a/b", "ls"}, "--member-host 的值 “a/b” 不对"},
        {{"--public-address", "www.x", "ls"}, "--public-address 的值 “www.x” 不对"},
    };
    for (const auto& c : errors) {
        CliOptions options;
        const std::string error = parse(c.words, options);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }

    CliOptions options;
    // After "--" every word is an operand, so "-b" and the second "--to" are kept as names, and
    // the operands become a, -b and --to. The form --user=-odd lets a value begin with a dash.
    EXPECT_EQ(
        parse({"--user=-odd", "--timeout", "5", "put", "a", "--to", "img", "--", "-b", "--to"},
              options),
        "");
    EXPECT_EQ(options.strUser, "-odd");
    EXPECT_EQ(options.nTimeout, 5);
    EXPECT_EQ(options.strCommand, "put");
    EXPECT_EQ(options.arrOperands, (std::vector<std::string>{"a", "-b", "--to"}));
    EXPECT_EQ(options.strFolder, "img");

    CliOptions proxied;
    // The slash after the port is accepted and belongs to neither host nor port. -h next to a
    // command is no error either: it sets bHelp and the rest is still parsed.
    EXPECT_EQ(parse({"--proxy", "socks5://localhost:1080/", "--proxy-user", "pu",
                     "--password-stdin", "--proxy-password-stdin", "-h", "ls"},
                    proxied),
              "");
    // This has to be an ASSERT, because the next lines dereference the proxy.
    ASSERT_TRUE(proxied.proxy);
    EXPECT_EQ(proxied.proxy->nType, 3);
    EXPECT_EQ(proxied.proxy->strHost, "localhost");
    EXPECT_EQ(proxied.proxy->nPort, 1080u);
    EXPECT_TRUE(proxied.bPasswordStdin && proxied.bProxyPasswordStdin && proxied.bHelp);
}

TEST(TerminalTextTest, EscapesWhatATerminalWouldObey) {
    // Control bytes without a short form come out as three octal digits: 0x7F gives \177, and the
    // pair 0xC2 0x9B gives \302\233. A backslash is doubled so that a name containing the
    // characters of an escape cannot be mistaken for the control byte itself. The "2J" is a
    // literal of its own because the hex escape before it would swallow the 2.
    const struct {
        std::string in, out;
    } cases[] = {
        {"index.htm", "index.htm"},
        {"文件 名.txt", "文件 名.txt"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\033]0;title\a", "\\033]0;title\\a"},
        {std::string("n\0l", 3), "n\\000l"},
        {"back\\slash", "back\\\\slash"},
        {"\x7F", "\\177"},
        {"\xC2\x9B"
         "2J",
         "\\302\\2332J"},                 // C1 control in UTF-8
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"}, // not a control
        {"\xC2", "\xC2"},                 // cut sequence left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeForTerminal(c.in), c.out) << c.in;
}

// A password that cannot be read stops the client before it sends anything.
TEST_P(CliTest, UnreadableStoredPasswordIsToldNotSentEmpty) {
    // Run offers no session bus, so a password stored as "secret:" cannot be fetched. The client
    // has to say so, point to --password-stdin and stop with status 1.
    WriteFile(ConfigFile(), "[Setup]\nLogUser=" + std::string(kUser) +
                                "\nLogPass=secret:00000000deadbeef\nMemberHost=" +
                                m_pEmulator->HostPort() + "\n");
    CliResult r = Run({"ls"}, "", {});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("登录密码"), std::string::npos) << Describe(r);
    EXPECT_NE(r.strErr.find("--password-stdin"), std::string::npos) << Describe(r);
    // The log is looked at now because the last run below does log in and would fill it.
    EXPECT_TRUE(m_pEmulator->Requests().empty());

    // The "session:" form must be told with a different text from the one for "secret:", hence a
    // second run with nothing else changed in the settings.
    WriteFile(ConfigFile(), "[Setup]\nLogUser=" + std::string(kUser) +
                                "\nLogPass=session:00000000deadbeef\nMemberHost=" +
                                m_pEmulator->HostPort() + "\n");
    r = Run({"ls"}, "", {});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("只在"), std::string::npos) << Describe(r);

    // Given another way, the password is used.
    r = Run({"--password-stdin", "ls"}, std::string(kPassword) + "\n", {});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
}

// The helpers the secret service starts (dbus-launch) inherit no password.
TEST_P(CliTest, EnvironmentPasswordsAreNotPassedOn) {
    // The script takes the place of the real helper: it writes the environment it was started with
    // to a file, and exits with 1 so that the client gets no bus from it.
    const fs::path bin = m_dir / "bin", seen = m_dir / "dbus-launch.env";
    WriteFile(bin / "dbus-launch", "#!/bin/sh\nenv > '" + seen.string() + "'\nexit 1\n");
    fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
    WriteFile(ConfigFile(), "[Setup]\nLogUser=" + std::string(kUser) +
                                "\nLogPass=secret:00000000deadbeef\nProxyType=1\n"
                                "ProxyUsername=pu\nProxyPassword=secret:00000000deadbeef\n");
    // The stored "secret:" values give the client a reason to turn to the secret service. Its
    // folder of scripts stands first in PATH, so the script above is the one found. The login
    // password comes from the environment, so ls succeeds although the helper fails.
    const CliResult r = Run({"--member-host", m_pEmulator->HostPort(), "--proxy", "none", "ls"}, "",
                            {"PATH=" + bin.string() + ":/usr/bin:/bin", "DISPLAY=:97",
                             "SITEDOCK_PASSWORD=" + std::string(kPassword),
                             "SITEDOCK_PROXY_PASSWORD=Proxy-pw-in-env-5"});
    EXPECT_EQ(r.nStatus, 0) << Describe(r);
    // ReadFile gives an empty string for a missing file, and the checks for absent passwords would
    // then pass without a helper ever having run.
    ASSERT_TRUE(fs::exists(seen)) << "the secret service started no helper";
    const std::string env = ReadFile(seen);
    // Finding DISPLAY shows that the environment was really recorded, which gives the three
    // searches after it their meaning.
    EXPECT_NE(env.find("DISPLAY=:97"), std::string::npos) << env;
    EXPECT_EQ(env.find(kPassword), std::string::npos) << env;
    EXPECT_EQ(env.find("Proxy-pw-in-env-5"), std::string::npos) << env;
    EXPECT_EQ(env.find("SITEDOCK_"), std::string::npos) << env;
}

// The system's own texts follow the user's locale.
TEST_P(CliTest, SystemErrorTextsFollowTheLocale) {
    // setlocale is used only to ask whether the locale is installed. The call after it puts the
    // test process back to "C", so later tests see no change.
    if (!std::setlocale(LC_ALL, "zh_CN.UTF-8"))
        GTEST_FAIL() << "the zh_CN.UTF-8 locale is missing: run scripts/install-deps.sh";
    std::setlocale(LC_ALL, "C");
    // A port nobody listens on: bound, then closed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, so bind picks a free one, and getsockname then
    // tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const CliResult r = Run({"--member-host", host, "--user", kUser, "ls"}, "",
                            {"SITEDOCK_PASSWORD=x", "LANG=zh_CN.UTF-8"});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    // This is the system's Chinese text for a refused connection. It can only appear if the client
    // took up LANG from the environment, where the test's value stands before Run's default.
    EXPECT_NE(r.strErr.find("拒绝连接"), std::string::npos) << Describe(r);
}

TEST_P(CliTest, SpeaksEnglishUnderAnEnglishLocaleAndChineseOtherwise) {
    const struct {
        const char* pszLang;
        const char* pszHelp;
        const char* pszUsage;
    } kCases[] = {
        {"LANG=en_US.UTF-8", "Usage: sitedock-cli", "unknown command bogus"},
        {"LANG=zh_CN.UTF-8", "用法：sitedock-cli", "未知的命令 bogus"},
        // No catalog for German: the texts as written.
        {"LANG=de_DE.UTF-8", "用法：sitedock-cli", "未知的命令 bogus"},
    };
    for (const auto& c : kCases) {
        // The list with LANG replaces the default one, so there is no password, and no host is
        // given either. Help and usage errors must come out before the client needs any of them.
        const CliResult help = Run({"--help"}, "", {c.pszLang});
        EXPECT_EQ(help.strOut.rfind(c.pszHelp, 0), 0u) << c.pszLang << Describe(help);
        const CliResult usage = Run({"bogus"}, "", {c.pszLang});
        EXPECT_EQ(usage.nStatus, 2);
        EXPECT_NE(usage.strErr.find(c.pszUsage), std::string::npos) << c.pszLang << Describe(usage);
    }
}

// The site client's failures come whole in English, with no Chinese word left.
TEST_P(CliTest, TheSitesFailuresAreEnglishUnderAnEnglishLocale) {
    // The loop takes the bytes as unsigned char because a lead byte such as 0xE4 is negative in a
    // signed char and would never fall into the range.
    auto hasChinese = [](const std::string& text) {
        // Every Han character and CJK punctuation mark starts with E3..E9 in UTF-8.
        for (unsigned char c : text)
            if (c >= 0xE3 && c <= 0xE9)
                return true;
        return false;
    };
    const std::string english = "LANG=en_US.UTF-8";
    std::vector<std::string> args = Target();
    args.push_back("ls");
    CliResult r = Run(args, "", {"SITEDOCK_PASSWORD=wrong", english});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("Logging in to " + m_pEmulator->HostPort() +
                            " failed: the service did not accept the login name or password."),
              std::string::npos)
        << Describe(r);
    EXPECT_FALSE(hasChinese(r.strErr)) << Describe(r);

    // The fault is set for the listing, and the password is right this time, so the message must
    // name the listing as the step that failed and not the login.
    m_pEmulator->SetFault(EmulatorExchange::List, EmulatorFault::ErrorStatus);
    r = Run(args, "", {"SITEDOCK_PASSWORD=" + std::string(kPassword), english});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    EXPECT_NE(r.strErr.find("Listing folder Root failed: the service answered with an error "
                            "(HTTP 500). Try again later."),
              std::string::npos)
        << Describe(r);
    EXPECT_FALSE(hasChinese(r.strErr)) << Describe(r);

    m_pEmulator->SetFault(EmulatorExchange::List, EmulatorFault::CutBody);
    r = Run(args, "", {"SITEDOCK_PASSWORD=" + std::string(kPassword), english});
    EXPECT_EQ(r.nStatus, 1) << Describe(r);
    // For a body that was cut off only the failed step is compared. The reason after it may read
    // differently, but it must still hold no Chinese character.
    EXPECT_NE(r.strErr.find("Listing folder Root failed: "), std::string::npos) << Describe(r);
    EXPECT_FALSE(hasChinese(r.strErr)) << Describe(r);
}

TEST_P(CliTest, HelpDocumentsEverything) {
    const CliResult r = Run({"--help"});
    EXPECT_EQ(r.nStatus, 0);
    // The words are searched one by one, so a new command or option is not covered until its name
    // is added to this list.
    for (const char* word :
         {"ls", "folders", "put", "rm", "mv", "fetch", "--to", "--in", "--member-host",
          "--public-address", "--user", "--password-stdin", "--proxy-password-stdin", "--proxy",
          "--proxy-user", "--timeout", "SITEDOCK_PASSWORD", "SITEDOCK_PROXY_PASSWORD", "Root"})
        EXPECT_NE(r.strOut.find(word), std::string::npos) << word;
    // Where the records are kept on this system (Windows names %LOCALAPPDATA%).
    const char* records[] = {"上传记录在 $XDG_STATE_HOME/Sitedock/ 中",
                             "镜像记录在 $XDG_STATE_HOME/Sitedock/ 中"};
    // The texts are expected in Chinese because Run sets LANG to C.UTF-8, and with the variable's
    // name as it stands, not with its value filled in.
    for (const char* record : records)
        EXPECT_NE(r.strOut.find(record), std::string::npos) << record;
}

} // namespace

// Runs each TEST_P of CliTest once for every page style. The two plain TEST cases take no
// parameter and run once.
INSTANTIATE_TEST_SUITE_P(PageStyles, CliTest, kBothPageStyles, PageStyleTestName);
