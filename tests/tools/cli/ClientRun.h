#pragma once

// Runs the real sitedock-cli against the emulated service, as a user would
// from a shell: a home, settings and state of its own, the password from the
// environment, its output caught in files. For tests linking the emulation.
#include "tests/support/EmulatedService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct CliResult {
    int nStatus = -1; // exit status, or -1 when it did not exit normally
    std::string strOut, strErr;
};

inline std::string Describe(const CliResult& r) {
    return "exit " + std::to_string(r.nStatus) + "\nstdout:\n" + r.strOut + "\nstderr:\n" +
           r.strErr;
}

inline bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct ClientRunOptions {
    // Both outputs on a terminal that script(1) gives it (then all is in strOut).
    bool bOnTerminal = false;
    // When the test runs as root: as nobody, whom file permissions stop.
    bool bAsNobody = false;
    // Called with the process id while it runs (to signal it), before it is waited for.
    std::function<void(pid_t)> whileRunning;
    // The folder it runs in; empty: the test's own.
    std::filesystem::path workDir;
    // The account from the stored settings alone: no account options, no password in
    // the environment, and the test's session bus (its secret service) passed on.
    bool bStoredAccount = false;
    std::string strStdin; // what standard input holds
};

inline constexpr uid_t kNobodyUid = 65534;

// `dir` holds home/, config/, state/ and the caught output; `hostPort` is the
// emulation's. Every run is bounded in time.
inline CliResult RunClient(const std::filesystem::path& dir, const std::string& hostPort,
                           std::vector<std::string> args, const ClientRunOptions& options = {}) {
    std::vector<std::string> full = {SITEDOCK_CLI_PATH,  "--member-host",      hostPort,
                                     "--public-address", "http://" + hostPort, "--user",
                                     kEmulatedUser};
    if (options.bStoredAccount)
        full.resize(1);
    full.insert(full.end(), args.begin(), args.end());
    if (options.bOnTerminal) {
        std::string line;
        for (const std::string& a : full)
            line += "'" + a + "' ";
        full = {"/usr/bin/script", "-qec", line, "/dev/null"};
    }
    full.insert(full.begin(), {"/usr/bin/timeout", "-s", "KILL", "120"});
    std::vector<std::string> env = {"SITEDOCK_PASSWORD=" + std::string(kEmulatedPassword),
                                    "HOME=" + (dir / "home").string(),
                                    "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                    "XDG_STATE_HOME=" + (dir / "state").string(),
                                    "PATH=/usr/bin:/bin",
                                    "LANG=C.UTF-8"};
    if (options.bStoredAccount) {
        env.erase(env.begin());
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    }
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (std::string& t : texts)
            p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(full), envp = pointers(env);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const std::string inPath = options.strStdin.empty() ? "/dev/null" : (dir / "in").string();
    if (!options.strStdin.empty())
        std::ofstream(inPath, std::ios::binary | std::ios::trunc) << options.strStdin;
    const int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CliResult result;
    const bool bDropToNobody = options.bAsNobody && ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
            ::_exit(125);
        if (bDropToNobody &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyUid, kNobodyUid, kNobodyUid) != 0 ||
             ::setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(outFd);
    ::close(errFd);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start the client";
        return result;
    }
    if (options.whileRunning)
        options.whileRunning(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.strOut = ReadFile(out);
    result.strErr = ReadFile(err);
    return result;
}
