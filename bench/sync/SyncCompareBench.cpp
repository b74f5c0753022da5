// Comparing 10,000 local files in 50 folders with the emulated service's
// listings: what the comparison costs beyond the listings' own exchanges, with
// the upload record full (a second sync), empty, and with every file touched
// (all hashed). rsync --dry-run, with and without --checksum, on a local copy
// of the same tree stands in for the site.
#include "bench/support/BenchSupport.h"
#include "net/PauseClock.h"
#include "ops/sync/ContentHash.h"
#include "ops/sync/FolderComparison.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "site/SiteManager.h"
#include "tools/emulator/ServiceEmulator.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// 50 folders of 200 files make the 10,000 files that the exit status is checked against.
constexpr int kFolders = 50, kFilesPerFolder = 200, kRuns = 5;

// Returns at once, so pauses asked of this clock add nothing to the measured times.
class CNoPauses final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds, int) override { return true; }
};

// Errors go to standard error, apart from the figures on standard output.
class CQuietReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::fprintf(stderr, "site: %s\n", message.c_str());
    }
};

// Starting at 100 gives every name the same length, f100 to f149, so they sort in numeric order.
std::string FolderName(int i) {
    return "f" + std::to_string(100 + i);
}

void MakeTree(const fs::path& root) {
    for (int f = 0; f < kFolders; ++f) {
        fs::create_directories(root / FolderName(f));
        for (int n = 0; n < kFilesPerFolder; ++n) {
            std::ofstream out(root / FolderName(f) / ("page" + std::to_string(n) + ".htm"),
                              std::ios::binary);
            // Sizes run from 200 to 3199 bytes and depend only on the two indexes, so every run of
            // the benchmark builds the same tree: folder 1, file 2 gets 200 + 59 = 259 bytes of
            // 'c'.
            out << std::string(size_t(200 + (f * 37 + n * 11) % 3000), char('a' + n % 26));
        }
    }
}

// Runs the work kRuns times and keeps the fastest run.
double Time(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        const double start = NowSeconds();
        work();
        runs.push_back(NowSeconds() - start);
    }
    return Best(runs);
}

// A comparison's time beyond its own listings' exchanges, measured within each run.
struct Beyond {
    double dTotal = 0, dBeyond = 0;
    // Files found the same in the last run; the times are the best of all runs.
    int nSame = 0;
};
Beyond TimeCompare(CSiteManager& client, CUploadRecord& record, const CompareOptions& compare,
                   int runs) {
    std::vector<double> totals, beyond;
    int same = 0;
    for (int i = 0; i < runs; ++i) {
        const double start = NowSeconds();
        FolderComparison comparison = CompareFolder(client, record, compare);
        totals.push_back(NowSeconds() - start);
        beyond.push_back(totals.back() - comparison.dListingSeconds);
        same = 0;
        for (const CompareItem& item : comparison.arrItems)
            same += item.kind == CompareKind::Same;
    }
    return {Best(totals), Best(beyond), same};
}

} // namespace

// Builds the trees, starts the emulator, logs in, and then times the cases one after another. The
// order matters: the full record must be filled while the local files still have their first
// times, and the touched case must follow it because it changes those times.
int main() {
    CTempFolder temp;
    const fs::path site = fs::path(temp.Path()) / "site", local = fs::path(temp.Path()) / "local",
                   copy = fs::path(temp.Path()) / "copy";
    MakeTree(local);
    // The emulator serves one copy and rsync compares with the other. Both are separate from the
    // local tree, so touching local files later changes neither.
    fs::copy(local, site, fs::copy_options::recursive);
    fs::copy(local, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // rsync compares times too: give the copy the local times, as a synced site would have.
    for (const auto& entry : fs::recursive_directory_iterator(local))
        if (entry.is_regular_file())
            fs::last_write_time(copy / fs::relative(entry.path(), local),
                                fs::last_write_time(entry.path()));

    EmulatorOptions options;
    options.strRoot = site.string();
    options.strUser = "bench";
    options.strPassword = "pw";
    CServiceEmulator service(options);
    std::string error;
    if (!service.Start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    CQuietReporter reporter;
    CNoPauses pauses;
    CSiteManager client(reporter);
    client.SetMemberHost(service.HostPort());
    // The account must match the user and password in the emulator's options above, and be set
    // before Login.
    client.m_socket.SetAccount("bench", "pw");
    client.SetPauseClock(pauses);
    if (!client.Login())
        return 1;

    CompareOptions compare;
    compare.strLocalRoot = local.string();
    compare.publicSite = {"http://" + service.HostPort(), "bench"};

    // The listings alone: the root and every folder, as the comparison lists them.
    const double listings = Time([&] {
        client.ListFolder("Root");
        for (int f = 0; f < kFolders; ++f)
            client.ListFolder(FolderName(f) + "/");
    });

    // Each record has its own database file, so nothing kept while timing the empty one can reach
    // the full one.
    CUploadRecord empty;
    empty.Open(temp.Path() + "/empty.sqlite3");
    const Beyond noRecord = TimeCompare(client, empty, compare, kRuns);

    // A full record, as after the first sync.
    CUploadRecord record;
    record.Open(temp.Path() + "/record.sqlite3");
    record.BeginBatch();
    for (const auto& entry : fs::recursive_directory_iterator(local)) {
        if (!entry.is_regular_file())
            continue;
        // "f100/page0.htm" splits after the slash at 4 into "f100/" and "page0.htm"; the folder
        // keeps its slash, as in the listing calls above. A file directly in the root would give
        // npos, and npos + 1 wraps to 0: an empty folder and the whole name.
        const std::string relative = fs::relative(entry.path(), local).string();
        const size_t slash = relative.rfind('/');
        struct stat st;
        ::stat(entry.path().c_str(), &st);
        std::string hash, why;
        HashFile(entry.path().string(), hash, why);
        // The time is kept as whole nanoseconds, so 12 s and 5 ns become 12000000005. The size,
        // time and hash describe the local file as it is now, which is what lets the comparison
        // find it unchanged.
        record.Store(
            MakeRecordKey(client, relative.substr(0, slash + 1), relative.substr(slash + 1)),
            {uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
             hash});
    }
    record.EndBatch();
    const Beyond fullRecord = TimeCompare(client, record, compare, kRuns);

    // Every file touched, bytes unchanged: each is hashed (and its new time kept, so
    // only the first run hashes; time that one alone).
    for (const auto& entry : fs::recursive_directory_iterator(local))
        if (entry.is_regular_file())
            fs::last_write_time(entry.path(),
                                fs::last_write_time(entry.path()) + std::chrono::seconds(10));
    const Beyond touched = TimeCompare(client, record, compare, 1);

    // A dry run changes nothing, so each repetition starts from the same trees. The trailing
    // slashes make rsync compare the contents of the two folders; without the one on the source it
    // would look for a "local" folder inside the copy.
    auto rsync = [&](bool checksum) {
        std::vector<std::string> argv = {"rsync", "-r", "-t", "--dry-run", "--delete"};
        if (checksum)
            argv.push_back("--checksum");
        argv.push_back(local.string() + "/");
        argv.push_back(copy.string() + "/");
        std::vector<double> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.push_back(RunProcess(argv).dSeconds);
        return Best(runs);
    };
    // -1 means not measured. When rsync cannot be started, the first call throws, its rows are
    // left out below and the other figures are still printed.
    double rsyncPlain = -1, rsyncChecksum = -1;
    try {
        rsyncPlain = rsync(false);
        rsyncChecksum = rsync(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rsync: %s (install it: scripts/install-deps.sh --bench)\n", e.what());
    }

    const int files = kFolders * kFilesPerFolder;
    std::printf("tree: %d files in %d folders; best of %d runs\n", files, kFolders, kRuns);
    // One exchange for the root and one for each folder: 51.
    std::printf("listings alone (%d exchanges):        %8.3f s\n", kFolders + 1, listings);
    std::printf(
        "compare, full record (second sync):   %8.3f s  (%.3f s beyond its listings; %d same)\n",
        fullRecord.dTotal, fullRecord.dBeyond, fullRecord.nSame);
    std::printf("compare, empty record (all unknown):  %8.3f s  (%.3f s beyond its listings)\n",
                noRecord.dTotal, noRecord.dBeyond);
    std::printf(
        "compare, all files touched (hashed):  %8.3f s  (%.3f s beyond its listings, one run)\n",
        touched.dTotal, touched.dBeyond);
    if (rsyncPlain >= 0) {
        std::printf("rsync --dry-run (local copy):         %8.3f s\n", rsyncPlain);
        std::printf("rsync --dry-run --checksum:           %8.3f s\n", rsyncChecksum);
    }
    service.Stop();
    // The exit status judges results, not speed: with a full record, and again after touching, all
    // 10,000 files must compare as the same. The empty record's count is not checked.
    return fullRecord.nSame == files && touched.nSame == files ? 0 : 1;
}
