#pragma once

class CSiteManager;

// Ctrl+C (SIGINT, SIGTERM; the console's control events on Windows) while the
// client works: the exchange in flight is aborted as the window's Abort does,
// and the command sends and lists nothing more. A second one ends the process
// at once.
class CInterruptWatch {
public:
    explicit CInterruptWatch(CSiteManager& site);
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    static bool Requested();
};

// The exit status of a run that was interrupted, as shells give it for SIGINT.
inline constexpr int kExitInterrupted = 130;
