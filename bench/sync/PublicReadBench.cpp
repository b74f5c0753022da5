// One big file (512 MiB unless argv[1] gives MiB) read through the emulation's
// public address three ways, side by side, each in a process of its own with
// its peak memory: the public read alone (streamed read, hash, rename into
// place), the whole sitedock-cli get, and curl -o from the same server when
// curl is there. It measures; it asserts nothing about time.
#include "bench/support/BenchSupport.h"
#include "net/PauseClock.h"
#include "ops/sync/PublicRead.h"
#include "site/SiteErrorReporter.h"
#include "site/SiteManager.h"
#include "tools/emulator/ServiceEmulator.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int nStatus = -1;
    double dSeconds = 0;
    long nPeakKiB = 0;
    std::string strOutput; // what it wrote on standard output
};

class CPrintingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

// The real clock, adding up the fixed pauses it was asked for.
class CCountingPauseClock : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, sockapi::Handle wakeFd) override {
        m_total += duration;
        return SystemPauseClock().Pause(duration, wakeFd);
    }
    std::chrono::milliseconds m_total{0};
};

// The child of "--read-alone HOST FOLDER": logs in as get does, then reads
// big.bin into FOLDER the way get saves a file. Prints the log-in's seconds,
// its fixed pauses' seconds and the read's seconds.
int ReadAlone(const std::string& host, const std::string& folder) {
    CPrintingReporter reporter;
    CSiteManager site(reporter);
    CCountingPauseClock clock;
    site.SetMemberHost(host);
    site.m_socket.SetAccount("bench", "bench-password");
    site.SetPauseClock(clock);
    const double start = NowSeconds();
    if (!site.Login())
        return 1;
    const double loggedIn = NowSeconds();
    CPublicFileRead read;
    std::string error;
    if (!read.Read(site, PublicSite("http://" + host, "bench"), "Root", "big.bin", folder, {}, 0,
                   error) ||
        !read.MoveInto(folder + "/big.bin", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double done = NowSeconds();
    std::printf("%.6f %.6f %.6f\n", loggedIn - start, double(clock.m_total.count()) / 1000,
                done - loggedIn);
    return 0;
}

// Runs `args` with `env`, its output thrown away; the time and the peak resident size.
RunResult RunMeasured(std::vector<std::string> args, std::vector<std::string> env) {
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (std::string& t : texts)
            p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    RunResult result;
    std::fflush(stdout); // the child would write what is buffered once more
    const double start = NowSeconds();
    int out[2];
    if (::pipe(out) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.strOutput.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.dSeconds = NowSeconds() - start;
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.nPeakKiB = usage.ru_maxrss;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--read-alone")
        return ReadAlone(argv[2], argv[3]);
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 512;
    const int64_t bytes = mib * 1024 * 1024;
    const fs::path dir =
        fs::temp_directory_path() / ("sitedock-public-read-" + std::to_string(::getpid()));
    fs::create_directories(dir / "site");
    WriteRandomFile((dir / "site/big.bin").string(), bytes);
    WriteRandomFile((dir / "site/tiny.bin").string(), 1);

    EmulatorOptions options;
    options.strRoot = (dir / "site").string();
    options.strUser = "bench";
    options.strPassword = "bench-password";
    CServiceEmulator service(options);
    std::string error;
    if (!service.Start(&error)) {
        std::fprintf(stderr, "emulation: %s\n", error.c_str());
        return 1;
    }
    const std::string host = service.HostPort();
    const std::vector<std::string> env = {"SITEDOCK_PASSWORD=bench-password",
                                          "HOME=" + (dir / "home").string(),
                                          "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                          "XDG_STATE_HOME=" + (dir / "state").string(),
                                          "PATH=/usr/bin:/bin",
                                          "LANG=C.UTF-8"};

    std::printf("reading %s through the public address of a loopback emulation\n",
                FormatMiB(double(bytes)).c_str());
    auto rate = [&](double seconds) { return FormatRate(double(bytes), std::max(seconds, 1e-9)); };
    auto whole = [&](const fs::path& file) {
        std::error_code error;
        return fs::file_size(file, error) == uint64_t(bytes) && !error;
    };

    // The public read alone, with the log-in before it timed apart.
    fs::create_directories(dir / "alone");
    const RunResult alone =
        RunMeasured({"/proc/self/exe", "--read-alone", host, (dir / "alone").string()}, env);
    double loginSeconds = 0, pauseSeconds = 0, readSeconds = 0;
    const bool bAlone = alone.nStatus == 0 &&
                        std::sscanf(alone.strOutput.c_str(), "%lf %lf %lf", &loginSeconds,
                                    &pauseSeconds, &readSeconds) == 3 &&
                        whole(dir / "alone/big.bin");
    fs::remove_all(dir / "alone");

    auto get = [&](const std::string& remote) {
        return RunMeasured({SITEDOCK_CLI_PATH, "--member-host", host, "--public-address",
                            "http://" + host, "--user", "bench", "get", remote, "--to",
                            (dir / "get").string()},
                           env);
    };
    // What every get costs before its read (start, log-in, listing), which curl -o has not.
    const RunResult tiny = get("/tiny.bin");
    const RunResult big = get("/big.bin");
    const bool bWhole = big.nStatus == 0 && whole(dir / "get/big.bin");
    fs::remove_all(dir / "get");

    std::printf("%-34s %14s %10s %12s\n", "", "rate", "seconds", "peak memory");
    std::printf("%-34s %14s %10.2f %12s%s\n", "public read (read, hash, rename)",
                rate(readSeconds).c_str(), readSeconds,
                FormatMiB(double(alone.nPeakKiB) * 1024).c_str(),
                bAlone ? "" : "  FAILED: not read whole");
    std::printf("%-34s %14s %10.2f %12s%s\n", "sitedock-cli get (whole command)",
                rate(big.dSeconds).c_str(), big.dSeconds,
                FormatMiB(double(big.nPeakKiB) * 1024).c_str(),
                bWhole ? "" : "  FAILED: not read whole");
    const double getRead = std::max(big.dSeconds - tiny.dSeconds, 0.0);
    std::printf("%-34s %14s %10.2f\n", "  get less its fixed cost (below)", rate(getRead).c_str(),
                getRead);
    bool bCurl = true;
    if (fs::exists("/usr/bin/curl")) {
        const RunResult curl =
            RunMeasured({"/usr/bin/curl", "-s", "-o", (dir / "curl.bin").string(),
                         "http://" + host + "/bench/big.bin"},
                        env);
        bCurl = curl.nStatus == 0 && whole(dir / "curl.bin");
        std::printf("%-34s %14s %10.2f %12s%s\n", "curl -o (same server)",
                    rate(curl.dSeconds).c_str(), curl.dSeconds,
                    FormatMiB(double(curl.nPeakKiB) * 1024).c_str(), bCurl ? "" : "  FAILED");
        fs::remove_all(dir / "curl.bin");
    } else {
        std::printf("curl -o: not run (no /usr/bin/curl)\n");
    }
    std::printf("fixed cost of get before its read (a get of 1 byte): %.2f s; of it the log-in "
                "takes %.2f s, %.2f s of which are the service's fixed pauses\n",
                tiny.dSeconds, loginSeconds, pauseSeconds);
    service.Stop();
    fs::remove_all(dir);
    return bWhole && bAlone && bCurl ? 0 : 1;
}
