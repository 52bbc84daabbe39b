#pragma once

// A session clock that a loaded machine cannot put forward: for each thread it moves only by
// the sleeps that thread asks of it (each really slept, so every wait on the wire is at least
// as long as asked) and by what a test puts forward itself. The bounds a session measures (a
// paced frame's 500 ms, a Nova75 block's 100 ms, the watchdog's 5 s) are then reached by what
// the session does, its waits, or a test's own jump, and never because the machine kept a
// thread from running. The tests and the simulated keyboards still run on real time: a
// keyboard that judges a packet too soon sees waits at least as long as on the steady clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "hid-io/monotonic_clock.h"

namespace corvessa::sim {

class SleptClock final : public MonotonicClock {
public:
    // Each thread's own sleeps: a session's limits are measured on the thread that runs it, and
    // another thread sleeping meanwhile (an open's probe) must not shorten them.
    TimePoint now() const override { return TimePoint(Duration(kOrigin + thread_slept() + advanced_.load())); }
    void sleep_for(Duration duration) const override {
        std::this_thread::sleep_for(duration);
        thread_slept() += duration.count();
        slept_ += duration.count();
        const int n = ++sleeps_;
        if (after_sleep) after_sleep(n);
    }

    // Puts the clock forward for every thread at once, as if a transfer had taken that long.
    void advance(Duration duration) { advanced_ += duration.count(); }
    // What every thread has slept on this clock so far.
    Duration slept() const { return Duration(slept_.load()); }

    // Runs on the sleeping thread after its n-th sleep on this clock (1-based), such as the
    // moment between two reports of a paced frame. Set before the session opens.
    std::function<void(int)> after_sleep;

private:
    static constexpr std::int64_t kOrigin = 1'000'000'000;
    static std::int64_t& thread_slept() {
        thread_local std::int64_t slept = 0;
        return slept;
    }

    std::atomic<std::int64_t> advanced_{0};
    mutable std::atomic<std::int64_t> slept_{0};
    mutable std::atomic<int> sleeps_{0};
};

}  // namespace corvessa::sim
