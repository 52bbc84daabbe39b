#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/output_report_keyboard.h"

namespace corvessa::sim {

// AULA WIN60 HE and WIN68 HE: output and input report 1 of 63 bytes. A mode switch
// puts the keyboard into software lighting, where a frame of 132 slots arrives as
// eight packets and shows once its last packet is in. A keyboard left without a
// keep-alive, mode switch or frame packet for live_timeout falls back to its own
// effect and says so with a status report.
//
// Switched on from its own lighting by the host, it needs 50 ms to set software
// lighting up and takes no frame packet before then. Set up, it stays so until the
// host switches it off or it loses power: the switch that resumes it after it fell
// back on its own (what its status report asks for) takes frames at once.
class Win60HeKeyboard final : public OutputReportKeyboard {
public:
    static constexpr std::size_t kLedSlots = 132;
    static constexpr std::chrono::milliseconds kDefaultLiveTimeout{3000};

    explicit Win60HeKeyboard(std::string name = "win60he",
                             std::chrono::milliseconds live_timeout = kDefaultLiveTimeout);

private:
    static constexpr std::size_t kFramePackets = 8;
    static constexpr std::size_t kPacketColours = 54;
    static constexpr std::chrono::milliseconds kPacketGap{2};
    static constexpr std::chrono::milliseconds kSetUpTime{50};

    bool on_packet(std::span<const std::uint8_t> body) override;
    void on_time(Clock::time_point now) override;
    void on_power_loss() override;

    bool frame_packet(std::span<const std::uint8_t> body);
    bool mode_switch(std::span<const std::uint8_t> body);

    std::chrono::milliseconds live_timeout_;
    Clock::time_point last_heard_{};
    std::array<std::uint8_t, kLedSlots * 3> frame_{};
    std::size_t next_frame_packet_ = 0;
    std::optional<Clock::time_point> last_frame_packet_;
    // When the mode switch on that set software lighting up arrived; none while not set up.
    std::optional<Clock::time_point> set_up_at_;
};

}  // namespace corvessa::sim
