// How the real window keeps up while it uploads a 1 GiB file to the local
// emulation of the service: the lateness of a 10 ms timer and the gaps between
// idle events on the UI thread during the upload, and the upload's rate
// against the same upload by CSiteManager::UploadFile without a window (same
// emulator, same file, runs interleaved). Goals: no stall over 50 ms, window
// rate >= 0.9 x windowless. Needs a display: run-window-bench.sh.
#include "bench/support/BenchSupport.h"
#include "platform/settings/StoredSettings.h"
#include "platform/settings/Config.h"
#include "tools/emulator/ServiceEmulator.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/SystemImageLists.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kProbeMs = 10;
constexpr double kStallGoalMs = 50;
constexpr double kRateGoal = 0.9;
constexpr const char* kFileName = "window-upload.bin";

class CBenchApp : public wxApp {
public:
    bool OnInit() override {
        SetExitOnFrameDelete(false);
        return true;
    }
};

class CPrintingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::fprintf(stderr, "bench_window_upload: UploadFile: %s\n", message.c_str());
        ++m_nErrors;
    }
    int m_nErrors = 0;
};

// The UI thread's own CPU time, in seconds.
double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Watches the event loop: a 10 ms timer and the idle events. While recording,
// every timer wake-up and idle event is stamped; the gaps between consecutive
// stamps are what a user would feel as a frozen window.
class CLoopProbe {
public:
    struct Stamp {
        double dSeconds;
        bool bTick; // the timer's, else an idle event
    };

    CLoopProbe() {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnWake(true); });
        wxTheApp->Bind(wxEVT_IDLE, &CLoopProbe::OnIdle, this);
        m_timer.Start(kProbeMs);
    }
    ~CLoopProbe() {
        m_timer.Stop();
        wxTheApp->Unbind(wxEVT_IDLE, &CLoopProbe::OnIdle, this);
    }

    void StartRecording() {
        m_arrStamps.clear();
        m_bRecording = true;
    }
    void StopRecording() { m_bRecording = false; }
    const std::vector<Stamp>& Stamps() const { return m_arrStamps; }

    // Runs the event loop until `done` holds (checked at every wake-up) or the
    // time is up; true when `done` held.
    bool RunUntil(const std::function<bool()>& done, double dLimitSeconds) {
        if (done())
            return true;
        wxGUIEventLoop loop;
        m_pLoop = &loop;
        m_fnDone = done;
        m_dDeadline = NowSeconds() + dLimitSeconds;
        loop.Run();
        m_pLoop = nullptr;
        m_fnDone = nullptr;
        return done();
    }

private:
    void OnIdle(wxIdleEvent& event) {
        OnWake(false);
        event.Skip();
    }
    void OnWake(bool bTick) {
        double now = NowSeconds();
        if (m_bRecording)
            m_arrStamps.push_back({now, bTick});
        if (m_pLoop && m_pLoop->IsRunning() && wxEventLoopBase::GetActive() == m_pLoop &&
            (m_fnDone() || now > m_dDeadline))
            m_pLoop->ScheduleExit();
    }

    wxTimer m_timer;
    bool m_bRecording = false;
    std::vector<Stamp> m_arrStamps;
    wxGUIEventLoop* m_pLoop = nullptr;
    std::function<bool()> m_fnDone;
    double m_dDeadline = 0;
};

// What the stamps of one recording say.
struct LoopFigures {
    std::vector<double> arrLatenessMs; // each timer gap minus the period
    std::vector<double> arrIdleGapsMs; // between consecutive idle events
    // The longest times with no wake-up of either kind: (length, start) in ms
    // from the first stamp, longest first.
    std::vector<std::pair<double, double>> arrLongest;
};

LoopFigures Analyse(const std::vector<CLoopProbe::Stamp>& stamps) {
    LoopFigures figures;
    if (stamps.empty())
        return figures;
    const double origin = stamps.front().dSeconds;
    double lastTick = -1, lastIdle = -1;
    for (size_t i = 0; i < stamps.size(); ++i) {
        const CLoopProbe::Stamp& stamp = stamps[i];
        double& last = stamp.bTick ? lastTick : lastIdle;
        if (last >= 0) {
            double gap = (stamp.dSeconds - last) * 1000;
            if (stamp.bTick)
                figures.arrLatenessMs.push_back(std::max(0.0, gap - kProbeMs));
            else
                figures.arrIdleGapsMs.push_back(gap);
        }
        last = stamp.dSeconds;
        if (i > 0)
            figures.arrLongest.emplace_back((stamp.dSeconds - stamps[i - 1].dSeconds) * 1000,
                                            (stamps[i - 1].dSeconds - origin) * 1000);
    }
    std::sort(figures.arrLongest.begin(), figures.arrLongest.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    if (figures.arrLongest.size() > 5)
        figures.arrLongest.resize(5);
    return figures;
}

void PrintLongest(const LoopFigures& figures) {
    std::printf("    longest times with no wake-up (ms, at ms from the start):");
    for (const auto& [length, at] : figures.arrLongest)
        std::printf(" %.1f@%.0f", length, at);
    std::printf("\n");
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(at, 1, values.size()) - 1];
}

double MaxOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void PrintDistribution(const char* name, const std::vector<double>& values) {
    std::printf("  %-28s n=%-6zu p50 %6.2f  p99 %6.2f  max %7.2f ms\n", name, values.size(),
                Percentile(values, 50), Percentile(values, 99), MaxOf(values));
}

void PrintHistogram(const char* name, const std::vector<double>& values) {
    static const double kEdges[] = {1, 2, 5, 10, 20, 50, 100};
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %s:\n   ", name);
    size_t from = 0;
    double low = 0;
    for (double edge : kEdges) {
        size_t to = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), edge) -
                                        sorted.begin());
        std::printf(" [%g,%g) %zu", low, edge, to - from);
        from = to;
        low = edge;
    }
    std::printf(" [%g,inf) %zu\n", low, sorted.size() - from);
}

struct WindowRun {
    double dSeconds = 0;
    double dUiCpuSeconds = 0;
    int nProgressSteps = 0;
    double dFirstByteSeconds = -1; // from Execute until the body began to go out
    double dBodySentSeconds = -1;  // ... until all of it was out
    LoopFigures loop;
};

class CWindowUploadBench {
public:
    CWindowUploadBench(int nRuns, int64_t nFileBytes) : m_nRuns(nRuns), m_nFileBytes(nFileBytes) {}
    ~CWindowUploadBench() {
        if (m_pFrame) {
            m_pFrame->Close(true);
            m_pProbe->RunUntil([] { return false; }, 0.2);
        }
        m_pProbe.reset();
        if (m_pService)
            m_pService->Stop();
    }

    int Run();

private:
    void StartWindow();
    void Refresh();
    double UploadWithoutWindow();
    WindowRun UploadWithWindow();
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        m_pFrame->ProcessWindowEvent(event);
    }
    const std::vector<UploadItem>& QueueRows() const {
        return m_pFrame->m_wndView->GetModel()->Rows();
    }
    // The upload arrived whole; it is removed so that every run stores a new file.
    void TakeUploadedFile(const char* who) {
        fs::path stored = fs::path(m_pService->SiteRoot()) / kFileName;
        std::error_code error;
        auto size = fs::file_size(stored, error);
        if (error || static_cast<int64_t>(size) != m_nFileBytes)
            throw std::runtime_error(std::string(who) + ": the emulator stored " +
                                     (error ? "no file" : std::to_string(size) + " bytes") +
                                     ", not " + std::to_string(m_nFileBytes));
        fs::remove(stored);
    }

    int m_nRuns;
    int64_t m_nFileBytes;
    CTempFolder m_folder;
    std::string m_strFile;
    std::unique_ptr<CServiceEmulator> m_pService;
    std::unique_ptr<CSystemImageLists> m_pImages;
    std::unique_ptr<CLoopProbe> m_pProbe;
    CMainFrame* m_pFrame = nullptr;
    std::vector<std::string> m_arrMessages;
};

void CWindowUploadBench::StartWindow() {
    m_pProbe = std::make_unique<CLoopProbe>();
    m_pFrame = new CMainFrame;
    m_pFrame->m_fnShowMessage = [this](const wxString& text, long) {
        std::fprintf(stderr, "bench_window_upload: the window says: %s\n",
                     text.utf8_string().c_str());
        m_arrMessages.push_back(text.utf8_string());
    };
    if (!m_pFrame->Create()) {
        m_pFrame->Destroy();
        m_pFrame = nullptr;
        throw std::runtime_error("the main window could not be made");
    }
    m_pFrame->ShowWithStoredCommand();
    if (!m_pProbe->RunUntil([this] { return m_pFrame->IsShownOnScreen(); }, 10))
        throw std::runtime_error("the main window was not mapped within 10 s");
    // Let the window manager finish placing it.
    m_pProbe->RunUntil([] { return false; }, 0.5);

    StoredSettings settings;
    settings.strLoginName = "bench";
    settings.strLoginPassword = "pw";
    settings.strMemberHost = m_pService->HostPort();
    m_pFrame->Session().ApplySettings(settings);
    Refresh();
}

void CWindowUploadBench::Refresh() {
    Command(ID_REFRESH_DIR);
    if (!m_pProbe->RunUntil([this] { return !m_pFrame->IsBusy(); }, 30) ||
        !m_arrMessages.empty())
        throw std::runtime_error("the window's refresh did not end cleanly");
}

double CWindowUploadBench::UploadWithoutWindow() {
    CPrintingReporter reporter;
    CSiteManager site(reporter);
    site.m_socket.m_nTimeout = 30;
    site.SetMemberHost(m_pService->HostPort());
    site.m_socket.SetAccount("bench", "pw");
    if (!site.Login() || !site.ListFolder(""))
        throw std::runtime_error("UploadFile: the login or the listing failed");
    site.m_progress.nRow = 0;
    double start = NowSeconds();
    bool sent = site.UploadFile(m_strFile, "Root");
    double seconds = NowSeconds() - start;
    if (!sent || reporter.m_nErrors != 0)
        throw std::runtime_error("UploadFile did not send the file");
    TakeUploadedFile("UploadFile");
    return seconds;
}

WindowRun CWindowUploadBench::UploadWithWindow() {
    // A new session, as UploadFile has: the transport holds back the same
    // request URL sent twice in a row for a second, and the last upload's URL
    // carries the session.
    Refresh();
    m_pFrame->Session().ClearUploads();
    // Queued as the user does: the folder dialog, answered with "Root".
    wxTheApp->CallAfter([] {
        for (wxWindow* pWindow : wxTopLevelWindows)
            if (auto* pDialog = dynamic_cast<CUploadFolderDlg*>(pWindow)) {
                pDialog->m_wndFolder->SetSelection(0);
                if (wxWindow* pButton = pDialog->FindWindow(wxID_OK)) {
                    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
                    click.SetEventObject(pButton);
                    pButton->GetEventHandler()->ProcessEvent(click);
                } else {
                    pDialog->EndModal(wxID_CANCEL);
                }
            }
    });
    m_pFrame->QueueFiles({m_strFile});
    if (QueueRows().size() != 1)
        throw std::runtime_error("the file could not be queued");
    // Settle the queue's drawing before the clock starts.
    m_pProbe->RunUntil([] { return false; }, 0.2);

    WindowRun run;
    int lastPercent = -1;
    double start = 0;
    auto uploaded = [&] {
        const UploadItem& row = QueueRows()[0];
        // The last run's figures stay until the worker has named the new row.
        const bool bInHand = row.state == UploadState::Sending;
        const int64_t sent = m_pFrame->Session().BytesSentOfUploadInHand();
        if (run.dFirstByteSeconds < 0 && bInHand && sent > 0)
            run.dFirstByteSeconds = NowSeconds() - start;
        if (run.dBodySentSeconds < 0 && bInHand && sent >= m_nFileBytes)
            run.dBodySentSeconds = NowSeconds() - start;
        if (row.nPercent != lastPercent) {
            lastPercent = row.nPercent;
            ++run.nProgressSteps;
        }
        return row.state == UploadState::Done || !m_pFrame->IsBusy();
    };
    m_pProbe->StartRecording();
    double cpu = ThreadCpuSeconds();
    start = NowSeconds();
    Command(ID_EXECUTE_OPS);
    bool ended = m_pProbe->RunUntil(uploaded, 600);
    run.dSeconds = NowSeconds() - start;
    run.dUiCpuSeconds = ThreadCpuSeconds() - cpu;
    if (!ended || QueueRows()[0].state != UploadState::Done)
        throw std::runtime_error("the window's upload did not complete");
    // The loop is watched to the run's end: the listing after the upload and
    // the rebuilt lists are felt as much as the upload itself.
    if (!m_pProbe->RunUntil([this] { return !m_pFrame->IsBusy(); }, 60) ||
        !m_arrMessages.empty())
        throw std::runtime_error("the window's run did not end cleanly");
    m_pProbe->StopRecording();
    TakeUploadedFile("the window");

    run.loop = Analyse(m_pProbe->Stamps());
    return run;
}

int CWindowUploadBench::Run() {
    // A settings file of its own: nothing of the user's is read or written.
    ::setenv("XDG_CONFIG_HOME", (m_folder.Path() + "/config").c_str(), 1);
    delete wxConfigBase::Set(OpenSitedockConfig().release());
    m_pImages = std::make_unique<CSystemImageLists>();

    fs::create_directories(m_folder.Path() + "/site");
    fs::create_directories(m_folder.Path() + "/local");
    m_strFile = m_folder.Path() + "/local/" + kFileName;
    std::printf("bench_window_upload: %s of random bytes to the emulation on loopback, %d runs "
                "each, interleaved\n",
                FormatMiB(static_cast<double>(m_nFileBytes)).c_str(), m_nRuns);
    std::fflush(stdout);
    WriteRandomFile(m_strFile, m_nFileBytes);

    EmulatorOptions options;
    options.strRoot = m_folder.Path() + "/site";
    options.strUser = "bench";
    options.strPassword = "pw";
    m_pService = std::make_unique<CServiceEmulator>(options);
    std::string error;
    if (!m_pService->Start(&error))
        throw std::runtime_error("the emulator did not start: " + error);

    StartWindow();

    // The loop with nothing to do, for scale: the machine's own noise.
    m_pProbe->StartRecording();
    const double quietCpu = ThreadCpuSeconds();
    m_pProbe->RunUntil([] { return false; }, 2);
    const double quietCpuShare = (ThreadCpuSeconds() - quietCpu) / 2;
    m_pProbe->StopRecording();
    const LoopFigures quiet = Analyse(m_pProbe->Stamps());

    std::vector<double> windowless;
    std::vector<WindowRun> windowed;
    for (int i = 0; i < m_nRuns; ++i) {
        // Each goes first in turn, so neither gains from the other's warm-up.
        if (i % 2 == 0)
            windowless.push_back(UploadWithoutWindow());
        windowed.push_back(UploadWithWindow());
        if (i % 2 != 0)
            windowless.push_back(UploadWithoutWindow());
        const WindowRun& run = windowed.back();
        std::printf("  run %d: UploadFile %.3f s; window %.3f s (first byte after %.0f ms, body "
                    "sent after %.0f ms), "
                    "timer lateness max %.2f ms, %d progress steps, UI thread CPU %.0f%%\n",
                    i + 1, windowless.back(), run.dSeconds, run.dFirstByteSeconds * 1000,
                    run.dBodySentSeconds * 1000, MaxOf(run.loop.arrLatenessMs), run.nProgressSteps,
                    100 * run.dUiCpuSeconds / run.dSeconds);
        PrintLongest(run.loop);
        std::fflush(stdout);
    }

    std::vector<double> lateness, idleGaps, windowSeconds;
    double longest = 0;
    for (const WindowRun& run : windowed) {
        const LoopFigures& loop = run.loop;
        lateness.insert(lateness.end(), loop.arrLatenessMs.begin(), loop.arrLatenessMs.end());
        idleGaps.insert(idleGaps.end(), loop.arrIdleGapsMs.begin(), loop.arrIdleGapsMs.end());
        if (!loop.arrLongest.empty())
            longest = std::max(longest, loop.arrLongest.front().first);
        windowSeconds.push_back(run.dSeconds);
    }

    std::printf("UI thread's event loop during the window's uploads (all runs):\n");
    PrintDistribution("10 ms timer lateness", lateness);
    PrintHistogram("timer lateness histogram (ms)", lateness);
    PrintDistribution("gap between idle events", idleGaps);
    std::printf("  longest time with no wake-up at all: %.2f ms\n", longest);
    std::printf("the same loop with nothing to do (2 s, for scale; UI thread CPU %.0f%%):\n",
                100 * quietCpuShare);
    PrintDistribution("10 ms timer lateness", quiet.arrLatenessMs);
    PrintLongest(quiet);

    const double bytes = static_cast<double>(m_nFileBytes);
    const double windowRate = bytes / Best(windowSeconds);
    const double plainRate = bytes / Best(windowless);
    std::printf("upload rate (best run; median run):\n");
    std::printf("  %-28s %s; %s\n", "the window (Execute)", FormatRate(windowRate, 1).c_str(),
                FormatRate(bytes, Percentile(windowSeconds, 50)).c_str());
    std::printf("  %-28s %s; %s\n", "UploadFile, no window", FormatRate(plainRate, 1).c_str(),
                FormatRate(bytes, Percentile(windowless, 50)).c_str());
    const double ratio = windowRate / plainRate;
    std::printf("window / windowless, median runs: %.3f\n",
                Percentile(windowless, 50) / Percentile(windowSeconds, 50));
    // A stall: a timer wake-up that came late. (An idle event is not sent
    // after every wake-up, so a long gap between two of them alone is none.)
    const double stall = MaxOf(lateness);
    std::printf("window / windowless: %.3f (goal >= %.1f)\n", ratio, kRateGoal);
    std::printf("largest stall (timer lateness): %.2f ms (goal <= %.0f ms)\n", stall, kStallGoalMs);
    bool met = ratio >= kRateGoal && stall <= kStallGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_window_upload [--runs N (5)] [--mib SIZE (1024)]\n"
                         "  (needs a display: bench/window/run-window-bench.sh)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int64_t mib = 1024;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = std::atoll(argv[++i]);
        else
            return Usage();
    }
    if (runs < 1 || mib < 1)
        return Usage();

    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new CBenchApp);
    if (!wxEntryStart(toolkitArgc, toolkitArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench_window_upload needs a display: run it through "
                             "bench/window/run-window-bench.sh.\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int result = 1;
    try {
        CWindowUploadBench bench(runs, mib << 20);
        result = bench.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window_upload: %s\n", e.what());
    }
    delete wxConfigBase::Set(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
