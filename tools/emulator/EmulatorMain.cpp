// sitedock-emulator: the hosting service's member pages on loopback, for the
// demo and for end-to-end runs of the program and of sitedock-cli.

#include "SitedockVersion.h"
#include "tools/emulator/ServiceEmulator.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

// This is a raw string, so it ends at the first closing parenthesis followed directly by a double
// quote; new help text must not contain that pair. --help prints it on standard output, while
// UsageError just points to it.
constexpr const char* kUsage = R"(Usage: sitedock-emulator (--root DIR | --demo) --user NAME
                         (--password-file FILE | --password-stdin) [options]

Serves the hosting service's member pages (login, site manager, delete, rename,
upload) and the public pages of one member's site, kept in a folder on disk.
Once it listens, it prints the port number on a line of its own on standard
output; it stops cleanly on SIGINT or SIGTERM.

  --root DIR            the site folder (its names are UTF-8); it is changed in place
  --demo                serve a copy of the demo site, made in a temporary folder
                        and removed at exit
  --user NAME           the member's login name
  --password-file FILE  the password is the first line of FILE
  --password-stdin      the password is the first line of standard input
  --address ADDR        the address to listen on (default 127.0.0.1)
  --port N              the port to listen on (default 0: any free port)
  --public-address URL  where the member pages say the site is published
                        (default: this server, http://ADDR:PORT)
  --delay-ms N          wait N ms before every answer
  --silent              accept connections and never answer
  --drop N              close the next N connections without an answer
  --slow-upload BPS     read upload bodies at most BPS bytes per second
  --page-style STYLE    classic (default) or spare: the member pages hold what
                        the client reads in them, and spare differs in all the
                        rest (no upload form, single quotes, relative folder
                        links, mixed line ends, no Content-Length, ...)
  --version             show the version
  --help                show this text

The program's settings: member host ADDR:PORT, public site address http://ADDR:PORT.

Control path (loopback clients only; answers text/plain with the knobs' values):
  GET /__emulator__/delay?ms=N         delay before every answer (0: none)
  GET /__emulator__/silent?on=1|0      silent mode on or off; off closes the
                                       connections it holds, still without answer
  GET /__emulator__/drop?count=N       drop the next N requests after their head
  GET /__emulator__/slow-upload?bps=N  cap on upload body bytes per second (0: none)
  GET /__emulator__/fault?exchange=E&kind=K
                                       every request of E (login, welcome, list,
                                       delete, rename, upload, or public: a GET
                                       of the public pages) meets K: reset,
                                       silent, close-early, garbage, error-status,
                                       cut-body, login-page, cut-unsized (no
                                       Content-Length, closed half-way through
                                       the body), no-store (the usual answer,
                                       but nothing is kept or deleted), or none
  GET /__emulator__/page-style?name=classic|spare
                                       the style of the pages from now on
  GET /__emulator__/reset              all knobs off, the page style as started
  GET /__emulator__/status             the knobs' values
  GET /__emulator__/log                every request so far, "METHOD TARGET" a line
  GET /__emulator__/clear-log          forget the requests so far
A silent connection is closed after a minute at the latest. Requests to the
control path are neither logged nor delayed, dropped or held.
)";

// Returns the exit code, so that main can report and leave in one statement. 2 stands for a wrong
// command line or an unusable password; a demo copy or a server start that fails gives 1.
int UsageError(const std::string& message) {
    std::cerr << "sitedock-emulator: " << message << "\nTry 'sitedock-emulator --help'.\n";
    return 2;
}

// Succeeds when the whole text is one non-negative decimal number: "250" gives 250, while "",
// "12x", "+5" and "-5" are refused, as is a number too large for int64_t. On failure value may
// have been changed already ("12x" leaves 12 in it), so it must not be used then.
bool ParseCount(const std::string& text, int64_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Gives nullopt when the stream has nothing to read and an empty string when its first line is
// blank; main refuses both. Later lines stay unread.
std::optional<std::string> FirstLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // getline takes off just the '\n'. With a line that ends in CR LF, the '\r' would otherwise
    // become the last character of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The demo site beside the program: installed under ../share/sitedock/demo,
// in the build tree the link the build puts next to the program. "" if none.
std::filesystem::path FindDemoSite() {
    // /proc/self/exe is the Linux link to the running program, so the search depends neither on
    // the current folder nor on argv[0]. The overloads with an error_code report a failure instead
    // of throwing.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::filesystem::path dir = self.parent_path();
    // The installed place is tried before the build tree. For a program in /usr/bin the first
    // candidate is /usr/bin/../share/sitedock/demo, which lexically_normal shortens to
    // /usr/share/sitedock/demo.
    for (const std::filesystem::path& candidate :
         {dir / ".." / "share" / "sitedock" / "demo", dir / "demo-site"}) {
        if (std::filesystem::is_directory(candidate / ".", error))
            return candidate.lexically_normal();
    }
    return {};
}

// Copies the demo site so that the installed copy is never changed.
bool CopyDemoSite(std::string& folder) {
    std::filesystem::path demo = FindDemoSite();
    if (demo.empty()) {
        std::cerr << "sitedock-emulator: the demo site is not installed (looked for "
                     "../share/sitedock/demo beside the program); give --root DIR instead\n";
        return false;
    }
    // An empty TMPDIR counts as unset; both cases fall back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sitedock-demo-XXXXXX";
    // mkdtemp replaces the six X's in pattern itself, hence the writable data(), and creates the
    // folder under that new name with access for its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("sitedock-emulator: cannot make a temporary folder for the demo site");
        return false;
    }
    // Set as soon as the temporary folder exists and before the copy, so that the caller knows
    // what to remove when the copy fails half-way. If the function returns false with folder still
    // empty, nothing was made.
    folder = pattern;
    std::error_code error;
    // The target exists already, so the contents of demo land directly in it and not in a
    // subfolder named after demo.
    std::filesystem::copy(demo, folder, std::filesystem::copy_options::recursive, error);
    if (error) {
        std::cerr << "sitedock-emulator: cannot copy the demo site from " << demo.string() << ": "
                  << error.message() << "\n";
        return false;
    }
    return true;
}

} // namespace

// Reads the options, checks them together, reads the password, makes the demo copy if asked for,
// then starts the server and waits for a signal. The order matters for clean-up: until
// CopyDemoSite runs, a plain return leaves nothing behind; after it, a return has to remove
// demoFolder first.
int main(int argc, char** argv) {
    EmulatorOptions options;
    bool demo = false;
    bool passwordStdin = false;
    std::string passwordFile;
    int64_t delayMs = 0;
    int64_t dropCount = 0;
    int64_t uploadRate = 0;
    bool silent = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Splits "--port=8080" into "--port" and "8080". The first '=' is the one that counts, so
        // a value may contain more of them. "--root=" succeeds with an empty folder name, which
        // the check after the loop treats as no --root.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // Uses the attached value if there is one, else the next argument. In the second case i
        // moves on, so that the loop does not read the value as an option. False means that the
        // command line ended too early.
        auto take = [&](std::string& out) {
            if (!hasValue) {
                if (i + 1 >= argc)
                    return false;
                value = argv[++i];
            }
            out = value;
            return true;
        };
        auto takeCount = [&](int64_t& out) {
            std::string text;
            return take(text) && ParseCount(text, out);
        };
        std::string port;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "sitedock-emulator " SITEDOCK_VERSION "\n";
            return 0;
        } else if (arg == "--root") {
            if (!take(options.strRoot))
                return UsageError("--root needs a folder.");
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--user") {
            if (!take(options.strUser))
                return UsageError("--user needs a name.");
        } else if (arg == "--password-file") {
            if (!take(passwordFile))
                return UsageError("--password-file needs a file.");
        } else if (arg == "--password-stdin") {
            passwordStdin = true;
        } else if (arg == "--address") {
            if (!take(options.strAddress))
                return UsageError("--address needs an address.");
        } else if (arg == "--port") {
            int64_t number = 0;
            // ParseCount has refused negative numbers already, so the upper bound is enough to
            // make the cast to uint16_t lossless.
            if (!takeCount(number) || number > 65535)
                return UsageError("--port needs a number from 0 to 65535.");
            options.nPort = static_cast<uint16_t>(number);
        } else if (arg == "--public-address") {
            if (!take(options.strPublicAddress))
                return UsageError("--public-address needs an address such as http://host:port.");
        } else if (arg == "--delay-ms") {
            // The limit is one hour. It also keeps the later cast of delayMs to int in range, as
            // the limit on --drop does for dropCount.
            if (!takeCount(delayMs) || delayMs > 3600000)
                return UsageError("--delay-ms needs a number of milliseconds.");
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--drop") {
            if (!takeCount(dropCount) || dropCount > 1000000)
                return UsageError("--drop needs a count.");
        } else if (arg == "--slow-upload") {
            // 0 is refused as a rate because uploadRate holds 0 when the option is not given, and
            // a cap of 0 means no cap.
            if (!takeCount(uploadRate) || uploadRate == 0)
                return UsageError("--slow-upload needs a number of bytes per second.");
        } else if (arg == "--page-style") {
            std::string name;
            if (!take(name) || !ParsePageStyle(name, options.ePageStyle))
                return UsageError("--page-style needs classic or spare.");
        } else if (arg == "--password") {
            // This case exists so that the answer says what to use instead: arguments can be seen
            // in the system's process list. A value attached as "--password=..." was split off
            // above and is not printed back.
            return UsageError("a password is never taken on the command line; use "
                              "--password-file or --password-stdin.");
        } else {
            return UsageError("unknown option '" + arg + "'.");
        }
    }
    // True when both or neither are given: with --demo and --root it compares true with true, with
    // neither of them false with false. Exactly one of the two makes the sides differ and passes.
    if (demo == !options.strRoot.empty())
        return UsageError("give either --root DIR or --demo.");
    if (options.strUser.empty())
        return UsageError("--user is missing.");
    // The same both-or-neither test, for the two sources of the password.
    if (passwordStdin == !passwordFile.empty())
        return UsageError("give either --password-file FILE or --password-stdin.");

    std::optional<std::string> password;
    if (passwordStdin) {
        password = FirstLine(std::cin);
    } else {
        std::ifstream file(passwordFile);
        if (!file)
            return UsageError("cannot read the password file '" + passwordFile + "'.");
        password = FirstLine(file);
    }
    if (!password || password->empty())
        return UsageError("the password is empty.");
    options.strPassword = *password;

    // Stays empty unless a temporary folder was made. The clean-ups below test it, so a folder
    // given with --root is not removed at exit.
    std::string demoFolder;
    if (demo) {
        if (!CopyDemoSite(demoFolder)) {
            if (!demoFolder.empty())
                std::filesystem::remove_all(demoFolder);
            return 1;
        }
        options.strRoot = demoFolder;
    }

    // The signals are taken by sigwait below; no thread of the server gets them.
    sigset_t signals;
    // The blocking has to come before Start, because a new thread inherits the signal mask of the
    // thread that creates it. A signal that arrives from here on stays pending until sigwait takes
    // it, so the clean-up at the end still runs.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    CServiceEmulator emulator(options);
    std::string error;
    // The demo copy exists by now, so this way out has to remove it too.
    if (!emulator.Start(&error)) {
        std::cerr << "sitedock-emulator: " << error << "\n";
        if (!demoFolder.empty())
            std::filesystem::remove_all(demoFolder);
        return 1;
    }
    // The knobs are set before the port number is printed, so a script that waits for that line
    // finds them in force.
    emulator.SetDelayMs(static_cast<int>(delayMs));
    emulator.SetSilent(silent);
    emulator.DropNextRequests(static_cast<int>(dropCount));
    emulator.SetUploadBytesPerSecond(uploadRate);

    // Standard output carries just the port, for scripts to read; the text for people goes to
    // standard error. endl flushes, which matters when the output is a pipe: without it the number
    // could sit in the buffer while sigwait blocks.
    std::cout << emulator.Port() << std::endl;
    std::cerr << "sitedock-emulator: serving " << emulator.SiteRoot()
              << (demo ? " (a copy of the demo site, removed at exit)" : "") << " for member '"
              << options.strUser << "'\n"
              << "  member host:         " << emulator.HostPort() << "\n"
              << "  public site address: "
              << (options.strPublicAddress.empty() ? "http://" + emulator.HostPort()
                                                   : options.strPublicAddress)
              << "\n  stop with Ctrl+C\n";

    int signal = 0;
    // The main thread sleeps here until one of the three blocked signals arrives; which one it was
    // makes no difference.
    sigwait(&signals, &signal);
    // The server is stopped before the folder is removed, so that its files do not vanish from
    // under it.
    emulator.Stop();
    if (!demoFolder.empty())
        std::filesystem::remove_all(demoFolder);
    std::cerr << "sitedock-emulator: stopped\n";
    return 0;
}
