// The soak: many files of every size through every proxy type with the real
// sitedock-cli against the service emulation; every byte compared, the
// client's peak memory reported. Run on demand (bench/soak/run-soak.sh).
//   bench_soak CLI [FILES] [SEED]
#include "tests/support/Peers.h"
#include "tools/emulator/ServiceEmulator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr const char* kUser = "soak";
// 8 MiB, or 8,388,608 bytes, which is 2 to the power of 23; the exponent range in SizeOf has to
// match it.
constexpr uint64_t kMaxSize = 8ull << 20;

// One way to reach the emulator. Without a peer the connection is direct, and the scheme is null
// and not read.
struct Route {
    const char* name;
    std::optional<PeerKind> peer;
    const char* scheme; // for --proxy
};

// The same size and seed give the same bytes each time, so main can build the expected content
// again after the upload instead of keeping it in memory.
std::string FileBytes(uint64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const uint32_t word = random();
        bytes.replace(i, 4, reinterpret_cast<const char*>(&word), 4);
    }
    // Fills the tail that the four-byte steps leave. For 10 bytes the loop above writes 0 to 7,
    // and 10 rounded down to a multiple of 4 starts this one at 8.
    for (size_t i = bytes.size() & ~size_t(3); i < bytes.size(); ++i)
        bytes[i] = char(random());
    return bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so the caller
// has to check that it exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sizes from 0 B to 8 MiB, spread over the orders of magnitude, with the edges.
uint64_t SizeOf(size_t index, std::mt19937_64& random) {
    static const uint64_t kEdges[] = {0, 1, kMaxSize, kMaxSize - 1, 65536, 65535};
    // The first six files take the edge sizes and draw nothing from the generator.
    if (index < std::size(kEdges))
        return kEdges[index];
    // An even spread of exponents gives each doubling of size the same chance, where an even
    // spread of sizes would hardly make a small file. An exponent of 10.5 gives 1448 bytes.
    std::uniform_real_distribution<double> exponent(0.0, 23.0);
    return std::min<uint64_t>(kMaxSize, uint64_t(std::exp2(exponent(random))));
}

struct RunResult {
    // Stays -1 when the client could not be started, and is also -1 when a signal ended it.
    int nStatus = -1;
    long nMaxRssKb = 0, nRssAtQuarterKb = 0, nRssAtEndKb = 0;
    double dSeconds = 0;
};

// Starts the client with the given environment and nothing inherited, samples its memory until it
// ends, and returns the exit status with the figures. The first argument is used as a path,
// without a search through PATH.
RunResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& log) {
    std::vector<char*> argv, envp;
    // posix_spawn wants writable char pointers. They point into these copies, which must not
    // change or go away before the call.
    std::vector<std::string> a = args, e = env;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Has to follow the opening of the log on descriptor 1, so that errors land in the same log as
    // the output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    RunResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    // The child's resident memory, sampled: its own peak and how it moved over
    // the run (the kernel's peak of a spawned child also counts the parent).
    int status = 0;
    std::vector<long> samples;
    // Zero means that the client still runs. The call that ends the loop also reaps it and fills
    // in the status, so no further wait is needed.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        // The number after the six characters of "VmRSS:" is in KiB, and strtol skips the blanks
        // before it. A status without this line adds no sample.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                samples.push_back(std::strtol(line.c_str() + 6, nullptr, 10));
        usleep(50000);
    }
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (long kb : samples)
        result.nMaxRssKb = std::max(result.nMaxRssKb, kb);
    if (!samples.empty()) {
        // With 40 samples this is the one at index 10, past the start-up. An end value far above
        // it hints at memory that grows with the number of files.
        result.nRssAtQuarterKb = samples[samples.size() / 4];
        result.nRssAtEndKb = samples.back();
    }
    result.dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SITEDOCK-CLI [FILES=1000] [SEED=1]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const size_t nFiles = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1;

    std::string folder = (fs::temp_directory_path() / "sitedock-soak-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real folder name
    // afterwards.
    if (!mkdtemp(folder.data()))
        return 1;
    const fs::path dir = folder, site = dir / "site", local = dir / "local";
    fs::create_directories(site);
    fs::create_directories(local);
    std::random_device device;
    const std::string password = "soak-" + std::to_string(device());

    EmulatorOptions options;
    // The emulator works on this folder, so the uploaded files can be compared straight on the
    // disk.
    options.strRoot = site.string();
    options.strUser = kUser;
    options.strPassword = password;
    CServiceEmulator emulator(options);
    std::string error;
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }

    const Route routes[] = {
        {"direct", std::nullopt, nullptr},
        {"tinyproxy (http)", PeerKind::Tinyproxy, "http"},
        {"squid (http)", PeerKind::Squid, "http"},
        {"dante (socks4)", PeerKind::Dante, "socks4"},
        {"dante (socks5)", PeerKind::Dante, "socks5"},
        {"microsocks (socks5, user)", PeerKind::MicrosocksUser, "socks5"},
    };
    std::mt19937_64 random(seed);
    std::vector<std::vector<size_t>> perRoute(std::size(routes));
    std::vector<uint64_t> sizes(nFiles);
    uint64_t nTotalBytes = 0;
    for (size_t i = 0; i < nFiles; ++i) {
        // The sizes are drawn before the first route runs, so a skipped route does not change the
        // files of the others and a seed repeats the same set.
        sizes[i] = SizeOf(i, random);
        nTotalBytes += sizes[i];
        // Deals the files out in turn. With six routes and six edge sizes, each route gets one of
        // the edges: file 0, the empty one, goes direct, and file 2, the largest, through squid.
        perRoute[i % std::size(routes)].push_back(i);
    }
    std::printf("soak: %zu files, %.1f MiB in all, seed %u\n", nFiles,
                double(nTotalBytes) / (1 << 20), seed);

    int nBad = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t r = 0; r < std::size(routes); ++r) {
        const Route& route = routes[r];
        std::unique_ptr<CPeer> peer;
        std::vector<std::string> args = {
            cli, "--member-host", emulator.HostPort(), "--user", kUser, "--timeout", "60"};
        // This is the client's whole environment. Its home and settings folders lie in the
        // temporary folder, away from the user's own, and the password stays out of the argument
        // list.
        std::vector<std::string> env = {"SITEDOCK_PASSWORD=" + password, "PATH=/usr/bin:/bin",
                                        "HOME=" + (dir / "home").string(),
                                        "XDG_CONFIG_HOME=" + (dir / "config").string()};
        if (route.peer) {
            // A proxy that is not available counts as a failure, so a soak that left out a route
            // cannot end as a success.
            if (std::string why = CPeer::Unavailable(*route.peer); !why.empty()) {
                std::printf("%-26s skipped: %s\n", route.name, why.c_str());
                ++nBad;
                continue;
            }
            // Lives until the end of this pass, and so outlasts the client that connects through
            // it.
            peer = std::make_unique<CPeer>(*route.peer);
            args.insert(args.end(), {"--proxy", std::string(route.scheme) + "://127.0.0.1:" +
                                                    std::to_string(peer->Port())});
            if (!peer->User().empty()) {
                args.insert(args.end(), {"--proxy-user", peer->User()});
                env.push_back("SITEDOCK_PROXY_PASSWORD=" + peer->Password());
            }
        }
        const std::string target = "r" + std::to_string(r) + "/";
        fs::create_directories(site / target);
        // The options must be complete before the "--"; what is added after it are the paths to
        // upload.
        args.insert(args.end(), {"put", "--to", target, "--"});
        uint64_t bytes = 0;
        for (size_t i : perRoute[r]) {
            const fs::path path = local / ("f" + std::to_string(i) + ".bin");
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the client starts. The seed differs from file to file, for example 7924 for
            // file 5 with seed 1, and the comparison below must use the same formula.
            std::ofstream(path, std::ios::binary) << FileBytes(sizes[i], seed * 7919 + uint32_t(i));
            args.push_back(path.string());
            bytes += sizes[i];
        }
        const RunResult run = RunCli(args, env, dir / ("cli-" + std::to_string(r) + ".log"));
        size_t nIntact = 0;
        for (size_t i : perRoute[r]) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            // The check for existence matters for the empty file: a missing one would read as
            // equal to it.
            if (fs::exists(site / target / name) &&
                ReadAll(site / target / name) == FileBytes(sizes[i], seed * 7919 + uint32_t(i)))
                ++nIntact;
            fs::remove(local / name);
        }
        // Both are needed: the client must report success, and each file of the route must have
        // arrived unchanged.
        const bool bGood = run.nStatus == 0 && nIntact == perRoute[r].size();
        nBad += bGood ? 0 : 1;
        // The lower bound on the time avoids a division by zero when the client did not start and
        // dSeconds is still 0.
        std::printf(
            "%-26s %4zu files %8.1f MiB  %6.1f s  %6.1f MiB/s  exit %d  intact %zu/%zu  "
            "RSS peak %ld KiB, at 1/4 %ld, at end %ld%s\n",
            route.name, perRoute[r].size(), double(bytes) / (1 << 20), run.dSeconds,
            double(bytes) / (1 << 20) / std::max(run.dSeconds, 1e-9), run.nStatus, nIntact,
            perRoute[r].size(), run.nMaxRssKb, run.nRssAtQuarterKb, run.nRssAtEndKb,
            bGood ? ""
                  : ("  FAILED, log: " + (dir / ("cli-" + std::to_string(r) + ".log")).string())
                        .c_str());
        std::fflush(stdout);
        // Clearing each route's uploads keeps the disk use down to about one route's files at a
        // time.
        fs::remove_all(site / target);
    }
    std::printf("soak: %.0f s in all, %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                nBad ? "FAILURES" : "every byte intact");
    emulator.Stop();
    // After a failure the folder stays, because the logs named in the report are in it.
    if (!nBad) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return nBad ? 1 : 0;
}
