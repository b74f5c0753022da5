// sitedock-cli get of one big file (512 MiB unless argv[1] gives MiB) through the
// emulation's public address: throughput and the client's peak memory, beside
// curl -o from the same server when curl is there.
#include "bench/support/BenchSupport.h"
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
};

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
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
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

    std::printf("reading %s through the public address\n", FormatMiB(double(bytes)).c_str());
    auto get = [&](const std::string& remote) {
        return RunMeasured({SITEDOCK_CLI_PATH, "--member-host", host, "--public-address",
                            "http://" + host, "--user", "bench", "get", remote, "--to",
                            (dir / "get").string()},
                           env);
    };
    // What every get costs before its read (start, log-in, listing), which curl -o has not.
    const RunResult tiny = get("/tiny.bin");
    const RunResult big = get("/big.bin");
    const bool bWhole = big.nStatus == 0 && fs::file_size(dir / "get/big.bin") == uint64_t(bytes);
    std::printf(
        "sitedock-cli get: %s, peak memory %s%s\n", FormatRate(double(bytes), big.dSeconds).c_str(),
        FormatMiB(double(big.nPeakKiB) * 1024).c_str(), bWhole ? "" : " (FAILED: not read whole)");
    std::printf("  of which %.2f s go before the read (a get of 1 byte); the read itself: %s\n",
                tiny.dSeconds,
                FormatRate(double(bytes), std::max(big.dSeconds - tiny.dSeconds, 1e-9)).c_str());
    if (fs::exists("/usr/bin/curl")) {
        const RunResult curl =
            RunMeasured({"/usr/bin/curl", "-s", "-o", (dir / "curl.bin").string(),
                         "http://" + host + "/bench/big.bin"},
                        env);
        std::printf("curl -o:          %s, peak memory %s%s\n",
                    FormatRate(double(bytes), curl.dSeconds).c_str(),
                    FormatMiB(double(curl.nPeakKiB) * 1024).c_str(),
                    curl.nStatus == 0 ? "" : " (FAILED)");
    }
    service.Stop();
    fs::remove_all(dir);
    return bWhole ? 0 : 1;
}
