// The watcher storm: 10,000 files written into the shown folder while the
// window runs. Goal: no round of the event loop takes over 100 ms, and the
// list ends up showing every file.
//   bench_local_watch_storm [FILES]      (through tests/ui/run-headless.sh)
#include "bench/local/LocalBenchSupport.h"
#include "bench/support/BenchSupport.h"
#include "ui/LocalFileList.h"
#include "ui/ShellTreeBar.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    int nFiles = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (!StartToolkit(argc, argv))
        return 1;
    CTempFolder temp;
    std::filesystem::current_path(temp.Path());
    BarWindow window = OpenBarWindow();
    PumpMeasured([] { return false; }, 0.3);
    CLocalFileList& list = *window.pBar->m_wndList;
    // The baseline is read after the window has had 0.3 s to settle, so the reads made while
    // opening are left out of the result.
    int nReadsBefore = list.m_nReadCount;

    // Set by the writer as its last step and polled by the main thread, which must keep pumping
    // events and so cannot wait in join.
    std::atomic<bool> bWritten{false};
    double dStart = NowSeconds();
    double dWriteSeconds = 0;
    std::thread writer([&] {
        char name[32];
        for (int i = 0; i < nFiles; ++i) {
            std::snprintf(name, sizeof name, "/storm%06d.txt", i);
            int fd = ::open((temp.Path() + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] ssize_t n = ::write(fd, "written by the storm\n", 21);
                ::close(fd);
            }
        }
        dWriteSeconds = NowSeconds() - dStart;
        bWritten = true;
    });
    // The row count alone is not enough: the writer must have finished too. The list has one row
    // more than the files, so 10,000 files are complete at 10,001 rows, and after 120 s the wait
    // is given up.
    LoopStats stats =
        PumpMeasured([&] { return bWritten && list.GetItemCount() == nFiles + 1; }, 120);
    // After the join the plain double dWriteSeconds can be read here without a race.
    writer.join();
    double dShown = NowSeconds() - dStart;
    // Half a second more catches late rounds and reads. The row count is checked again after it,
    // so a list that was complete but then lost rows is reported as NO.
    LoopStats after = PumpMeasured([] { return false; }, 0.5);
    int nReads = list.m_nReadCount - nReadsBefore;
    bool bAll = list.GetItemCount() == nFiles + 1;
    CloseBarWindow(window);

    std::printf("watcher storm: %d files written into the shown folder in %.2f s\n", nFiles,
                dWriteSeconds);
    std::printf("  every file listed after %.2f s: %s\n", dShown, bAll ? "yes" : "NO");
    std::printf("  reads of the folder: %d\n", nReads);
    std::printf("  longest round of the event loop: %.1f ms (goal < 100); rounds over 100 ms: %d "
                "of %d\n",
                std::max(stats.dMaxRoundMs, after.dMaxRoundMs),
                stats.nRoundsOver100Ms + after.nRoundsOver100Ms, stats.nRounds + after.nRounds);
    StopToolkit();
    return bAll ? 0 : 1;
}
