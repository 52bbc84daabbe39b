#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/output_report_keyboard.h"

namespace corvessa::sim {

// AULA WIN60 SE: report 0 of 64 bytes. Byte 0 of every packet is a session byte
// that the host picks (never 00 or FF) and the keyboard echoes; the identity read
// opens a session with it, and frame packets must carry that session's byte. Its
// 65 LEDs (the Space bar has five) are its slots. A frame is four packets in order
// and shows once the fourth is in; it is only taken while the keyboard's own
// lighting is on with a brightness above 0. Frames put it into software lighting,
// and live_timeout without one puts it back on its own effect. Frames of one stream
// come at least a frame cycle apart: once a frame shows, the next may begin no
// sooner than 34 ms later, unless a request came in between (a host begins every
// stream with a lighting read).
class Win60SeKeyboard final : public OutputReportKeyboard {
public:
    static constexpr std::size_t kLedSlots = 65;
    static constexpr std::chrono::milliseconds kDefaultLiveTimeout{3000};

    explicit Win60SeKeyboard(std::string name = "win60se",
                             std::chrono::milliseconds live_timeout = kDefaultLiveTimeout);

    // The lighting settings the user picks on the keyboard itself (Fn keys): with the
    // lighting off or at brightness 0 it stays dark and takes no frames.
    void set_own_lighting(bool on, std::uint8_t brightness);

    // Boards a host must turn away, and a keyboard answering the wrong session:
    //   "bootloader" (0/1): the identity answer says bootloader, not keyboard mode;
    //   "lit-rows" (4..6): rows with LEDs in the LED map; 4 leaves the bottom row dark,
    //     6 adds a sixth row with one LED (the zone then has six rows);
    //   "stale-session" (0/1): answers carry another session byte than the request's,
    //     as replies left over from an earlier session do;
    //   "lighting" (0/1) and "brightness" (0..100): its own lighting as set on the
    //     keyboard (set_own_lighting).
    bool set_option(std::string_view name, int value) override;

private:
    static constexpr std::size_t kFramePackets = 4;
    static constexpr std::size_t kPacketLeds = 19;
    static constexpr std::chrono::milliseconds kFrameCycle{34};

    bool on_packet(std::span<const std::uint8_t> body) override;
    void on_time(Clock::time_point now) override;
    void on_power_loss() override;

    bool frame_packet(std::span<const std::uint8_t> body);
    void answer_request(std::span<const std::uint8_t> request, std::span<const std::uint8_t> data);
    void show_idle();
    void apply_own_lighting(bool on, std::uint8_t brightness);
    std::size_t rows() const noexcept;

    std::chrono::milliseconds live_timeout_;
    std::optional<std::uint8_t> session_;
    bool lighting_on_ = true;
    std::uint8_t brightness_ = 80;
    Clock::time_point last_frame_{};
    // When the frame the next one must wait for showed; none before a stream's first frame.
    std::optional<Clock::time_point> cycle_from_;
    std::array<std::uint8_t, kLedSlots * 3> frame_{};
    std::size_t next_frame_packet_ = 1;
    bool bootloader_ = false;
    std::size_t lit_rows_ = 5;
    bool stale_session_ = false;
};

}  // namespace corvessa::sim
