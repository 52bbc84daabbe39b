#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/output_report_keyboard.h"

namespace corvessa::sim {

// The checksum of a New Star packet: the sum of its bytes other than 4 and 5, modulo 65536.
std::uint16_t newstar_sum(std::span<const std::uint8_t> packet) noexcept;

// MAD 60 V2 with New Star firmware: output and input report 6 of 63 bytes. Each packet
// (command, offset, chunk length, checksum, status, payload) moves one chunk of at most
// 56 bytes of a transfer and is answered by one reply that repeats its first four bytes
// and carries the status (55 accepted) and the chunk's data. Transfers: the 64-byte
// identity (12), the LED map (21, three bytes per LED), a frame (1D, R G B per LED) and
// the release (1E, 64 bytes, no data). Chunks of one transfer come at offsets 0, 56,
// 112, ... in turn. A frame shows once its last chunk is in; a complete release gives
// the keyboard its own lighting back.
//
// The product 3256 answers its identity in the 3256 form with 128 LEDs; the product
// 32BD in the plain form with 61. Its LED slots are its LEDs in the keyboard's own
// order, every one of them (a key's, the Space's five, and those no key owns), each
// showing the colour the frame gives it. After a whole frame it takes the next one
// only 5 ms later.
class NewStarKeyboard final : public OutputReportKeyboard {
public:
    static constexpr std::size_t kKeys = 61;

    explicit NewStarKeyboard(std::string name = "newstar", std::uint16_t product_id = 0x32BD);

    // Boards and keyboards a host must cope with:
    //   "refuse" (0/1): every reply carries a refusing status and nothing is taken;
    //   "no-reply" (0/1): packets are taken but never answered;
    //   "late-reply-ms" (0..10000): replies become readable this much later;
    //   "keys" (60/61): the key count the identity gives;
    //   "duplicate-led" (0/1): the LED map gives keys 3 and 4 one LED;
    //   "leds" (61..255): the LED count (128 is the 3256 form's own).
    bool set_option(std::string_view name, int value) override;

private:
    bool on_packet(std::span<const std::uint8_t> body) override;
    void on_power_loss() override;

    std::vector<std::uint8_t> identity() const;
    std::vector<std::uint8_t> led_map() const;
    // The map's 65 numbers: keys 0-55, five for the Space, keys 57-60.
    std::vector<std::size_t> led_numbers() const;
    bool map_meets_rule() const;
    void show_frame();
    void answer_packet(std::span<const std::uint8_t> request, std::span<const std::uint8_t> data,
                       std::uint8_t status);

    std::uint16_t product_id_;
    bool form_3256_;
    std::size_t leds_;
    std::uint8_t keys_ = kKeys;
    bool refusing_ = false;
    bool silent_ = false;
    bool duplicate_led_ = false;
    // The transfer in progress and the offset its next chunk must have.
    std::uint8_t command_ = 0;
    std::size_t next_offset_ = 0;
    std::vector<std::uint8_t> frame_;
    std::optional<Clock::time_point> frame_done_;
};

}  // namespace corvessa::sim
