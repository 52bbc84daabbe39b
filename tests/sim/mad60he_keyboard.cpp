/*
 * Simulates a board that answers each 32-byte packet through reply: take changes the live
 * information or colour table and echoes the packet, answers a read, or refuses it with FF in byte
 * 0. Protocol and information reads skip the pace check; any other packet must come at least 2 ms
 * after the last one on_packet recorded as taken. Every change ends in show, which repaints all 70
 * LEDs and derives the software-lighting state from the information.
 */
#include "sim/mad60he_keyboard.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 0;
constexpr std::size_t kBodyLength = 32;

constexpr std::uint8_t kProtocolRead = 0x01;
constexpr std::uint8_t kSet = 0x07;
constexpr std::uint8_t kGet = 0x08;
constexpr std::uint8_t kInformation = 0x41;
constexpr std::uint8_t kColourWrite = 0x42;
constexpr std::uint8_t kColourRead = 0x45;
constexpr std::uint8_t kUnhandled = 0xFF;

constexpr std::size_t kRows = 5;
constexpr std::size_t kRowSlots = 14;
constexpr std::size_t kBlockSlots = 7;
constexpr std::size_t kBlockBytes = kBlockSlots * 3;
constexpr std::size_t kColoursAt = 5;

constexpr std::size_t kModeByte = 2;
constexpr std::size_t kBrightnessByte = 8;
constexpr std::uint8_t kPerKeyMode = 0x01;
constexpr std::uint8_t kFullBrightness = 0xC8;

// The stored configuration the board powers up with: a built-in effect (mode 04)
// at brightness 80, and a per-LED colour table that differs from slot to slot.
constexpr std::array<std::uint8_t, 32> stored_info() {
    // Bytes 0 and 1 repeat the information read's header, so a read returns this array as it
    // stands; byte 2 (04) and byte 8 (80) keep show from treating the stored state as software
    // lighting.
    std::array<std::uint8_t, 32> info{kGet, kInformation, 0x04, 0x02, 0x00, 0xFF, 0xB4, 0x6E, 0x80, 0x01};
    return info;
}

// Slot s with n = s + seed gets R = 3n, G = 40 + n, B = FF - n, each modulo 256; for seed 0, slot
// 2 is 06 42 FD.
std::array<std::uint8_t, Mad60HeKeyboard::kLedSlots * 3> stored_colours(int seed) {
    std::array<std::uint8_t, Mad60HeKeyboard::kLedSlots * 3> colours{};
    for (std::size_t slot = 0; slot < Mad60HeKeyboard::kLedSlots; ++slot) {
        const auto n = static_cast<unsigned>(slot) + static_cast<unsigned>(seed);
        colours[slot * 3] = static_cast<std::uint8_t>(n * 3);
        colours[slot * 3 + 1] = static_cast<std::uint8_t>(0x40 + n);
        colours[slot * 3 + 2] = static_cast<std::uint8_t>(0xFF - n);
    }
    return colours;
}

// A packet the board does not take comes back with FF in byte 0.
std::vector<std::uint8_t> refused(std::vector<std::uint8_t> echo) {
    echo[0] = kUnhandled;
    return echo;
}

constexpr std::chrono::milliseconds kPacketGap{2};

}  // namespace

Mad60HeKeyboard::Mad60HeKeyboard(std::string name)
    : OutputReportKeyboard(std::move(name), kLedSlots, kReportId, kBodyLength),
      info_(stored_info()),
      colours_(stored_colours(0)) {
    // The LEDs start with the stored table and software lighting off, as the stored mode byte is
    // not 01.
    show();
}

std::optional<std::size_t> Mad60HeKeyboard::block_start(std::span<const std::uint8_t> body) {
    const std::size_t row = body[2], column = body[3];
    // Row 3, column 7 starts at slot 49 and covers 49 to 55; row 4, column 7 ends at slot 69, the
    // last, so every accepted block lies inside the table.
    if (row >= kRows || (column != 0 && column != kBlockSlots) || body[4] != kBlockSlots) return std::nullopt;
    return row * kRowSlots + column;
}

bool Mad60HeKeyboard::set_option(std::string_view name, int value) {
    std::lock_guard lock(mutex_);
    // The seed is kept so that a power loss reloads this table rather than the seed-0 one.
    if (name == "own-colours" && value >= 0 && value <= 255) {
        colour_seed_ = value;
        colours_ = stored_colours(value);
        show();
        return true;
    }
    if (name != "protocol" || value < 0 || value > 0xFFFF) return false;
    protocol_ = static_cast<std::uint16_t>(value);
    return true;
}

bool Mad60HeKeyboard::on_packet(std::span<const std::uint8_t> body) {
    // Only a packet it took sets the board's pace.
    if (!take(body)) return false;
    last_packet_ = now();
    return true;
}

bool Mad60HeKeyboard::take(std::span<const std::uint8_t> body) {
    const std::vector<std::uint8_t> echo(body.begin(), body.end());
    // With this fault every packet is answered as refused and changes nothing, yet still counts as
    // taken for the pace.
    if (faults().wrong_status) {
        reply(refused(echo));
        return true;
    }
    // What it keeps at hand, its protocol number and its lighting information, it answers at once.
    if (body[0] == kProtocolRead && all_zero(body.subspan(1))) {
        // Protocol 9 answers 01 00 09: high byte, then low byte.
        reply({kProtocolRead, static_cast<std::uint8_t>(protocol_ >> 8), static_cast<std::uint8_t>(protocol_ & 0xFF)});
        return true;
    }
    if (body[0] == kGet && body[1] == kInformation && all_zero(body.subspan(2))) {
        reply({info_.begin(), info_.end()});
        return true;
    }
    // Anything else, reads of its colours included, only 2 ms after the last packet it took.
    if (last_packet_ && sooner_than(*last_packet_, kPacketGap)) {
        reply(refused(echo));
        return reject("packet less than 2 ms after the one before");
    }
    const auto block = body[0] == kSet || body[0] == kGet ? block_start(body) : std::nullopt;
    const auto colours_of = [&](std::size_t start) {
        return colours_.begin() + static_cast<std::ptrdiff_t>(start * 3);
    };

    // The answer is the request's first five bytes followed by the block's 21 colour bytes, 26
    // bytes in all.
    if (body[0] == kGet && body[1] == kColourRead && block && all_zero(body.subspan(5))) {
        auto answer = std::vector<std::uint8_t>(body.begin(), body.begin() + kColoursAt);
        answer.insert(answer.end(), colours_of(*block), colours_of(*block) + kBlockBytes);
        reply(std::move(answer));
        return true;
    }
    // The 21 colour bytes sit at 5 to 25; bytes from 26 on must be zero.
    if (body[0] == kSet && body[1] == kColourWrite && block && all_zero(body.subspan(kColoursAt + kBlockBytes))) {
        std::copy_n(body.begin() + kColoursAt, kBlockBytes, colours_of(*block));
        show();
        reply(echo);
        return true;
    }
    // Bytes 2 to 31 are taken unchecked; bytes 0 and 1 stay 08 41, so later reads keep their
    // header.
    if (body[0] == kSet && body[1] == kInformation) {
        std::copy(body.begin() + 2, body.end(), info_.begin() + 2);
        show();
        reply(echo);
        return true;
    }
    reply(refused(echo));
    return reject("unknown or malformed packet");
}

void Mad60HeKeyboard::show() {
    // Both bytes must match: mode 01 at brightness 80 still counts as the board's own effect.
    const bool live = info_[kModeByte] == kPerKeyMode && info_[kBrightnessByte] == kFullBrightness;
    set_software_lighting(live);
    // Its own effect lights each LED in the colour its table holds: what a restore writes back.
    for (std::size_t slot = 0; slot < kLedSlots; ++slot)
        set_led(slot, colours_[slot * 3], colours_[slot * 3 + 1], colours_[slot * 3 + 2]);
}

void Mad60HeKeyboard::on_power_loss() {
    // Clearing the pace lets the first packet after power returns through at once.
    last_packet_.reset();
    info_ = stored_info();
    colours_ = stored_colours(colour_seed_);
    show();
}

}  // namespace corvessa::sim
