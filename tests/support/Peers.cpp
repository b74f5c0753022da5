/*
 * Runs real proxy servers as child processes on loopback for the tests and cleans up after them.
 * Building a CPeer checks that its program is there, chooses credentials, makes a temporary
 * folder, picks a port, writes the configuration, starts the server and polls until it accepts a
 * connection. The folder and port must be set before the configuration and the command line, which
 * both use them. Stop ends the process and removes the folder, and also serves a constructor that
 * fails half way. The peer that checks system accounts shares one throwaway user per process,
 * deleted when the process exits.
 */
#include "tests/support/Peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Handed to posix_spawn so that the children run with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The failure text in the constructor spells this out as "10 s"; change both together.
constexpr auto kStartWait = std::chrono::seconds(10);
// How long a peer has after SIGTERM before Stop turns to SIGKILL.
constexpr auto kStopWait = std::chrono::seconds(5);
// Together with the prefix below this marks an account as ours. RemoveStaleUsers deletes only
// accounts that have both, so after a change here it no longer finds those made under the old
// text.
constexpr const char* kUserComment = "Sitedock proxy test";
constexpr const char* kUserPrefix = "sdproxy";

struct PeerInfo {
    const char* name;
    const char* program;
    const char* package;
    bool bAuth;
};

// The row is found by the enum's value, so the table must keep the order of PeerKind; a new kind
// needs its row at the same place. The table is static, so the reference stays valid.
const PeerInfo& Info(PeerKind kind) {
    static const PeerInfo table[] = {
        {"dante", "danted", "dante-server", false},
        {"dante (user/password)", "danted", "dante-server", true},
        {"microsocks", "microsocks", "microsocks", false},
        {"microsocks (user/password)", "microsocks", "microsocks", true},
        {"tinyproxy", "tinyproxy", "tinyproxy-bin", false},
        {"tinyproxy (BasicAuth)", "tinyproxy", "tinyproxy-bin", true},
        {"squid", "squid", "squid", false},
        {"squid (basic auth)", "squid", "squid", true},
    };
    return table[static_cast<int>(kind)];
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// The sbin folders are searched too: they are often missing from a user's PATH.
std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Added at the end, so a program found through the user's own PATH wins over these folders.
    path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An unset PATH leaves an empty first entry, which would otherwise turn into "/name" in
        // the root folder.
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Only lower-case letters and digits, so a token can go into a configuration file, a command line
// or a "name:password" line without quoting.
std::string RandomToken(size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // Both ends are included. The array is 37 bytes with its closing NUL, so the last index is 35,
    // the '9'.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string token;
    for (size_t i = 0; i < length; ++i)
        token += alphabet[pick(device)];
    return token;
}

} // namespace

namespace {

// The lowest port the system hands out by itself (to bind with port 0).
int LowestEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    // The file holds the lower and upper end of the range and only the first is needed. If it
    // cannot be read, the usual Linux default stands in.
    return range >> low ? low : 32768;
}

// Tells only whether the port is free at this moment: the socket is closed again and nothing is
// reserved.
bool CanBind(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Thrown rather than returned as false, since a lack of descriptors would otherwise look like
    // a machine with every port taken.
    if (fd < 0)
        throw std::runtime_error(std::string("peer: no socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

uint16_t FreeLoopbackPort() {
    // A peer binds its port some time after it is chosen. A port the system
    // hands out by itself could meanwhile go to any server of a test running
    // beside this one (they bind port 0), and the peer's clients would reach
    // it; below that range only another peer could take it, which then fails
    // to start and is seen to.
    const int low = 10000, high = LowestEphemeralPort() - 1;
    // Asks for a fair number of ports to choose from. With the default 32768 the range is 10000 to
    // 32767; if the system's own range starts below 11001, the function throws without trying.
    if (high - low >= 1000) {
        // Seeded once per thread. Random picks keep test programs that run side by side from
        // walking through the same ports in the same order.
        thread_local std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(low, high);
        for (int attempt = 0; attempt < 200; ++attempt)
            if (const auto port = static_cast<uint16_t>(pick(random)); CanBind(port))
                return port;
    }
    throw std::runtime_error("peer: cannot find a free loopback port below the system's own");
}

namespace {

// A peer counts as up once a connection succeeds. The probe is closed without sending anything,
// and a failure here just means that the caller tries again until its deadline.
bool AcceptsConnections(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // The text may sit in the stream's buffer until the flush, so the check comes after it. It
    // catches a file that could not be opened as well as a full disk.
    if (!file.flush())
        throw std::runtime_error("peer: cannot write " + path);
}

// A file that cannot be read gives an empty string, which Log then leaves out.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The result points into the strings of `args`, which must stay alive and unchanged until the
// program is started. The closing null pointer marks the end of the list.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts `args` with stdin from `stdinFd` (or /dev/null) and stdout and stderr
// to `outFd` (or the log file `outPath`). The child keeps no other descriptor
// of ours: an inherited client socket would outlive its close in the test.
pid_t Spawn(std::vector<std::string> args, int stdinFd, int outFd, const std::string& outPath) {
    // The child carries out these actions in the order they are added, and the order matters for
    // the steps below.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    // After descriptor 1 is set, so that errors go to the same place as normal output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Last, because the pipe ends copied above are themselves numbered 3 or higher and must still
    // be open when they are copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv = Argv(args);
    pid_t pid = -1;
    // Returns the error number itself and leaves errno alone. It does not search PATH, so args[0]
    // has to be a path, as FindProgram gives.
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
    return pid;
}

// Runs a short command to its end; its exit status, and its output in `output`.
int RunCommand(std::vector<std::string> args, const std::string& input,
               std::string* output = nullptr) {
    std::string program = FindProgram(args[0]);
    if (program.empty())
        throw std::runtime_error(args[0] + " is not installed");
    args[0] = program;
    // `in` feeds the child's stdin and `out` collects its stdout and stderr. Close-on-exec keeps
    // the ends out of programs started elsewhere; the copies made for the child do not carry that
    // flag.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("peer: no pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("peer: no pipe");
    }
    pid_t pid;
    try {
        pid = Spawn(args, in[0], out[1], {});
    } catch (...) {
        // Nothing owns these descriptors, so all four are closed by hand before the error goes on.
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        throw;
    }
    // Small inputs only: they fit the pipe, so writing first cannot deadlock.
    // Our read end stays open meanwhile: a child that is already gone cannot raise SIGPIPE.
    ssize_t written = ::write(in[1], input.data(), input.size());
    (void)written;
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // The read gives 0 only when no write end is open any more, which is why ours was closed
    // above; otherwise this loop would wait for ever.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // Waits only after the output has been read to its end, so a child that writes more than the
    // pipe holds cannot get stuck.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr)
        *output = text;
    // A death by signal is told apart in the way shells do it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The search starts from the beginning each time, so a value must not contain its own placeholder,
// or the loop would not end. It may contain another one that is replaced later.
void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), value);
}

// Keeps the end, where the newest log lines are.
std::string Tail(const std::string& text, size_t max) {
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

// Users of earlier runs that were killed before they could delete theirs.
void RemoveStaleUsers() {
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        // Field 0 is the name and field 4 the comment. An account that matches in only one of the
        // two is left alone.
        if (fields.size() < 5 || fields[4] != kUserComment || fields[0].rfind(kUserPrefix, 0) != 0)
            continue;
        // The name ends in the id of the process that made it: "sdproxy1234" gives 1234. Text that
        // is no number gives 0 and is passed over below.
        pid_t owner = static_cast<pid_t>(std::atoi(fields[0].c_str() + std::strlen(kUserPrefix)));
        // Signal 0 sends nothing and only asks whether the process exists. Only a clear "no such
        // process" leads to deletion, so users of test programs still running are kept.
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            RunCommand({"userdel", fields[0]}, {});
    }
}

} // namespace

// Gives the reason why a kind cannot run here, or an empty string when it can. Nothing is started
// or changed, so callers can ask first and skip; the constructor asks again and throws the reason.
std::string CPeer::Unavailable(PeerKind kind) {
    const PeerInfo& info = Info(kind);
    if (FindProgram(info.program).empty())
        return std::string(info.program) + " is not installed: install the Debian package " +
               info.package + " (scripts/install-deps.sh)";
    if (kind == PeerKind::DanteUser && !IsRoot())
        return "dante checks system users: run as root so that a throwaway user can be made";
    // WriteConfig needs openssl to hash the password for squid.
    if (kind == PeerKind::SquidAuth && FindProgram("openssl").empty())
        return "openssl is not installed: install the Debian package openssl";
    return {};
}

const char* CPeer::Name(PeerKind kind) {
    return Info(kind).name;
}

CPeer::CPeer(PeerKind kind) : m_kind(kind) {
    std::string why = Unavailable(kind);
    if (!why.empty())
        throw std::runtime_error(std::string(Name(kind)) + ": " + why);
    // This dante checks the password against the system's accounts, so the credentials are those
    // of a real one. The other kinds take made-up ones through their configuration or command
    // line.
    if (kind == PeerKind::DanteUser) {
        std::string error;
        const CThrowawayUser* user = CThrowawayUser::Get(error);
        if (user == nullptr)
            throw std::runtime_error(std::string(Name(kind)) + ": " + error);
        m_strUser = user->Name();
        m_strPassword = user->Password();
    } else if (Info(kind).bAuth) {
        m_strUser = "u" + RandomToken(7);
        m_strPassword = RandomToken(12);
    }

    std::string pattern = (fs::temp_directory_path() / "sitedock-peer-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in `pattern`. The member is set only after that
    // has worked, so Stop never removes a folder that was not made here.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string(Name(kind)) +
                                 ": cannot make a temporary folder: " + std::strerror(errno));
    m_strFolder = pattern;

    try {
        // squid drops to user proxy and must still read its folder, and write its logs there.
        ::chmod(m_strFolder.c_str(), 0755);
        // Only root can give the folder away. Where there is no user "proxy" the step is passed
        // over.
        if ((kind == PeerKind::Squid || kind == PeerKind::SquidAuth) && IsRoot()) {
            if (const passwd* proxy = ::getpwnam("proxy"))
                if (::chown(m_strFolder.c_str(), proxy->pw_uid, proxy->pw_gid) != 0)
                    throw std::runtime_error(std::string(Name(kind)) + ": cannot hand " +
                                             m_strFolder + " to user proxy");
        }
        // Before WriteConfig, which writes the port into the file.
        m_nPort = FreeLoopbackPort();
        WriteConfig();
        std::vector<std::string> args{FindProgram(Info(kind).program)};
        std::string conf = m_strFolder + "/peer.conf";
        // The peers stay in the foreground, -d and -N seeing to that for tinyproxy and squid, so
        // the process started is the server itself and signals and waits reach it.
        switch (kind) {
        case PeerKind::Dante:
        case PeerKind::DanteUser:
            args.insert(args.end(), {"-f", conf, "-p", m_strFolder + "/danted.pid"});
            break;
        case PeerKind::Microsocks:
        case PeerKind::MicrosocksUser:
            args.insert(args.end(),
                        {"-i", "127.0.0.1", "-p", std::to_string(m_nPort), "-b", "127.0.0.1"});
            if (!m_strUser.empty())
                args.insert(args.end(), {"-u", m_strUser, "-P", m_strPassword});
            break;
        case PeerKind::Tinyproxy:
        case PeerKind::TinyproxyAuth:
            args.insert(args.end(), {"-d", "-c", conf});
            break;
        case PeerKind::Squid:
        case PeerKind::SquidAuth:
            // Its shared memory is named after the service: a name of its own
            // lets instances run side by side (tests run in parallel).
            args.insert(args.end(), {"-N", "-n", "sitedock" + std::to_string(m_nPort), "-f", conf});
            break;
        }
        // The name ends in ".log" so that Log picks it up, which brings messages printed before
        // the server opens its own log into the failure text.
        m_pid = Spawn(args, -1, -1, m_strFolder + "/output.log");

        auto deadline = Clock::now() + kStartWait;
        for (;;) {
            int status = 0;
            // Looked at before the port, so a peer that gave up, for example because its port was
            // taken, is reported at once and with its exit status.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The process has been collected and its id may be given to another one, so Stop
                // must not send a signal to it.
                m_pid = -1;
                throw std::runtime_error(StartFailure(
                    WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                      : "died of signal " + std::to_string(WTERMSIG(status))));
            }
            if (AcceptsConnections(m_nPort))
                break;
            if (Clock::now() >= deadline)
                throw std::runtime_error(StartFailure("did not accept connections within 10 s"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws. The failure text has
        // read the logs by now, so the folder can go.
        Stop();
        throw;
    }
}

CPeer::~CPeer() {
    Stop();
}

// Only asks the peer to end and does not wait. A caller with several peers can ask them all first,
// so that they shut down at the same time; Stop later does the waiting and does not send the
// signal twice.
void CPeer::BeginStop() {
    if (m_pid > 0 && !m_bStopping)
        ::kill(m_pid, SIGTERM);
    m_bStopping = true;
}

// May be called again: the process id and the folder are reset once dealt with, and a second call
// finds nothing to do.
void CPeer::Stop() {
    if (m_pid > 0) {
        BeginStop();
        auto deadline = Clock::now() + kStopWait;
        bool gone = false;
        while (!gone && Clock::now() < deadline) {
            // This also collects the exit status, so no zombie is left.
            gone = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // SIGKILL cannot be caught or ignored, so the wait that follows has no deadline.
        if (!gone) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }
    if (!m_strFolder.empty()) {
        // With an error code the removal does not throw, which matters because Stop runs in the
        // destructor and while another exception is being handled.
        std::error_code ignored;
        fs::remove_all(m_strFolder, ignored);
        m_strFolder.clear();
    }
}

// Has to be called before Stop, which deletes the logs quoted here.
std::string CPeer::StartFailure(const std::string& why) const {
    return std::string(Name(m_kind)) + " on 127.0.0.1:" + std::to_string(m_nPort) + " " + why +
           "; its log:\n" + Tail(Log(), 4000);
}

std::string CPeer::Log() const {
    std::string text;
    std::error_code error;
    // A folder that cannot be read yields an empty text instead of an exception, so the failure
    // being reported is not hidden by a second one.
    for (const auto& entry : fs::directory_iterator(m_strFolder, error)) {
        if (entry.path().extension() != ".log")
            continue;
        std::string content = ReadFile(entry.path().string());
        if (!content.empty())
            text += "== " + entry.path().filename().string() + "\n" + content;
    }
    return text;
}

void CPeer::WriteConfig() {
    std::string conf;
    switch (m_kind) {
    case PeerKind::Dante:
    case PeerKind::DanteUser:
        // The words between @ signs are filled in below. @USERS@ stands directly before "client
        // pass", so an empty value leaves no trace, and a value must end with a line break.
        conf = R"(logoutput: @DIR@/danted.log
internal: 127.0.0.1 port = @PORT@
external: 127.0.0.1
clientmethod: none
socksmethod: @METHOD@
@USERS@client pass {
    from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
    from: 127.0.0.0/8 to: 127.0.0.0/8
    protocol: tcp
    command: connect
}
socks block {
    from: 0.0.0.0/0 to: 0.0.0.0/0
}
)";
        Replace(conf, "@METHOD@", m_kind == PeerKind::DanteUser ? "username" : "none");
        // Without root it cannot switch users, and stays who it is.
        Replace(conf, "@USERS@",
                IsRoot() ? "user.privileged: root\nuser.unprivileged: nobody\n" : "");
        break;
    case PeerKind::Microsocks:
    case PeerKind::MicrosocksUser:
        // Configured on its command line; -b 127.0.0.1 keeps its outgoing side on loopback.
        return;
    case PeerKind::Tinyproxy:
    case PeerKind::TinyproxyAuth:
        WriteFile(m_strFolder + "/filter", "^127\\.0\\.0\\.1$\n");
        conf = R"(Port @PORT@
Listen 127.0.0.1
Timeout 30
Allow 127.0.0.1
DisableViaHeader Yes
Filter "@DIR@/filter"
FilterType ere
FilterDefaultDeny Yes
LogFile "@DIR@/tinyproxy.log"
LogLevel Info
)";
        if (!m_strUser.empty())
            conf += "BasicAuth " + m_strUser + " " + m_strPassword + "\n";
        break;
    case PeerKind::Squid:
    case PeerKind::SquidAuth:
        // Without server_persistent_connections off it reuses a connection
        // the test origin has closed, and answers 502.
        conf = R"(http_port 127.0.0.1:@PORT@
pid_filename @DIR@/squid.pid
cache_log @DIR@/cache.log
access_log stdio:@DIR@/access.log
netdb_filename none
cache deny all
shutdown_lifetime 0 seconds
dns_nameservers 127.0.0.1
pinger_enable off
visible_hostname localhost
server_persistent_connections off
acl from_loopback src 127.0.0.0/8
acl to_loopback dst 127.0.0.0/8
http_access deny !from_loopback
http_access deny !to_loopback
@ALLOW@http_access deny all
)";
        // squid goes by the first http_access rule that matches, so the allowing rule has to stand
        // after the two loopback denials and before the final "deny all".
        if (m_strUser.empty()) {
            Replace(conf, "@ALLOW@", "http_access allow to_loopback\n");
        } else {
            std::string hash;
            // The password goes in through stdin, so it does not show up in the process list.
            int status =
                RunCommand({"openssl", "passwd", "-apr1", "-stdin"}, m_strPassword + "\n", &hash);
            if (status != 0 || hash.empty())
                throw std::runtime_error(std::string(Name(m_kind)) +
                                         ": openssl passwd -apr1 failed: " + hash);
            // The hash keeps the line break that openssl printed, which ends the entry.
            WriteFile(m_strFolder + "/htpasswd", m_strUser + ":" + hash);
            Replace(conf, "@ALLOW@",
                    R"(auth_param basic program /usr/lib/squid/basic_ncsa_auth @DIR@/htpasswd
auth_param basic children 1
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
)");
        }
        break;
    }
    // After the switch, because the text put in for @ALLOW@ brings a @DIR@ of its own.
    Replace(conf, "@DIR@", m_strFolder);
    Replace(conf, "@PORT@", std::to_string(m_nPort));
    WriteFile(m_strFolder + "/peer.conf", conf);
}

// Makes the account at the first call and hands out the same one for the rest of the process. On
// failure it returns null with the reason in `error`, and later calls repeat that answer without
// trying again.
const CThrowawayUser* CThrowawayUser::Get(std::string& error) {
    static std::once_flag once;
    static std::unique_ptr<CThrowawayUser> user;
    static std::string failure;
    // Returning from the lambda counts as done, also after a failure. An exception, such as the
    // one for a missing useradd, does not: it reaches the caller and the next call starts over.
    std::call_once(once, [] {
        if (!IsRoot()) {
            failure = "only root can make a throwaway system user";
            return;
        }
        RemoveStaleUsers();
        auto made = std::unique_ptr<CThrowawayUser>(new CThrowawayUser);
        // The process id keeps test programs running at the same time apart, and tells
        // RemoveStaleUsers later whose account it was.
        made->m_strName = kUserPrefix + std::to_string(::getpid());
        made->m_strPassword = RandomToken(16);
        // A system account without a home folder or a login shell: it is there only to have a
        // password checked.
        std::vector<std::string> add{"useradd",           "-M", "-r",         "-s",
                                     "/usr/sbin/nologin", "-c", kUserComment, made->m_strName};
        std::string output;
        int status = RunCommand(add, {}, &output);
        if (status == 9) { // left behind by an earlier process of the same id
            RunCommand({"userdel", made->m_strName}, {});
            status = RunCommand(add, {}, &output);
        }
        if (status != 0) {
            failure = "useradd " + made->m_strName + " failed: " + output;
            return;
        }
        // chpasswd reads "name:password" lines from stdin. RandomToken never yields a colon or a
        // line break, so the line cannot be misread.
        if (RunCommand({"chpasswd"}, made->m_strName + ":" + made->m_strPassword + "\n", &output) !=
            0) {
            failure = "chpasswd for " + made->m_strName + " failed: " + output;
            RunCommand({"userdel", made->m_strName}, {});
            return;
        }
        // Only now, with both the account and its password in place, does it become visible to
        // callers.
        user = std::move(made);
    });
    // Empty after a success, so whatever the caller's string held before is replaced in both
    // cases.
    error = failure;
    return user.get();
}

// Runs for the shared user when the static pointer is destroyed at process exit. RunCommand can
// throw, and an exception leaving a destructor would end the program, so it is caught here.
CThrowawayUser::~CThrowawayUser() {
    try {
        RunCommand({"userdel", m_strName}, {});
    } catch (const std::exception&) {
        // Left for the next run's clean-up of stale users.
    }
}
