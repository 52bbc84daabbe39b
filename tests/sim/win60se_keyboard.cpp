/*
 * Emulates the win60se protocol on top of OutputReportKeyboard. Each answered request goes through
 * answer_request, which echoes the host's session, command and sub-command bytes ahead of its
 * data. An identity read opens a session and reports the mode. Zone and row-map reads describe one
 * LED zone of rows of 16 bitmap bytes, and a lighting read reports the own-lighting settings.
 * Frame packets of the open session fill a 65-LED frame in frame_, which shows on the fourth
 * packet. Own-lighting changes from set_option or set_own_lighting can end software lighting at
 * once, on_time ends it after live_timeout_ without a frame, and on_power_loss closes the session.
 */
#include "sim/win60se_keyboard.h"

#include <algorithm>
#include <vector>

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 0;
constexpr std::size_t kBodyLength = 64;

constexpr std::array<std::uint8_t, 8> kIdentity = {0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00};
// The mode lands at answer byte 43. The data vector is 43 - 2 = 41 bytes, answer_request puts
// three echoed bytes in front, and the mode is the data's last byte: 3 + 40 = 43.
constexpr std::size_t kIdentityModeByte = 43;
constexpr std::uint8_t kKeyboardMode = 0x01;
constexpr std::uint8_t kBootloaderMode = 0x00;

// One LED zone of kind 0: five rows of 16 bitmap bytes, one byte per matrix column.
constexpr std::size_t kRows = 5;
constexpr std::size_t kRowBytes = 16;
// Each key's LED is bit 0 of its column's byte; the Space column holds five LEDs.
constexpr std::array<std::array<std::uint8_t, kRowBytes>, kRows> kRowMaps = {{
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0},
    {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 0x1F, 0, 0, 0, 1, 1, 1, 1, 0, 0},
}};

constexpr std::uint8_t kLightingMode = 0x00;  // byte 7 of the lighting answer
constexpr std::uint8_t kSpeed = 50;            // byte 9

}  // namespace

Win60SeKeyboard::Win60SeKeyboard(std::string name, std::chrono::milliseconds live_timeout)
    : OutputReportKeyboard(std::move(name), kLedSlots, kReportId, kBodyLength), live_timeout_(live_timeout) {}

void Win60SeKeyboard::set_own_lighting(bool on, std::uint8_t brightness) {
    std::lock_guard lock(mutex_);
    apply_own_lighting(on, brightness);
}

void Win60SeKeyboard::apply_own_lighting(bool on, std::uint8_t brightness) {
    lighting_on_ = on;
    // A brightness above 100 is clamped to 100.
    brightness_ = std::min<std::uint8_t>(brightness, 100);
    // Streaming goes on only while the own lighting stays on and visible. Otherwise software
    // lighting ends, a half frame is dropped, and show_idle paints the own effect or darkness.
    // show_idle runs even when the keyboard was not streaming.
    if (software_lighting_on() && lighting_on_ && brightness_ > 0) return;
    set_software_lighting(false);
    next_frame_packet_ = 1;
    show_idle();
}

bool Win60SeKeyboard::set_option(std::string_view name, int value) {
    std::lock_guard lock(mutex_);
    // Each option takes only its listed range. Anything else, an unknown name included, returns
    // false and changes nothing.
    if (name == "bootloader" && (value == 0 || value == 1)) {
        bootloader_ = value == 1;
    } else if (name == "lit-rows" && value >= 4 && value <= 6) {
        lit_rows_ = static_cast<std::size_t>(value);
    } else if (name == "stale-session" && (value == 0 || value == 1)) {
        stale_session_ = value == 1;
    } else if (name == "lighting" && (value == 0 || value == 1)) {
        // "lighting" and "brightness" go through apply_own_lighting under the same lock, so each
        // one keeps the other's current value, as set_own_lighting would.
        apply_own_lighting(value == 1, brightness_);
    } else if (name == "brightness" && value >= 0 && value <= 100) {
        apply_own_lighting(lighting_on_, static_cast<std::uint8_t>(value));
    } else {
        return false;
    }
    return true;
}

bool Win60SeKeyboard::on_packet(std::span<const std::uint8_t> body) {
    const std::uint8_t session = body[0];
    // This is checked before the command, so 00 and FF are refused for every request, reads
    // included.
    if (session == 0x00 || session == 0xFF) return reject("session byte 00 or FF");
    const std::uint8_t command = body[1], sub_command = body[2];

    // The identity read opens a session with this byte, replacing any earlier one, and restarts
    // the frame order.
    if (command == 0x01 && sub_command == 0x01 && all_zero(body.subspan(3))) {
        session_ = session;
        next_frame_packet_ = 1;
        std::vector<std::uint8_t> identity(kIdentityModeByte - 2, 0);
        std::copy(kIdentity.begin(), kIdentity.end(), identity.begin());
        identity.back() = bootloader_ ? kBootloaderMode : kKeyboardMode;
        answer_request(body, identity);
        return true;
    }
    if (command == 0x05 && sub_command == 0x01 && all_zero(body.subspan(3))) {
        // One zone: kind 0, then rows and bytes per row.
        const std::array<std::uint8_t, 7> zones = {1, 0x00, 0x00, static_cast<std::uint8_t>(rows()), kRowBytes, 0x00, 0x00};
        answer_request(body, zones);
        return true;
    }
    // A row read needs zone 0 at byte 3 and a row below rows() at byte 4. The answer is zone, row,
    // then the 16 bitmap bytes.
    if (command == 0x05 && sub_command == 0x02 && body[3] == 0 && body[4] < rows() && all_zero(body.subspan(5))) {
        std::vector<std::uint8_t> row = {0x00, body[4]};
        std::array<std::uint8_t, kRowBytes> bitmap{};
        // Rows at or past lit_rows_ answer an all-zero bitmap, so lit-rows 4 leaves row 4, the one
        // with the Space column, dark.
        if (body[4] < kRows && body[4] < lit_rows_) bitmap = kRowMaps[body[4]];
        // Row 5 passes the row check only with lit-rows 6, and then carries one LED bit.
        if (body[4] == kRows) bitmap[0] = 0x01;  // the extra row's single LED
        row.insert(row.end(), bitmap.begin(), bitmap.end());
        answer_request(body, row);
        return true;
    }
    if (command == 0x06 && sub_command == 0x02 && all_zero(body.subspan(3))) {
        // These land at answer bytes 3 to 9: on or off at byte 5, mode at 7, brightness at 8 and
        // speed at 9.
        const std::array<std::uint8_t, 7> lighting = {
            0x00, 0x00, static_cast<std::uint8_t>(lighting_on_), 0x00, kLightingMode, brightness_, kSpeed};
        answer_request(body, lighting);
        return true;
    }
    // Frame packets are never answered.
    if (command == 0x06 && sub_command == 0x06) return frame_packet(body);
    return reject("unknown or malformed request");
}

bool Win60SeKeyboard::frame_packet(std::span<const std::uint8_t> body) {
    // Body bytes 3 to 5 must be 00 01 04, and byte 6 must hold the packet number from 1 to 4.
    static constexpr std::array<std::uint8_t, 3> kHeader = {0x00, 0x01, kFramePackets};
    const std::size_t packet = body[6];
    if (!std::equal(kHeader.begin(), kHeader.end(), body.begin() + 3) || packet < 1 || packet > kFramePackets)
        return reject("malformed frame packet");
    // Packets 1 to 3 carry 19 LEDs each. Packet 4 starts at LED 57 and carries 65 - 57 = 8, so its
    // body bytes from 7 + 24 = 31 must be zero. For packets 1 to 3 the colours run to byte 63,
    // leaving nothing to check.
    const std::size_t first_led = (packet - 1) * kPacketLeds;
    const std::size_t leds = std::min(kPacketLeds, kLedSlots - first_led);
    if (!all_zero(body.subspan(7 + leds * 3))) return reject("frame packet with bytes past its LEDs");
    // Only the open session's frames, only in order, and only with the lighting on.
    if (!lighting_on_ || brightness_ == 0) return reject("frame packet while its lighting is off or dark");
    if (!session_ || body[0] != *session_) return reject("frame packet of another session");
    // Packet 1 always restarts the frame; packets 2 to 4 must be the one expected next.
    if (packet != 1 && packet != next_frame_packet_) return reject("frame packet out of order");
    // Only a frame's first packet waits 34 ms after the last shown frame. Any answered request
    // clears cycle_from_, so a host that reads in between starts a new stream at once.
    if (packet == 1 && cycle_from_ && sooner_than(*cycle_from_, kFrameCycle))
        return reject("frame less than 34 ms after the one before");
    std::copy_n(body.begin() + 7, leds * 3, frame_.begin() + static_cast<std::ptrdiff_t>(first_led * 3));
    next_frame_packet_ = packet + 1;
    if (packet == kFramePackets) {
        for (std::size_t slot = 0; slot < kLedSlots; ++slot)
            set_led(slot, frame_[slot * 3], frame_[slot * 3 + 1], frame_[slot * 3 + 2]);
        // The first complete frame switches into software lighting; until then the own lighting
        // keeps showing.
        set_software_lighting(true);
        last_frame_ = now();
        cycle_from_ = last_frame_;
        next_frame_packet_ = 1;
    }
    return true;
}

// Never below kRows, so lit-rows 4 still declares five rows while lit-rows 6 declares six.
std::size_t Win60SeKeyboard::rows() const noexcept { return std::max(kRows, lit_rows_); }

void Win60SeKeyboard::answer_request(std::span<const std::uint8_t> request, std::span<const std::uint8_t> data) {
    // A request between frames ends the stream: the next frame begins one of its own.
    cycle_from_.reset();
    // The answer starts with the request's first three bytes: session, command and sub-command.
    std::vector<std::uint8_t> body(request.begin(), request.begin() + 3);
    // Another valid session byte (1..FE).
    if (stale_session_) body[0] = static_cast<std::uint8_t>(body[0] % 0xFE + 1);
    body.insert(body.end(), data.begin(), data.end());
    reply(std::move(body));
}

void Win60SeKeyboard::on_time(Clock::time_point now) {
    // Measured from the last shown frame and ending at exactly live_timeout_. No status report is
    // sent.
    if (!software_lighting_on() || now - last_frame_ < live_timeout_) return;
    set_software_lighting(false);
    next_frame_packet_ = 1;
    show_idle();
}

// Dark when the own lighting is off or at brightness 0, otherwise show_own_lighting.
void Win60SeKeyboard::show_idle() {
    if (lighting_on_ && brightness_ > 0) {
        show_own_lighting();
        return;
    }
    for (std::size_t slot = 0; slot < kLedSlots; ++slot) set_led(slot, 0, 0, 0);
}

// Closes the session, so frames need a new identity read, and drops the frame cycle and order.
void Win60SeKeyboard::on_power_loss() {
    session_.reset();
    cycle_from_.reset();
    next_frame_packet_ = 1;
    show_idle();
}

}  // namespace corvessa::sim
