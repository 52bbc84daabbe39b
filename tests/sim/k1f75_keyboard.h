#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_backend.h"

namespace corvessa::sim {

// AULA F75 and GravaStar Mercury K1: one vendor interface, feature report 6 of 519
// bytes for requests, answers and frames; the F75 may also declare feature reports
// 57 and 60, its mode reports.
//
// Requests (header, then zeros) are answered on report 6. An answer lands in the
// report late-ms after its request (at once by default); a get reads what the
// report holds, the id and zeros while it holds no answer. Every set of report 6
// empties the report first, so the answer to an earlier request is read back only
// when it lands after the later request went out.
// The keyboard is busy with a request for 20 ms: a read of report 6 in that time
// is refused and reads the id and zeros, whenever its answer lands.
// Frames: 08 00 00 01 00 7A 01, then R G B per LED slot (122 on the F75, 126 on
// the K1), then zeros. A frame with a non-zero byte past its slots is refused.
// Software lighting: on an F75 that declares report 60, mode report 60 switches it
// (20 01 00 on, 20 00 00 off) and frames show only while it is on; on a K1, or an
// F75 without report 60, the first frame switches it on and only a power loss ends
// it, so a K1 keeps its last colours when the host stops sending.
// Entering software lighting takes three steps in order, at least 5 ms apart: 57
// (20 06 00 01 00), 60 (20 01 00), 57 (20 06 01 01 00). A K1 takes a frame at most
// every 50 ms. Refused packets change nothing, and the USB transfer itself still
// succeeds.
class K1F75Keyboard final : public SimKeyboard {
public:
    enum class Model : std::uint8_t { F75, K1 };

    static constexpr std::uint8_t kCommandReport = 6;
    static constexpr std::uint8_t kModeReportA = 57;
    static constexpr std::uint8_t kModeReportB = 60;
    static constexpr std::size_t kBodyLength = 519;
    static constexpr std::size_t kF75Slots = 122;
    static constexpr std::size_t kK1Slots = 126;

    // mode_reports: the keyboard declares (and takes) reports 57 and 60. A K1 never does.
    K1F75Keyboard(std::string name, Model model, bool mode_reports);

    Model model() const noexcept { return model_; }

    // Knobs, set by tests (and the devhost) while a session runs:
    //   "answer-from" (1..1000): counting from now, requests before the Nth go unanswered;
    //   "silent" (0/1): no request is answered (the same switch as faults().silent);
    //   "late-ms" (0..10000): an answer is ready that long after its request
    //     (faults().late_ms, on the keyboard's clock);
    //   "bad-trailer" (0..1000): the next N configuration answers end in 00 00, not 5A A5;
    //   "identity-length" (519 or 17): the identity answer as the whole report with its
    //     report id (520 bytes read), or as 17 bytes without one;
    //   "config-length" (519 or 135): the same for the configuration answer (F75);
    //   "signature" (0, 1 or 2): the identity answer names the F75 (00 CD), the K1
    //     (01 B4), or an unknown board (02 00); the default is the keyboard's own.
    bool set_option(std::string_view name, int value) override;

private:
    struct Answer {
        Clock::time_point ready_at;
        std::vector<std::uint8_t> bytes;  // as a get returns them
    };

    bool on_feature_set(std::span<const std::uint8_t> report) override;
    int on_feature_get(std::span<std::uint8_t> buffer) override;
    void on_power_loss() override;

    bool command(std::span<const std::uint8_t> body);
    bool frame_fits(std::span<const std::uint8_t> body);
    bool frame(std::span<const std::uint8_t> body);
    bool enter_step(int step);
    bool mode_report_a(std::span<const std::uint8_t> body);
    bool mode_report_b(std::span<const std::uint8_t> body);
    void land_answers();
    void queue_answer(std::vector<std::uint8_t> body, std::size_t short_length);
    std::vector<std::uint8_t> identity_answer() const;
    std::vector<std::uint8_t> configuration_answer();
    void show();

    Model model_;
    bool mode_reports_;
    std::size_t frame_end_;  // body bytes from here on must be zero
    std::vector<std::uint8_t> frame_;

    std::deque<Answer> pending_;
    std::optional<std::vector<std::uint8_t>> answer_;
    int requests_ = 0;
    int answer_from_ = 1;
    int bad_trailers_ = 0;
    std::size_t identity_length_ = kBodyLength;
    std::size_t config_length_ = kBodyLength;
    std::uint8_t signature_;
    std::optional<Clock::time_point> last_frame_;
    std::optional<Clock::time_point> requested_at_;  // the last identity or configuration request
    int enter_step_ = 0;  // the last of the three enter steps taken
    Clock::time_point enter_step_at_{};

    static constexpr std::chrono::milliseconds kK1FrameGap{50};
    static constexpr std::chrono::milliseconds kRequestTime{20};
    static constexpr std::chrono::milliseconds kEnterStepGap{5};
};

}  // namespace corvessa::sim
