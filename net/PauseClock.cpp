/*
 * Carries out a pause as a wait on the wake handle alone, measured against a fixed end so that
 * interrupted waits do not lengthen it.
 */
#include "net/PauseClock.h"


namespace {

class CSystemPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, sockapi::Handle wakeFd) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + duration;
        for (;;) {
            // Rounding up matters: 0.4 ms left becomes 1 ms, not a 0 that would end the pause
            // early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return true;
            int r = sockapi::Wait(sockapi::kInvalid, sockapi::Ready::Readable, wakeFd,
                                  static_cast<int>(left.count()));
            if (r > 0)
                return false;
            if (r < 0 && !sockapi::IsInterrupted(sockapi::LastError()))
                return true;
        }
    }
};

} // namespace

IPauseClock& SystemPauseClock() {
    static CSystemPauseClock clock;
    return clock;
}
