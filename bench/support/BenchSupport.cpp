/*
 * Gives benchmarks scratch folders, repeatable input files, a clock, summary figures and timed
 * child processes. NowSeconds is the time base that RunProcess uses for its own measurement. Setup
 * failures are thrown as runtime_error with the system's error text, while the summary functions
 * return 0 for an empty list.
 */
#include "bench/support/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

extern char** environ;

CTempFolder::CTempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sitedock-bench-XXXXXX";
    // mkdtemp overwrites the six X's in place, so the pattern afterwards holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                                 std::strerror(errno));
    m_strPath = pattern;
}

CTempFolder::~CTempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
}

void WriteRandomFile(const std::string& path, int64_t bytes) {
    constexpr size_t kPiece = 1 << 20;
    std::unique_ptr<uint64_t[]> piece(new uint64_t[kPiece / 8]);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    // The seed must not be zero: xorshift would then produce zeros forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < bytes;) {
        for (size_t i = 0; i < kPiece / 8; ++i) {
            state ^= state << 13; // xorshift64: fast, and no pattern a link could compress
            state ^= state >> 7;
            state ^= state << 17;
            piece[i] = state;
        }
        // The last piece is cut to size: for 1.5 MiB the second round writes 524288 bytes.
        size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, bytes - written));
        const char* data = reinterpret_cast<const char*>(piece.get());
        // write may accept only part of the piece, so the loop carries on from where it stopped.
        for (size_t done = 0; done < want;) {
            ssize_t n = ::write(fd, data + done, want - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
            }
            done += static_cast<size_t>(n);
        }
        written += static_cast<int64_t>(want);
    }
    ::close(fd);
}

double NowSeconds() {
    // A steady clock does not jump when the system time is set; only differences between two
    // readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // An even count yields the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

std::string FormatRate(double bytes, double seconds) {
    char text[32];
    // A zero or negative time yields a rate of 0 instead of a division by zero. For example, 1.5e9
    // bytes in 2 s print as "750.0 MB/s".
    double rate = seconds > 0 ? bytes / seconds : 0;
    if (rate >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB/s", rate / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", rate / 1e6);
    return text;
}

std::string FormatMiB(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    int out[2];
    // Close-on-exec keeps both original pipe ends out of the program started; the copy that
    // adddup2 puts on its standard output stays open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers borrow from argv's strings, and the list must end in a null pointer.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    ProcessResult result;
    double start = NowSeconds();
    pid_t pid;
    int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed next, since the read loop below sees end of file only once
    // every write end is closed.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawnp returns its error number, so the message uses that and not errno.
    if (error != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    char buffer[4096];
    // Output is drained before waiting; a child that filled the pipe would otherwise block and
    // never exit.
    for (;;) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.strOutput.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier runs do not affect its peak memory. A
    // signal only restarts the wait.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.dSeconds = NowSeconds() - start;
    result.nMaxRssKiB = usage.ru_maxrss;
    // A child ended by a signal keeps the default exit code of -1.
    if (WIFEXITED(status))
        result.nExitCode = WEXITSTATUS(status);
    return result;
}

std::vector<std::string> CurlFormUpload(const std::string& file, const std::string& url) {
    // curl would read these as options of the form field, not as part of the name.
    if (file.find_first_of(";,\"") != std::string::npos)
        throw std::runtime_error("the file's path holds ';', ',' or '\"', which curl -F "
                                 "cannot take: set TMPDIR to a plain folder");
    // The @ makes curl send the file's contents. With -sS the progress meter is hidden but errors
    // still show.
    return {"curl", "-0", "-sS", "-o", "/dev/null", "-F", "file=@" + file, url};
}
