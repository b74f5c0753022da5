// Opening a folder of 100,000 files in the local list (until the list has its
// count, sorted, and has drawn its first screen), against `ls -l` of the same
// folder and a plain readdir + fstatat loop, the floor of any listing.
//   bench_local_folder [FILES]      (through tests/ui/run-headless.sh)
#include "bench/local/LocalBenchSupport.h"
#include "bench/support/BenchSupport.h"
#include "ui/LocalFileList.h"
#include "ui/ShellTreeBar.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Counts the entries that fstatat can read, with "." and ".." among them, so a folder of 100,000
// files gives 100,002. A folder that cannot be opened gives 0, which main then treats as a failure
// when files were asked for.
size_t ReaddirFstatat(const std::string& folder) {
    DIR* pDir = ::opendir(folder.c_str());
    if (!pDir)
        return 0;
    size_t nCount = 0;
    struct stat st {};
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (::fstatat(::dirfd(pDir), pEntry->d_name, &st, 0) == 0)
            ++nCount;
    }
    ::closedir(pDir);
    return nCount;
}

} // namespace

int main(int argc, char** argv) {
    int nFiles = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (!StartToolkit(argc, argv))
        return 1;
    CTempFolder temp;
    std::string folder = temp.Path() + "/many";
    std::string empty = temp.Path() + "/empty";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(empty);
    MakeEmptyFiles(folder, nFiles);
    // The bar starts in the current folder, so an empty one keeps the big folder unread until the
    // timed part.
    std::filesystem::current_path(empty);

    BarWindow window = OpenBarWindow();
    PumpMeasured([] { return false; }, 0.3);
    CLocalFileList& list = *window.pBar->m_wndList;

    const int nRounds = 5;
    std::vector<double> ours, ls, floor;
    for (int nRound = 0; nRound <= nRounds; ++nRound) {
        // Round 0 warms the caches and is not counted.
        list.OnOpenFolder(empty);
        PumpMeasured([] { return false; }, 0.1);
        // Taken after the empty folder has had 100 ms to draw, so that a higher count later means
        // cells drawn for the full folder.
        long nCells = list.m_nCellTexts;
        double t0 = NowSeconds();
        bool bOpened = list.OnOpenFolder(folder);
        // The first screen: the list has drawn cells of the new folder.
        PumpMeasured([&] { return list.m_nCellTexts > nCells; }, 10);
        double dOurs = NowSeconds() - t0;
        // The list has one row more than there are files: 100,000 files must show as 100,001 rows.
        // A wrong count ends the run, since its time would mean nothing.
        if (!bOpened || list.GetItemCount() != nFiles + 1) {
            std::fprintf(stderr, "the list shows %ld rows, not %d\n", long(list.GetItemCount()),
                         nFiles + 1);
            return 1;
        }
        t0 = NowSeconds();
        // The folder reaches the shell as $0 and not as part of the script text, so its path needs
        // no escaping. The time includes starting the shell and ls.
        ProcessResult result = RunProcess({"sh", "-c", "ls -l \"$0\" >/dev/null", folder});
        double dLs = NowSeconds() - t0;
        t0 = NowSeconds();
        size_t nSeen = ReaddirFstatat(folder);
        double dFloor = NowSeconds() - t0;
        if (result.nExitCode != 0 || nSeen < size_t(nFiles)) {
            std::fprintf(stderr, "ls -l or the readdir loop failed\n");
            return 1;
        }
        // The loop makes six rounds, 0 to 5, and the five kept here give a median that is a real
        // measurement, the third smallest.
        if (nRound > 0) {
            ours.push_back(dOurs);
            ls.push_back(dLs);
            floor.push_back(dFloor);
        }
    }
    CloseBarWindow(window);
    double dOurs = MedianOf(ours), dLs = MedianOf(ls), dFloor = MedianOf(floor);
    // Looks the name up in the order the C library uses for collation, with an empty variable
    // counting as unset. It is just printed, because the sorting time depends on the locale.
    const char* pszCollation = std::getenv("LC_ALL");
    if (!pszCollation || !*pszCollation)
        pszCollation = std::getenv("LC_COLLATE");
    if (!pszCollation || !*pszCollation)
        pszCollation = std::getenv("LANG");
    std::printf("open a folder of %d files, median of %d (collation: %s)\n", nFiles, nRounds,
                pszCollation && *pszCollation ? pszCollation : "C");
    std::printf("  local list (count, sorted, first screen drawn): %.3f s\n", dOurs);
    std::printf("  ls -l:                                          %.3f s\n", dLs);
    std::printf("  readdir + fstatat floor:                        %.3f s\n", dFloor);
    // Below 1 the list beats ls. For example 0.30 s against 0.50 s for ls and 0.20 s for the floor
    // prints 0.60 and 1.50, which meets both goals.
    std::printf("  local list / ls -l: %.2f (goal < 1); / floor: %.2f (goal <= 2)\n", dOurs / dLs,
                dOurs / dFloor);
    StopToolkit();
    return 0;
}
