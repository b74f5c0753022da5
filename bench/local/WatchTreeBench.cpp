// Starting in a tree of 20,000 folders: the window must answer within 100 ms
// of start-up while the folders are being watched.
//   bench_local_watch_tree [FOLDERS]      (through tests/ui/run-headless.sh)
#include "bench/local/LocalBenchSupport.h"
#include "bench/support/BenchSupport.h"
#include "ui/LocalFolderChangeHandler.h"
#include "ui/ShellTreeBar.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    int nFolders = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (!StartToolkit(argc, argv))
        return 1;
    CTempFolder temp;
    const int nTop = 200;
    char name[48];
    for (int i = 0; i < nFolders; ++i) {
        // Spreads the folders evenly over 200 parents: number 201 becomes /top001/sub00201, and
        // the default 20,000 puts 100 in each. The parents come on top of the count, which is why
        // the report adds them separately.
        std::snprintf(name, sizeof name, "/top%03d/sub%05d", i % nTop, i);
        std::filesystem::create_directories(temp.Path() + name);
    }
    std::filesystem::current_path(temp.Path());
    FolderChangeWatcher& watcher = GetLocalFolderWatcher();

    // The clock starts once the tree exists and the watcher has been fetched, so neither is part
    // of the start-up time.
    double t0 = NowSeconds();
    BarWindow window = OpenBarWindow();
    double dCreated = NowSeconds() - t0;
    // One whole round of the event loop: the window has answered.
    int nRounds = 0;
    // The test is false at the first call and true at the second, so one round runs between them.
    LoopStats first = PumpMeasured([&] { return nRounds++ > 0; }, 1);
    double dFirstAnswer = NowSeconds() - t0;
    LoopStats setUp = PumpMeasured([&] { return !watcher.GetStatus().bSettingUp; }, 120);
    // Measured from t0 like the other two times, so it includes making the bar and the first
    // answer.
    double dWatched = NowSeconds() - t0;
    // Taken while the window is still open, before closing it can change what is watched.
    FolderWatchStatus status = watcher.GetStatus();
    CloseBarWindow(window);

    std::printf("start in a tree of %d folders (+%d above them)\n", nFolders, nTop);
    std::printf("  bar made (first folder read, watch started): %.1f ms\n", dCreated * 1000);
    std::printf("  first answer of the event loop: %.1f ms after start (goal < 100)\n",
                dFirstAnswer * 1000);
    std::printf("  whole tree watched after %.2f s: %zu folders%s\n", dWatched, status.nFolders,
                status.bLimitReached ? " (budget reached)" : "");
    std::printf(
        "  longest round of the event loop meanwhile: %.1f ms; rounds over 100 ms: %d of %d\n",
        std::max(first.dMaxRoundMs, setUp.dMaxRoundMs), setUp.nRoundsOver100Ms, setUp.nRounds);
    StopToolkit();
    return 0;
}
