/*
 * Runs wxWidgets without its main loop, so that a benchmark can pump events itself and time every
 * round. StartToolkit has to succeed before a window is opened or events are pumped, because both
 * work through the application object and active loop it installs. That loop and the shared image
 * lists stay in file-level globals until StopToolkit, which comes last.
 */
#include "bench/local/LocalBenchSupport.h"

#include "bench/support/BenchSupport.h"
#include "ui/ShellTreeBar.h"
#include "ui/SystemImageLists.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class CBenchApp : public wxApp {
public:
    bool OnInit() override {
        // Otherwise deleting the last top-level window would ask the application to exit.
        SetExitOnFrameDelete(false);
        return true;
    }
};

wxGUIEventLoop* g_pLoop = nullptr;
std::unique_ptr<CSystemImageLists> g_pImages;

} // namespace

bool StartToolkit(int& argc, char** argv) {
    wxApp::SetInstance(new CBenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "This benchmark needs a display: run it through "
                             "tests/ui/run-headless.sh.\n");
        return false;
    }
    // SetActiveTarget hands back the previous target, which the caller then owns.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // No settings file of the user's is read or written.
    wxConfigBase::DontCreateOnDemand();
    g_pLoop = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(g_pLoop);
    g_pImages = std::make_unique<CSystemImageLists>();
    return true;
}

void StopToolkit() {
    g_pImages.reset();
    // Deactivated before the delete, so the active pointer does not outlive the loop.
    wxEventLoopBase::SetActive(nullptr);
    delete g_pLoop;
    wxTheApp->OnExit();
    wxEntryCleanup();
}

LoopStats PumpMeasured(const std::function<bool()>& done, double dLimitSeconds) {
    LoopStats stats;
    double dStart = NowSeconds();
    // Time is checked only between rounds, so one slow round can overrun the limit; a condition
    // that already holds gives zero rounds.
    while (!done() && NowSeconds() - dStart < dLimitSeconds) {
        double dRound = NowSeconds();
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        double dMs = (NowSeconds() - dRound) * 1000;
        stats.dMaxRoundMs = std::max(stats.dMaxRoundMs, dMs);
        stats.nRoundsOver100Ms += dMs > 100;
        ++stats.nRounds;
        // This pause counts towards dSeconds but not towards a round's length.
        wxMilliSleep(1);
    }
    stats.dSeconds = NowSeconds() - dStart;
    return stats;
}

BarWindow OpenBarWindow() {
    BarWindow window;
    window.pFrame =
        new wxFrame(nullptr, wxID_ANY, "Shell Tree Bar", wxDefaultPosition, wxSize(800, 500));
    window.pBar = new CShellTreeBar;
    window.pBar->Create(window.pFrame, wxID_ANY);
    window.pFrame->Show();
    return window;
}

void CloseBarWindow(BarWindow& window) {
    window.pFrame->Destroy();
    // Destroy only queues a top-level window for deletion, so idle processing needs these 50 ms to
    // carry it out.
    PumpMeasured([] { return false; }, 0.05);
    window = {};
}

void MakeEmptyFiles(const std::string& folder, int count, const std::string& prefix) {
    char name[32];
    for (int i = 0; i < count; ++i) {
        // Zero-padded to six digits: with prefix "f", 42 gives f000042.
        std::snprintf(name, sizeof name, "%06d", i);
        int fd =
            ::open((folder + "/" + prefix + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
}
