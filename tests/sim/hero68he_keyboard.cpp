/*
 * Simulates a keyboard that takes 63-byte bodies on output report 9. Each body is checked for its
 * checksum, header fields and zero padding, then dispatched by its command and sub-command bytes.
 * The commands cover identity and lighting reads, colour reads, lighting writes, the
 * software-lighting switch, grouped colour packets and restores, and the commit. Colour packets
 * and restores stage entries in staged_, while group_ tracks the group's command, packet count and
 * next index. The commit copies the staged colours into colours_, and only after a complete group.
 * Answers are built by answer_packet, sealed and passed to reply.
 */
#include "sim/hero68he_keyboard.h"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace corvessa::sim {
namespace {

constexpr std::uint8_t kReportId = 9;
constexpr std::size_t kBodyLength = 63;
// The last body byte; with a 63-byte body, the checksum sits at index 62.
constexpr std::size_t kChecksumByte = 62;
// Header bytes before the payload: 0 command, 1 sub-command, 2 status (in answers), 3 packet
// count, 4 packet index, 5 payload length.
constexpr std::size_t kPayloadAt = 6;
// 62 − 6 = 56, so a payload never reaches the checksum byte.
constexpr std::size_t kMaxPayload = 56;

constexpr std::uint8_t kStatusRefused = 0x01;
constexpr std::uint8_t kMaxEffect = 0x13;
constexpr std::size_t kMaxColourReadKeys = 11;
constexpr std::size_t kMaxColourPacketKeys = 52;
// A colour entry: 00, key id, then the three colour bytes.
constexpr std::size_t kEntryBytes = 5;

// What a HERO68 HE Air answers: any identity but the wired one is refused alike.
constexpr std::array<std::uint8_t, 6> kOtherEdition = {0x11, 0x00, 0x00, 0x00, 0x00, 0x04};
constexpr std::array<std::uint8_t, 7> kStoredLighting = {0x04, 0x00, 0x50, 0x02, 0x00, 0x00, 0x00};

unsigned body_sum(std::span<const std::uint8_t> bytes) noexcept {
    // The sum starts at the report id, so the id counts toward the checksum even though it is not
    // in the body.
    return std::accumulate(bytes.begin(), bytes.end(), unsigned{kReportId});
}

}  // namespace

void hero68_seal(std::span<std::uint8_t> body) noexcept {
    // For example, if 9 plus the first 62 bytes sum to 0x109, then 0x109 % 256 = 0x09 and the
    // checksum is 0xF6. The total becomes 0x1FF, which is 0xFF modulo 256.
    body[kChecksumByte] = static_cast<std::uint8_t>(0xFF - body_sum(body.first(kChecksumByte)) % 256);
}

bool hero68_sealed(std::span<const std::uint8_t> body) noexcept {
    // Requires exactly 63 bytes. The sum includes the checksum byte itself, so a sealed body
    // always totals 0xFF.
    return body.size() == kBodyLength && body_sum(body) % 256 == 0xFF;
}

Hero68HeKeyboard::Hero68HeKeyboard(std::string name)
    : OutputReportKeyboard(std::move(name), kLedSlots, kReportId, kBodyLength), lighting_(kStoredLighting) {
    // The colour table is filled and shown before any packet arrives.
    store_colours(0);
    show();
}

void Hero68HeKeyboard::store_colours(int seed) {
    // Every key its own colour, so that a key restored wrongly shows.
    for (std::size_t slot = 0; slot < kLedSlots; ++slot) {
        // Values wrap modulo 256. For example, slot 2 with seed 0 gives FD, 04, 32.
        const auto n = static_cast<unsigned>(slot) + static_cast<unsigned>(seed);
        colours_[slot * 3] = static_cast<std::uint8_t>(0xFF - n);
        colours_[slot * 3 + 1] = static_cast<std::uint8_t>(n * 2);
        colours_[slot * 3 + 2] = static_cast<std::uint8_t>(0x30 + n);
    }
}

void Hero68HeKeyboard::set_identity(const std::array<std::uint8_t, 6>& identity) {
    const std::lock_guard lock(mutex_);
    identity_ = identity;
}

void Hero68HeKeyboard::set_colours_reversed(bool on) {
    const std::lock_guard lock(mutex_);
    colours_reversed_ = on;
}

// own-colours takes the lock itself. The other names go through setters that lock, and any value
// other than 0 or 1 is refused before the name is even checked.
bool Hero68HeKeyboard::set_option(std::string_view name, int value) {
    if (name == "own-colours") {
        if (value < 0 || value > 255) return false;
        const std::lock_guard lock(mutex_);
        store_colours(value);
        show();
        return true;
    }
    if (value != 0 && value != 1) return false;
    if (name == "other-edition") {
        set_identity(value == 1 ? kOtherEdition : kWiredIdentity);
    } else if (name == "colours-reversed") {
        set_colours_reversed(value == 1);
    } else {
        return false;
    }
    return true;
}

std::optional<std::size_t> Hero68HeKeyboard::slot_of(std::uint8_t key_id) noexcept {
    const auto found = std::find(kKeyIds.begin(), kKeyIds.end(), key_id);
    if (found == kKeyIds.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kKeyIds.begin());
}

bool Hero68HeKeyboard::on_packet(std::span<const std::uint8_t> body) {
    const std::size_t length = body[5];
    if (!hero68_sealed(body)) return reject("checksum does not seal the packet");
    // The index must be below the count, so a count of 0 always fails. The bytes from the end of
    // the payload to the checksum must be zero; a 10-byte payload leaves bytes 16..61 to check.
    if (length > kMaxPayload || body[4] >= body[3] ||
        !all_zero(body.subspan(kPayloadAt + length, kChecksumByte - kPayloadAt - length)))
        return reject("malformed packet header or padding");
    const auto payload = body.subspan(kPayloadAt, length);
    const std::uint8_t command = body[0], sub_command = body[1];

    // Grouped commands are dispatched before the single-packet check below.
    if (command == 0x08 && sub_command == 0x01) return colour_packet(body, payload);
    if (command == 0x06 && sub_command == 0x00) return colour_restore(body, payload);
    // Everything else stands alone.
    if (body[3] != 1 || body[4] != 0) return reject("a single packet sent as part of a group");
    if (command == 0x82 && sub_command == 0x01) {
        // An identity read carries six zero bytes and is answered with identity_.
        if (length != 6 || !all_zero(payload)) return reject("malformed identity read");
        answer_packet(body, {identity_.begin(), identity_.end()});
        return true;
    }
    if (command == 0x84 && sub_command == 0x01) {
        if (length != 0) return reject("malformed lighting read");
        answer_packet(body, {lighting_.begin(), lighting_.end()});
        return true;
    }
    if (command == 0x86 && sub_command == 0x00) return colour_read(body, payload);
    // Every sub-command of 04 goes to lighting_write, which refuses the ones it does not know.
    if (command == 0x04) return lighting_write(sub_command, payload);
    if (command == 0x01 && sub_command == 0x80) {
        if (length != 1 || payload[0] != 0x10) return reject("malformed software lighting switch");
        host_mode_opened_at_ = now();
        // Clearing the frame start makes the 34 ms spacing count afresh from this opening.
        frame_started_at_.reset();
        set_software_lighting(true);
        show();
        return true;
    }
    if (command == 0x01 && sub_command == 0x00) {  // commit
        if (length != 0) return reject("malformed commit");
        // The keyboard commits only whole groups: part of one would leave keys out.
        if (group_.next != group_.count) return reject("commit after an incomplete group");
        group_ = {};
        for (const auto& staged : staged_)
            std::copy(staged.colour.begin(), staged.colour.end(),
                      colours_.begin() + static_cast<std::ptrdiff_t>(staged.slot * 3));
        staged_.clear();
        show();
        return true;
    }
    return reject("unknown command");
}

bool Hero68HeKeyboard::colour_read(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload) {
    // The payload is a series of pairs (00, key id). At most 11 keys gives 55 answer bytes, which
    // fits in the 56-byte payload.
    if (payload.size() % 2 != 0 || payload.size() / 2 > kMaxColourReadKeys) return reject("malformed colour read");
    std::vector<std::uint8_t> entries;
    for (std::size_t pair = 0; pair < payload.size(); pair += 2) {
        const auto slot = slot_of(payload[pair + 1]);
        if (payload[pair] != 0 || !slot) return reject("colour read of an unknown key");
        const auto colour = colours_.begin() + static_cast<std::ptrdiff_t>(*slot * 3);
        const std::array<std::uint8_t, kEntryBytes> entry = {0x00, payload[pair + 1], colour[0], colour[1], colour[2]};
        // When reversed, each entry is inserted at the front, so the answer lists the last key
        // first.
        entries.insert(colours_reversed_ ? entries.begin() : entries.end(), entry.begin(), entry.end());
    }
    answer_packet(body, std::move(entries));
    return true;
}

bool Hero68HeKeyboard::lighting_write(std::uint8_t sub_command, std::span<const std::uint8_t> payload) {
    // Sub-command 01 writes all seven bytes and leaves the host mode; 02 sets the
    // effect pair (bytes 0-1), 04 the pair after it (bytes 2-3).
    std::size_t offset = 0, length = 0;
    switch (sub_command) {
        case 0x01: length = lighting_.size(); break;
        case 0x02: length = 2; break;
        case 0x04: offset = 2, length = 2; break;
        default: return reject("unknown lighting write");
    }
    // The effect bound applies only when byte 0 is written, that is for sub-commands 01 and 02.
    if (payload.size() != length || (offset == 0 && payload[0] > kMaxEffect)) return reject("malformed lighting write");
    // The opening time is compared only with the latest 01 80 switch; once 20 ms have passed, 02
    // is taken again.
    if (sub_command == 0x02 && host_mode_opened_at_ && sooner_than(*host_mode_opened_at_, kHostModeOpening))
        return reject("software lighting 2 less than 20 ms after software lighting 1");
    std::copy(payload.begin(), payload.end(), lighting_.begin() + static_cast<std::ptrdiff_t>(offset));
    // Only 01 leaves the host mode, and afterwards the colour table is shown again.
    if (sub_command == 0x01) {
        set_software_lighting(false);
        show();
    }
    return true;
}

bool Hero68HeKeyboard::colour_packet(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload) {
    if (!software_lighting_on()) return reject("colour packet outside software lighting");
    if (payload.size() < 5) return reject("malformed colour packet");
    if (!in_sequence(body)) return reject("colour packet out of its group's order");
    const std::size_t keys = payload[3];
    // The payload is colour bytes 0-2, the key count at byte 3, then the key ids: 3 keys need 7
    // bytes, and 52 keys fill all 56.
    if (keys == 0 || keys > kMaxColourPacketKeys || payload.size() != keys + 4) return reject("malformed colour packet");
    const auto ids = payload.subspan(4);
    // Every id is checked before anything is staged, so a refused packet stages nothing.
    if (!std::all_of(ids.begin(), ids.end(), [](std::uint8_t id) { return slot_of(id).has_value(); }))
        return reject("colour packet for an unknown key");
    // A frame begins at packet index 0, and its spacing is measured from the previous frame's
    // first packet.
    const bool starts_frame = body[4] == 0;
    if (starts_frame && frame_started_at_ && sooner_than(*frame_started_at_, kFrameSpacing))
        return reject("frame less than 34 ms after the start of the one before");
    if (starts_frame) frame_started_at_ = now();
    advance_group(body);
    for (const std::uint8_t id : ids) staged_.push_back({*slot_of(id), {payload[0], payload[1], payload[2]}});
    return true;
}

bool Hero68HeKeyboard::colour_restore(std::span<const std::uint8_t> body, std::span<const std::uint8_t> payload) {
    // Payloads are at most 56 bytes and a multiple of 5, which allows up to 11 entries.
    if (payload.empty() || payload.size() % kEntryBytes != 0) return reject("malformed colour restore");
    if (!in_sequence(body)) return reject("colour restore out of its group's order");
    for (std::size_t at = 0; at < payload.size(); at += kEntryBytes)
        if (payload[at] != 0 || !slot_of(payload[at + 1])) return reject("colour restore for an unknown key");
    advance_group(body);
    for (std::size_t at = 0; at < payload.size(); at += kEntryBytes)
        staged_.push_back({*slot_of(payload[at + 1]), {payload[at + 2], payload[at + 3], payload[at + 4]}});
    return true;
}

bool Hero68HeKeyboard::in_sequence(std::span<const std::uint8_t> body) const noexcept {
    // Index 0 is always accepted, even in the middle of another group, and it starts a new group.
    if (body[4] == 0) return true;
    return group_.command == body[0] && group_.count == body[3] && group_.next == body[4];
}

void Hero68HeKeyboard::advance_group(std::span<const std::uint8_t> body) noexcept {
    // For example, packet 1 of 3 sets next to 2, and packet 2 sets it to 3, which equals count and
    // allows the commit. Because the index is below the count, index + 1 never wraps.
    group_ = {body[0], body[3], static_cast<std::uint8_t>(body[4] + 1)};
}

void Hero68HeKeyboard::answer_packet(std::span<const std::uint8_t> request, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> body(kBodyLength, 0);
    body[0] = request[0];
    body[1] = request[1];
    // The status is 00 unless the wrong-status fault is set.
    body[2] = faults().wrong_status ? kStatusRefused : 0x00;
    body[3] = 1;
    body[4] = 0;
    body[5] = static_cast<std::uint8_t>(payload.size());
    // The callers pass at most 55 bytes, so the payload stays clear of the checksum.
    std::copy(payload.begin(), payload.end(), body.begin() + kPayloadAt);
    hero68_seal(body);
    reply(std::move(body));
}

void Hero68HeKeyboard::show() {
    // Its own lighting shows the key colour table too: what a restore writes back.
    for (std::size_t slot = 0; slot < kLedSlots; ++slot)
        set_led(slot, colours_[slot * 3], colours_[slot * 3 + 1], colours_[slot * 3 + 2]);
}

// Only staged work, the group and the host-mode timings are dropped. The identity, lighting_ and
// colours_ are kept and shown again.
void Hero68HeKeyboard::on_power_loss() {
    staged_.clear();
    group_ = {};
    host_mode_opened_at_.reset();
    frame_started_at_.reset();
    show();
}

}  // namespace corvessa::sim
