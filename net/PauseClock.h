#pragma once

#include "net/SocketApi.h"

#include <chrono>
#include <vector>

// Where the fixed pauses of the exchanges come from (the wait before a repeated
// URL, the login's waits). The program waits for real; tests hand in a clock
// that records what was asked for and returns at once.
class IPauseClock {
public:
    virtual ~IPauseClock() = default;
    // Waits `duration`, or less when `wakeFd` becomes readable (an abort).
    // False when it was woken early.
    virtual bool Pause(std::chrono::milliseconds duration, sockapi::Handle wakeFd) = 0;
};

// The real clock: a wait on `wakeFd` with the pause as its time-out.
IPauseClock& SystemPauseClock();
