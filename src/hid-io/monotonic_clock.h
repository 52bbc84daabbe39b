#pragma once

#include <chrono>
#include <memory>

namespace corvessa {

// The monotonic time the session thread measures its limits with; tests replace it.
class MonotonicClock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~MonotonicClock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep_for(Duration duration) const = 0;
};

std::shared_ptr<const MonotonicClock> steady_monotonic_clock();

}  // namespace corvessa
