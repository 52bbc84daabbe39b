#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keyboards/keyboard_facts.h"
#include "sim/output_report_keyboard.h"

namespace corvessa::sim {

// HERO68 HE packets close with a checksum byte (body byte 62) that makes the report
// id 09 plus all 63 body bytes sum to FF modulo 256.
void hero68_seal(std::span<std::uint8_t> body) noexcept;
bool hero68_sealed(std::span<const std::uint8_t> body) noexcept;

// AULA HERO68 HE (wired): output and input report 9 of 63 bytes, checksummed. Keys
// are addressed by their key ids; the LED slots follow the keyboard's key list. It
// keeps 7 lighting bytes (byte 0 the effect, 0..13; 13 shows the key colour table)
// and a colour per key, which its own lighting shows. Colour packets and colour restores are staged and take
// effect on the commit. Software lighting is the host mode that packet 01 80 opens
// and the lighting restore closes; only then do colour packets mean anything.
// Settings and colours survive a power cycle; the host mode does not.
// Opening the host mode takes 20 ms, in which the effect pair (04 02) is not taken;
// in the host mode a frame (colour packet 0) begins no sooner than 34 ms after the
// one before, counted afresh each time the host mode opens.
class Hero68HeKeyboard final : public OutputReportKeyboard {
public:
    // The keyboard's own key numbers, in its LED order.
    static constexpr const auto& kKeyIds = keyboard_facts::kHero68KeyOrder;
    static constexpr std::size_t kLedSlots = kKeyIds.size();

    // The identity answer of the wired HERO68 HE; other editions answer otherwise.
    static constexpr std::array<std::uint8_t, 6> kWiredIdentity = {0x11, 0x00, 0x00, 0x00, 0x00, 0x03};

    explicit Hero68HeKeyboard(std::string name = "hero68he");

    // Knobs, set by tests (and the devhost) while a session runs: answer the identity
    // read as another edition does; list colour-read entries in reverse order;
    // "own-colours" N (0..255): store another key colour table, distinct per key.
    void set_identity(const std::array<std::uint8_t, 6>& identity);
    void set_colours_reversed(bool on);
    bool set_option(std::string_view name, int value) override;

private:
    struct Group {
        std::uint8_t command = 0;
        std::uint8_t count = 0;
        std::uint8_t next = 0;
    };
    struct Staged {
        std::size_t slot;
        std::array<std::uint8_t, 3> colour;
    };

    bool on_packet(std::span<const std::uint8_t> body) override;
    void on_power_loss() override;

    bool colour_read(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload);
    bool lighting_write(std::uint8_t sub_command, std::span<const std::uint8_t> payload);
    bool colour_packet(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload);
    bool colour_restore(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload);
    // A packet of a multi-packet group must follow the previous one of its group;
    // packet 0 starts a group.
    bool in_sequence(std::span<const std::uint8_t> body) const noexcept;
    void advance_group(std::span<const std::uint8_t> body) noexcept;
    void answer_packet(std::span<const std::uint8_t> request, std::vector<std::uint8_t> payload);
    void show();
    void store_colours(int seed);

    static std::optional<std::size_t> slot_of(std::uint8_t key_id) noexcept;

    std::array<std::uint8_t, 6> identity_ = kWiredIdentity;
    bool colours_reversed_ = false;
    std::array<std::uint8_t, 7> lighting_{};
    std::array<std::uint8_t, kLedSlots * 3> colours_{};
    std::vector<Staged> staged_;
    Group group_;
    std::optional<Clock::time_point> host_mode_opened_at_;
    std::optional<Clock::time_point> frame_started_at_;

    static constexpr std::chrono::milliseconds kHostModeOpening{20};
    static constexpr std::chrono::milliseconds kFrameSpacing{34};
};

}  // namespace corvessa::sim
