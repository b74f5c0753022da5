#pragma once

#include <functional>
#include <string>
#include <vector>

class wxFrame;
class CShellTreeBar;

// The local side's benchmarks run the real window: they need a display (run
// them through tests/ui/run-headless.sh).

// Starts the toolkit; false (with a message) when there is no display.
bool StartToolkit(int& argc, char** argv);
void StopToolkit();

// How the event loop kept up: the longest round of dispatching events, and
// how many rounds took longer than 100 ms.
struct LoopStats {
    double dMaxRoundMs = 0;
    int nRoundsOver100Ms = 0;
    int nRounds = 0;
    double dSeconds = 0;
};

// Runs the event loop until `done` holds or `dLimitSeconds` pass.
LoopStats PumpMeasured(const std::function<bool()>& done, double dLimitSeconds);

// A window holding a Shell Tree Bar that starts in the current folder.
struct BarWindow {
    wxFrame* pFrame = nullptr;
    CShellTreeBar* pBar = nullptr;
};
BarWindow OpenBarWindow();
void CloseBarWindow(BarWindow& window);

// Makes `count` empty files named f000000... in `folder`.
void MakeEmptyFiles(const std::string& folder, int count, const std::string& prefix = "f");
