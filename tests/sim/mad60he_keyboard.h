#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/output_report_keyboard.h"

namespace corvessa::sim {

// MADLIONS MAD60 HE: report 0 of 32 bytes, a request-and-echo protocol. It keeps a
// 32-byte lighting information and the colours of its 70 LEDs (slot = row x 14 +
// column), which its own effect shows. With the information's mode byte at 01 and brightness at C8 it shows
// those colours as they are written, which is what software lighting is on this
// board. Writes change only the live configuration: a power cycle loads the stored
// one again. A packet it does not know is answered with FF in byte 0 and the rest
// of the packet, and changes nothing. It answers its protocol number and its
// lighting information at once; any other packet, reads of its colours included,
// that comes less than 2 ms after the last packet it took is answered and refused
// the same way.
class Mad60HeKeyboard final : public OutputReportKeyboard {
public:
    static constexpr std::size_t kLedSlots = 70;

    explicit Mad60HeKeyboard(std::string name = "mad60he");

    // "protocol": the protocol number its protocol read answers (9 unless changed), for
    // firmware this program does not speak; "own-colours" N (0..255): another stored
    // colour table, distinct per LED.
    bool set_option(std::string_view name, int value) override;

private:
    bool on_packet(std::span<const std::uint8_t> body) override;
    bool take(std::span<const std::uint8_t> body);
    void on_power_loss() override;

    // Index of the first slot of the block a colour packet names, or none.
    static std::optional<std::size_t> block_start(std::span<const std::uint8_t> body);
    void show();

    std::uint16_t protocol_ = 9;
    int colour_seed_ = 0;
    std::optional<Clock::time_point> last_packet_;
    std::array<std::uint8_t, 32> info_{};
    std::array<std::uint8_t, kLedSlots * 3> colours_{};
};

}  // namespace corvessa::sim
