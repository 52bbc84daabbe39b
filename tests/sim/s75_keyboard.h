#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/sim_backend.h"

namespace corvessa::sim {

// AULA S75 Pro and Nova75: one command-and-acknowledge protocol on feature report 0
// of 64 bytes. Every command is 04, the command, its mark at byte 8 (probe F5/09,
// LIVE 20/08, END 02/00); a read of report 0 gives the acknowledgement of the last
// command, 00 (the report id) then 04, the command, 00, the status (01 ready, FF busy).
//
// The keyboard's side of a session:
//   - probe: acknowledged F5/01; the nine reads after that acknowledgement are LED
//     pages; END after the ninth finishes the handshake (02/01);
//   - a frame: LIVE (20/01) after the handshake, eight RGB packets in order, END. Each
//     packet holds 16 groups [key id, R, G, B], packet p groups 16p..16p+15; groups
//     0..79 carry the model's key ids in slot order, the rest are all zero. END shows
//     the frame (slot = group) and puts the keyboard into software lighting;
//   - own_lighting_after without an applied frame puts it back on its own effect.
// A packet out of turn, malformed, with a wrong key id or sooner than the keyboard
// takes it (RGB packets 2 ms apart, END 5 ms after the last, LED reads 1 ms apart, an
// acknowledgement read 5 ms after its command) is refused: nothing changes (an RGB
// packet's frame waits for the right one), and the next read is empty. A read beyond
// the nine LED pages is refused too. A probe is taken at any time, even mid-frame.
class S75Keyboard final : public SimKeyboard {
public:
    enum class Model : std::uint8_t { S75Pro, Nova75 };

    static constexpr std::size_t kLedSlots = 80;
    static constexpr std::size_t kBodyLength = 64;
    static constexpr std::size_t kLedPages = 9;
    static constexpr std::chrono::milliseconds kDefaultOwnLightingAfter{3000};
    // How long after a command its acknowledgement is ready, and the shortest gaps
    // between LED reads, between RGB packets and before the frame's END.
    static constexpr std::chrono::milliseconds kDefaultAckDelay{5};
    static constexpr std::chrono::milliseconds kLedReadGap{1};
    static constexpr std::chrono::milliseconds kPacketGap{2};
    static constexpr std::chrono::milliseconds kEndWait{5};

    explicit S75Keyboard(Model model, std::string name);

    // The key id of each slot, in the order the RGB packets carry them.
    static const std::array<std::uint8_t, kLedSlots>& key_order(Model model) noexcept;

    // Knobs; each count applies to the next N occurrences:
    //   "live-busy" N: LIVE is answered 20/FF and not taken;
    //   "empty-ack" N: a read of an acknowledgement (of any command) gives an empty
    //     reply (04, zeros); the command itself was taken;
    //   "live-zero" N: a read of LIVE's acknowledgement gives 20/00 (not ready yet), as a
    //     Nova75 may;
    //   "end-busy" N: END after a frame is answered 02/FF and the frame waits. The
    //     S75 Pro then takes only END again; the Nova75 also takes LIVE, which drops
    //     the waiting frame and starts over;
    //   "own-lighting-ms" T (1..600000): back to its own lighting T ms after the last
    //     frame it showed;
    //   "restart-mid-frame" (0/1): with 0, a keyboard that takes every report after LIVE
    //     as the frame's next RGB packet until its END, a probe included;
    //   "ack-delay-ms" T (0..1000): an acknowledgement is ready T ms after its command
    //     (5 unless changed); a read before that is refused and reads empty.
    // Counts run 0..1000000.
    bool set_option(std::string_view name, int value) override;

private:
    enum class Handshake : std::uint8_t { None, Probed, LedPages, PagesRead, Done };
    enum class Frame : std::uint8_t { None, Rgb, Complete, EndBusy };
    enum class Ack : std::uint8_t { None, Probe, Live, End };

    bool on_feature_set(std::span<const std::uint8_t> report) override;
    int on_feature_get(std::span<std::uint8_t> buffer) override;
    void on_time(Clock::time_point now) override;
    void on_power_loss() override;

    bool command(std::uint8_t code, std::span<const std::uint8_t> body);
    bool rgb_packet(std::span<const std::uint8_t> body);
    void acknowledge(Ack ack, std::uint8_t code, std::uint8_t status);
    std::array<std::uint8_t, kBodyLength> next_reply();

    Model model_;
    const std::array<std::uint8_t, kLedSlots>& order_;
    Handshake handshake_ = Handshake::None;
    Frame frame_ = Frame::None;
    std::size_t next_packet_ = 0;
    std::size_t led_pages_read_ = 0;
    std::array<std::uint8_t, kLedSlots * 3> pending_{};
    Ack ack_ = Ack::None;
    std::array<std::uint8_t, kBodyLength> reply_{};
    Clock::time_point last_frame_{};

    int live_busy_ = 0;
    int empty_acks_ = 0;
    int zero_acks_ = 0;
    int end_busy_ = 0;
    std::chrono::milliseconds own_lighting_after_ = kDefaultOwnLightingAfter;
    std::chrono::milliseconds ack_delay_ = kDefaultAckDelay;
    bool restart_mid_frame_ = true;
    // When the last LED page, the last command taken and the last RGB packet taken came.
    std::optional<Clock::time_point> last_page_;
    std::optional<Clock::time_point> command_at_;
    std::optional<Clock::time_point> last_rgb_;
};

}  // namespace corvessa::sim
