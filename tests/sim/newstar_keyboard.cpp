/*
 * Simulates a chunked transfer protocol on 63-byte report 6: on_packet checks each packet's
 * header, checksum, padding, command, turn and pacing, then refuses it with status 00 or takes it
 * and answers with status 55 and the chunk's data. command_ and next_offset_ carry a transfer from
 * chunk to chunk and are cleared once its last chunk is in. Identity and LED-map chunks are sliced
 * from answers rebuilt each time from the knobs; frame chunks fill frame_, which show_frame paints
 * once complete.
 */
#include "sim/newstar_keyboard.h"

#include <algorithm>
#include <optional>

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 6;
constexpr std::size_t kBodyLength = 63;
constexpr std::size_t kPayloadStart = 7;
constexpr std::size_t kMaxChunk = 56;
constexpr std::uint8_t kAccepted = 0x55;
constexpr std::uint8_t kRefused = 0x00;
constexpr std::size_t kIdentityLength = 64;
constexpr std::size_t kReleaseLength = 64;
constexpr std::uint16_t kProduct3256 = 0x3256;
constexpr std::size_t kPlainLeds = 61;
constexpr std::size_t kLeds3256 = 128;
constexpr std::size_t kSpaceKey = 56;
constexpr std::size_t kSpaceLeds = 5;
constexpr std::chrono::milliseconds kFramePause{5};

enum Command : std::uint8_t { Identity = 0x12, LedMap = 0x21, Frame = 0x1D, Release = 0x1E };

std::size_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

// A packet 12 00 00 38 followed by zeros sums to 0x4A; skipping bytes 4 and 5 lets a reply be
// summed before they are filled.
std::uint16_t newstar_sum(std::span<const std::uint8_t> packet) noexcept {
    unsigned sum = 0;
    for (std::size_t i = 0; i < packet.size(); ++i) {
        if (i != 4 && i != 5) sum += packet[i];
    }
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

// Only product 3256 gets the 128-LED form; any other id gets the plain form with 61 LEDs.
NewStarKeyboard::NewStarKeyboard(std::string name, std::uint16_t product_id)
    : OutputReportKeyboard(std::move(name), product_id == kProduct3256 ? kLeds3256 : kPlainLeds, kReportId,
                           kBodyLength),
      product_id_(product_id),
      form_3256_(product_id == kProduct3256),
      leds_(form_3256_ ? kLeds3256 : kPlainLeds) {}

bool NewStarKeyboard::set_option(std::string_view name, int value) {
    std::lock_guard lock(mutex_);
    const bool flag = value == 0 || value == 1;
    if (name == "refuse" && flag) {
        refusing_ = value == 1;
    } else if (name == "no-reply" && flag) {
        silent_ = value == 1;
    } else if (name == "late-reply-ms" && value >= 0 && value <= 10000) {
        faults().late_ms = value;
    } else if (name == "keys" && (value == 60 || value == 61)) {
        keys_ = static_cast<std::uint8_t>(value);
    } else if (name == "duplicate-led" && flag) {
        duplicate_led_ = value == 1;
    } else if (name == "leds" && value >= static_cast<int>(kPlainLeds) && value <= 255) {
        // A new LED count resizes the slots, ends software lighting and drops any transfer in
        // progress, so the next chunk must start at offset 0.
        leds_ = static_cast<std::size_t>(value);
        resize_leds(leds_);
        set_software_lighting(false);
        command_ = 0;
        next_offset_ = 0;
        frame_.clear();
    } else {
        return false;
    }
    return true;
}

std::vector<std::uint8_t> NewStarKeyboard::identity() const {
    std::vector<std::uint8_t> id(kIdentityLength, 0);
    if (form_3256_) {
        id[0] = 0xAA;
        id[1] = 0xBB;
    }
    // Bytes 2 and 3 hold the product id low byte first; byte 4 holds the LED count, which fits
    // because the knob stops at 255.
    id[2] = static_cast<std::uint8_t>(product_id_ & 0xFF);
    id[3] = static_cast<std::uint8_t>(product_id_ >> 8);
    id[4] = static_cast<std::uint8_t>(leds_);
    id[6] = keys_;
    id[9] = form_3256_ ? 0 : 1;
    return id;
}

// The LEDs run against the key order: the last LED is Esc's. With fewer than 65 LEDs
// the Space has one LED, named five times; LEDs past the keys' are not wired to any.
std::vector<std::size_t> NewStarKeyboard::led_numbers() const {
    // At least 65 LEDs give each of the Space's five entries its own LED.
    const bool own_space_leds = leds_ >= kKeys - 1 + kSpaceLeds;
    std::vector<std::size_t> numbers;
    std::size_t wired = 0;  // keys' LEDs so far, counted from the last LED down
    for (std::size_t key = 0; key < kKeys; ++key) {
        const std::size_t count = key == kSpaceKey ? kSpaceLeds : 1;
        for (std::size_t i = 0; i < count; ++i) {
            numbers.push_back(leds_ - 1 - wired);
            // Otherwise wired moves on only after the Space's last entry: for 61 LEDs keys 0 to 55
            // get 60 down to 5, the Space 4 five times, keys 57 to 60 get 3 to 0; with 128, LEDs 0
            // to 62 stay unwired.
            if (key != kSpaceKey || own_space_leds || i + 1 == count) ++wired;
        }
    }
    // Key 4 then names key 3's LED, which map_meets_rule rejects, so every frame is refused while
    // this knob is on.
    if (duplicate_led_) numbers[4] = numbers[3];
    return numbers;
}

std::vector<std::uint8_t> NewStarKeyboard::led_map() const {
    std::vector<std::uint8_t> map(leds_ * 3, 0);
    const auto numbers = led_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Each of the 65 numbers takes two bytes, low first: 130 bytes of data, the rest of the
        // leds_ x 3 bytes zero.
        map[i * 2] = static_cast<std::uint8_t>(numbers[i] & 0xFF);
        map[i * 2 + 1] = static_cast<std::uint8_t>(numbers[i] >> 8);
    }
    return map;
}

// Every LED number names a real LED and no LED belongs to two keys.
bool NewStarKeyboard::map_meets_rule() const {
    const auto numbers = led_numbers();
    std::vector<std::optional<std::size_t>> owner(leds_);
    std::size_t number = 0;
    for (std::size_t key = 0; key < kKeys; ++key) {
        for (std::size_t i = 0; i < (key == kSpaceKey ? kSpaceLeds : 1); ++i, ++number) {
            const auto led = numbers[number];
            // The Space's five entries may share an LED as they belong to one key; an LED at or
            // past leds_, or claimed by two keys, fails.
            if (led >= leds_ || (owner[led] && *owner[led] != key)) return false;
            owner[led] = key;
        }
    }
    return true;
}

bool NewStarKeyboard::on_packet(std::span<const std::uint8_t> body) {
    // A refusal repeats the header with status 00 and no data; with no-reply set nothing is sent.
    const auto refuse_packet = [&](std::string_view reason) {
        if (!silent_) answer_packet(body, {}, kRefused);
        return reject(reason);
    };
    const std::uint8_t command = body[0];
    const std::size_t offset = u16_at(body, 1);
    const std::size_t length = body[3];
    if (length == 0 || length > kMaxChunk || body[6] != 0) return refuse_packet("malformed packet header");
    if (newstar_sum(body) != u16_at(body, 4)) return refuse_packet("wrong checksum");
    // Only a frame chunk carries payload; any other request must be zero from byte 7 on.
    const std::size_t padding_from = kPayloadStart + (command == Frame ? length : 0);
    if (!all_zero(body.subspan(padding_from))) return refuse_packet("bytes past the chunk's data");

    std::size_t total = 0;
    switch (command) {
        case Identity: total = kIdentityLength; break;
        case LedMap: total = leds_ * 3; break;
        case Frame: total = leds_ * 3; break;
        case Release: total = kReleaseLength; break;
        default: return refuse_packet("unknown command");
    }
    // Chunks of a transfer in turn, each as long as what is left of it allows.
    const bool in_sequence = offset == 0 || (command == command_ && offset == next_offset_);
    // An accepted chunk at offset 0 starts its transfer afresh, abandoning any other; a later one
    // must continue the same command at next_offset_. Chunks run 56 bytes or what remains: a
    // 183-byte frame for 61 LEDs comes as 56, 56, 56, 15 at offsets 0, 56, 112, 168.
    if (!in_sequence || offset >= total || length != std::min(total - offset, kMaxChunk))
        return refuse_packet("chunk out of turn or of the wrong length");
    if (command == Frame && !map_meets_rule()) return refuse_packet("frame with an LED map it cannot follow");
    // After a whole frame the keyboard needs 5 ms before it takes the next.
    if (command == Frame && offset == 0 && frame_done_ && sooner_than(*frame_done_, kFramePause))
        return refuse_packet("frame less than 5 ms after the one before");
    // Checked last, so a malformed or out-of-turn packet still reports its own reason; every
    // refusal returns before the transfer state changes.
    if (refusing_) return refuse_packet("refusing everything (knob)");

    command_ = command;
    next_offset_ = offset + length;
    std::vector<std::uint8_t> data;
    switch (command) {
        case Identity: {
            const auto id = identity();
            data.assign(id.begin() + static_cast<std::ptrdiff_t>(offset),
                        id.begin() + static_cast<std::ptrdiff_t>(offset + length));
            break;
        }
        case LedMap: {
            const auto map = led_map();
            data.assign(map.begin() + static_cast<std::ptrdiff_t>(offset),
                        map.begin() + static_cast<std::ptrdiff_t>(offset + length));
            break;
        }
        case Frame:
            // Sizing the buffer on the first chunk keeps later chunks inside it.
            if (offset == 0) frame_.assign(total, 0);
            std::copy_n(body.begin() + kPayloadStart, length, frame_.begin() + static_cast<std::ptrdiff_t>(offset));
            if (next_offset_ == total) {
                show_frame();
                frame_done_ = now();
            }
            break;
        case Release:
            if (next_offset_ == total) {
                set_software_lighting(false);
                show_own_lighting();
            }
            break;
        default: break;
    }
    // Clearing the state makes the next chunk start at offset 0.
    if (next_offset_ == total) {
        command_ = 0;
        next_offset_ = 0;
    }
    if (!silent_) answer_packet(body, data, kAccepted);
    return true;
}

void NewStarKeyboard::show_frame() {
    // Every LED shows its own colour, the Space's extra ones and those no key owns too.
    for (std::size_t led = 0; led < leds_; ++led) set_led(led, frame_[led * 3], frame_[led * 3 + 1], frame_[led * 3 + 2]);
    set_software_lighting(true);
}

void NewStarKeyboard::answer_packet(std::span<const std::uint8_t> request, std::span<const std::uint8_t> data,
                                    std::uint8_t status) {
    // The reply keeps command, offset and length, puts the status in byte 6, appends at most 56
    // data bytes and pads to 63 before its sum goes into bytes 4 and 5, low first.
    std::vector<std::uint8_t> reply(request.begin(), request.begin() + 4);
    reply.resize(kPayloadStart, 0);
    reply[6] = status;
    reply.insert(reply.end(), data.begin(), data.end());
    reply.resize(kBodyLength, 0);
    const auto sum = newstar_sum(reply);
    reply[4] = static_cast<std::uint8_t>(sum & 0xFF);
    reply[5] = static_cast<std::uint8_t>(sum >> 8);
    this->reply(std::move(reply));
}

void NewStarKeyboard::on_power_loss() {
    // Only pacing and the transfer are cleared; the knobs keep their values.
    frame_done_.reset();
    command_ = 0;
    next_offset_ = 0;
    frame_.clear();
}

}  // namespace corvessa::sim
