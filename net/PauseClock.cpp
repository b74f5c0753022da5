#include "net/PauseClock.h"

#include <poll.h>

#include <cerrno>

namespace {

class CSystemPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, int wakeFd) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + duration;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return true;
            pollfd fd{wakeFd, POLLIN, 0};
            int r = ::poll(&fd, wakeFd >= 0 ? 1 : 0, static_cast<int>(left.count()));
            if (r > 0)
                return false;
            if (r < 0 && errno != EINTR)
                return true;
        }
    }
};

} // namespace

IPauseClock& SystemPauseClock() {
    static CSystemPauseClock clock;
    return clock;
}
