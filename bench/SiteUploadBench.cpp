// Upload throughput and memory of the site client: CSiteManager::UploadFile of
// a 1 GiB file to a loopback sink standing in for the service's upload address,
// against curl -0 -F of the same file to the same sink. Each upload runs in a
// process of its own, so that its peak resident size is the upload's alone.
// Goals: ours >= 1.2 x curl, peak RSS < 32 MiB.
#include "bench/support/BenchSupport.h"
#include "bench/support/DiscardSink.h"
#include "site/SiteManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int64_t kFileBytes = int64_t{1} << 30;
constexpr int kRuns = 3;
constexpr const char* kUploadMode = "--upload";
constexpr const char* kIdleMode = "--idle";

class CPrintingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::fprintf(stderr, "bench_site_upload: %s\n", message.c_str());
    }
};

// The process's own peak resident size. (ru_maxrss of a spawned child can carry
// the parent's figure over the exec, so the child reads its own.)
long PeakRssKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    return kib;
}

// The child: one upload as the execute run makes it, after a listing that is
// taken as done (host, token and cookie set directly; no login).
int UploadChild(const std::string& file, const std::string& host) {
    CPrintingReporter reporter;
    CSiteManager site(reporter);
    site.m_strHost = host;
    site.m_strToken = "token=5f3a9c0e";
    site.m_strCookie = "Cookie: JSESSIONID=aG4kT9xQ2m\r\n";
    site.m_progress.nRow = 0;
    bool sent = site.UploadFile(file, "Root");
    std::printf("%s %d %ld\n", sent ? "sent" : "failed", site.m_progress.nPercent.load(),
                PeakRssKiB());
    return sent ? 0 : 1;
}

// The upload as the sink saw it: the whole body, with at least the file in it.
int64_t Received(CDiscardSink& sink, const char* who) {
    int64_t bytes = sink.TakeUpload(who).nBodyBytes;
    if (bytes < kFileBytes)
        throw std::runtime_error(std::string(who) + ": the body held only " +
                                 std::to_string(bytes) + " bytes");
    return bytes;
}

struct Run {
    double dSeconds;
    int64_t nBodyBytes;
    long nMaxRssKiB;
};

Run RunOurs(CDiscardSink& sink, const std::string& file) {
    ProcessResult child = RunProcess(
        {"/proc/self/exe", kUploadMode, file, "127.0.0.1:" + std::to_string(sink.Port())});
    std::istringstream out(child.strOutput);
    std::string verdict;
    int percent = -1;
    long peakKiB = -1;
    out >> verdict >> percent >> peakKiB;
    if (child.nExitCode != 0 || verdict != "sent")
        throw std::runtime_error("UploadFile did not send the file (exit code " +
                                 std::to_string(child.nExitCode) + ")");
    if (percent != 100)
        throw std::runtime_error("UploadFile ended with progress at " + std::to_string(percent) +
                                 " %");
    return {child.dSeconds, Received(sink, "UploadFile"), peakKiB};
}

Run RunCurl(CDiscardSink& sink, const std::string& file) {
    ProcessResult curl =
        RunProcess(CurlFormUpload(file, sink.Url("/Members/processUpload.jsp?token=5f3a9c0e")));
    if (curl.nExitCode != 0)
        throw std::runtime_error("curl failed with exit code " + std::to_string(curl.nExitCode));
    return {curl.dSeconds, Received(sink, "curl"), curl.nMaxRssKiB};
}

// The fastest run's rate: on a shared machine the least disturbed one.
double BestRate(const std::vector<Run>& runs) {
    double best = 0;
    for (const Run& run : runs)
        best = std::max(best, static_cast<double>(run.nBodyBytes) / run.dSeconds);
    return best;
}

void PrintRuns(const char* name, const std::vector<Run>& runs) {
    std::printf("  %-22s", name);
    long peak = 0;
    for (const Run& run : runs) {
        std::printf("  %7.3f s", run.dSeconds);
        peak = std::max(peak, run.nMaxRssKiB);
    }
    std::printf("   best %s, peak RSS %s\n", FormatRate(BestRate(runs), 1).c_str(),
                FormatMiB(static_cast<double>(peak) * 1024).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kUploadMode) == 0)
        return UploadChild(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], kIdleMode) == 0) {
        std::printf("%ld\n", PeakRssKiB());
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_site_upload (no arguments)\n");
        return 2;
    }
    try {
        CTempFolder folder;
        const std::string file = folder.Path() + "/site-upload.bin";
        std::printf("bench_site_upload: UploadFile of %s of random bytes, %d runs each, "
                    "loopback sink\n",
                    FormatMiB(static_cast<double>(kFileBytes)).c_str(), kRuns);
        WriteRandomFile(file, kFileBytes);

        CDiscardSink sink;
        std::vector<Run> ours, curl;
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(RunOurs(sink, file));
            curl.push_back(RunCurl(sink, file));
        }
        long idleKiB = std::atol(RunProcess({"/proc/self/exe", kIdleMode}).strOutput.c_str());

        PrintRuns("UploadFile (ours)", ours);
        PrintRuns("curl -0 -F", curl);
        long peakKiB = 0;
        for (const Run& run : ours)
            peakKiB = std::max(peakKiB, run.nMaxRssKiB);
        double ratio = BestRate(ours) / BestRate(curl);
        std::printf("ours / curl: %.2f x (goal >= 1.2)\n", ratio);
        std::printf("peak RSS of the uploading process: %s (goal < 32 MiB; the same program "
                    "idle: %s)\n",
                    FormatMiB(static_cast<double>(peakKiB) * 1024).c_str(),
                    FormatMiB(static_cast<double>(idleKiB) * 1024).c_str());
        bool met = ratio >= 1.2 && peakKiB < 32 * 1024;
        std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_site_upload: %s\n", e.what());
    }
    return 1;
}
