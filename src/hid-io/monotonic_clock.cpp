/*
 * Supplies the production MonotonicClock, which reads std::chrono::steady_clock and sleeps the
 * calling thread, as one shared instance.
 */
#include "hid-io/monotonic_clock.h"

#include <thread>

namespace corvessa {
namespace {

class SteadyClock final : public MonotonicClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(Duration duration) const override { std::this_thread::sleep_for(duration); }
};

}  // namespace

// The function-local static is built once, and every call returns a pointer to that same clock.
std::shared_ptr<const MonotonicClock> steady_monotonic_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

}  // namespace corvessa
