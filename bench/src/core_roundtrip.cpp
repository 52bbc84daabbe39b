// Round trip of "hid_write"-sized writes through the command queue and the session
// I/O thread to a simulated WIN60 HE, against the thread's 2 ms command wait.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "sim/sim_keyboards.h"

namespace {

// An event sink that discards everything sent to it, so no event work is done inside the timed
// loop.
class NullSink final : public corvessa::EventSink {
public:
    void emit_to_main(std::string_view, std::string) override {}
};

}  // namespace

int main() {
    using namespace corvessa;
    using Clock = std::chrono::steady_clock;
    // The first 200 writes are timed but dropped from the figures, which cover only the 5000 that
    // follow.
    constexpr int kWarmUp = 200;
    constexpr int kWrites = 5000;
    // The 2 ms command wait in microseconds; each percentile is also reported as a fraction of it.
    constexpr double kPollMicros = 2000.0;

    auto backend = std::make_shared<sim::SimBackend>();
    auto keyboard = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0");
    // If make_sim_interface returns nothing, the benchmark exits with 1 before opening any
    // session.
    if (!keyboard) return 1;
    backend->add(*keyboard);
    SessionEnvironment environment;
    environment.backend = backend;
    environment.events = std::make_shared<NullSink>();
    HidState state;
    const auto session = open_session(state, environment, device_id_for_path("/dev/hidraw0"));
    if (!session) {
        std::printf("open failed: %s\n", std::string(to_string(session.error())).c_str());
        return 1;
    }

    // A 63-byte report whose first byte is 1 and whose other bytes are zero, sent unchanged on
    // every pass.
    std::vector<std::uint8_t> keep_alive(63, 0);
    keep_alive[0] = 0x01;
    std::vector<double> micros;
    micros.reserve(kWrites);
    for (int i = 0; i < kWarmUp + kWrites; ++i) {
        const auto start = Clock::now();
        // Only this call falls inside the timed span; a failed write ends the run with exit code 1
        // before any figures are printed.
        const auto written = queue_write(state, *session, 1, false, keep_alive);
        const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!written) {
            std::printf("write failed: %s\n", std::string(to_string(written.error())).c_str());
            return 1;
        }
        if (i >= kWarmUp) micros.push_back(elapsed);
    }
    (void)close_session_blocking(state, *session);

    std::sort(micros.begin(), micros.end());
    // Percentiles are read by index into the sorted samples: with 5000 samples, p50 is
    // micros[2500] and p99 is micros[4950].
    const double p50 = micros[micros.size() / 2];
    const double p99 = micros[micros.size() * 99 / 100];
    std::printf("writes %d  p50 %.1f us (%.4f of the poll interval)  p99 %.1f us (%.4f of the poll interval)\n",
                kWrites, p50, p50 / kPollMicros, p99, p99 / kPollMicros);
    // The line checked against the goal is p99 over the poll interval, so below 0.1 means a p99
    // under 200 us.
    std::printf("RESULT core-roundtrip %.4f goal < 0.1\n", p99 / kPollMicros);
    return 0;
}
