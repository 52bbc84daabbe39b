// New Star: output and input report 6, 63-byte packets. Every packet is answered by
// one reply, so only one may be on its way at a time. Identity, then LED map, then
// frames; the release gives the lighting back to the keyboard.

#include <algorithm>
#include <array>
#include <optional>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/report_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace family_defaults;

// The same id serves the output report that carries packets and the input report that carries
// replies.
constexpr std::uint8_t kReportId = 6;
// Packet layout: command at 0, offset at 1–2 (little-endian), length at 3, checksum at 4–5, status
// at 6, and data from 7.
constexpr std::size_t kPayloadStart = 7;
// With 63-byte packets, 63 − 7 leaves room for at most 56 data bytes per packet.
constexpr std::size_t kMaxChunk = 56;
// Requests must carry zero here; a reply is taken as accepted only when it carries 0x55.
constexpr std::size_t kStatusByte = 6;
constexpr std::uint8_t kAccepted = 0x55;
// The identity is read in two chunks, 56 bytes at offset 0 and 8 bytes at offset 56; the release
// is sent in the same two chunks.
constexpr std::size_t kIdentityLength = 64;
constexpr std::size_t kReleaseLength = 64;
// identity_accepted takes only these two product ids.
constexpr std::uint16_t kPlainProduct = 0x32BD;
constexpr std::uint16_t kProduct3256 = 0x3256;
constexpr std::size_t kKeys = 61;
constexpr std::size_t kSpaceKey = 56;
constexpr std::size_t kSpaceLeds = 5;
// The LED map holds 130 bytes in use: two bytes per LED number, with key 56 owning five numbers
// and the other 60 keys one each.
constexpr std::size_t kMapBytesUsed = (kKeys - 1 + kSpaceLeds) * 2;  // 65 LED numbers

enum Command : std::uint8_t { Identity = 0x12, LedMap = 0x21, Frame = 0x1D, Release = 0x1E };

constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, kReportId, kNewStarPacketLength, false},
     {ReportKind::Input, kReportId, kNewStarPacketLength, false}}};

// Little-endian: for example, bytes BD 32 read as 0x32BD. The caller must keep at + 1 inside the
// span.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The sum of every byte but the checksum itself, as the packet carries it.
std::uint16_t packet_sum(std::span<const std::uint8_t> packet) {
    // Bytes 4 and 5 are skipped because they hold the checksum itself; the total is truncated to
    // 16 bits.
    unsigned sum = 0;
    for (std::size_t i = 0; i < packet.size(); ++i) {
        if (i != 4 && i != 5) sum += packet[i];
    }
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

// Precondition: offset must not exceed total. For a total of 64, offset 0 gives 56 and offset 56
// gives 8.
std::size_t chunk_length(std::size_t total, std::size_t offset) { return std::min(total - offset, kMaxChunk); }

// Both identity chunks must be in. Bytes 2–3 must echo the opened product id, and byte 4, later
// the LED count, must be at least 61. The 3256 form fixes byte 4 at 0x80, so that keyboard reports
// 128 LEDs.
bool identity_accepted(const NewStarState& ns) {
    const auto& id = ns.identity;
    if (id.size() != kIdentityLength) return false;
    if (ns.product_id != kPlainProduct && ns.product_id != kProduct3256) return false;
    if (u16_at(id, 2) != ns.product_id) return false;
    const bool plain = id[0] == 0x00 && id[1] == 0x00 && id[9] == 1;
    const bool form_3256 = ns.product_id == kProduct3256 && id[0] == 0xAA && id[1] == 0xBB && id[9] == 0 && id[4] == 0x80;
    return (plain || form_3256) && id[4] >= kKeys && id[6] == kKeys;
}

// The product id is kept so identity_accepted can compare it with the id the keyboard reports.
ProtocolState initial_state(std::uint16_t product_id) {
    NewStarState newstar;
    newstar.product_id = product_id;
    return {.device_profile = DeviceProfile::NewStar, .family = std::move(newstar)};
}

// Software lighting lasts as long as the stream the packets keep going.
HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool) {
    // On success the packet is pending. Because a frame sets stream_active during the check, live
    // mode turns on before the first frame is answered.
    if (auto checked = check_newstar_packet(state, body); !checked) return std::unexpected(checked.error());
    state.live_mode = family_state<NewStarState>(state).stream_active;
    return prefix_report_id(report_id, body);
}

void observe(ProtocolState& state, Bytes body) {
    // A completed release clears stream_active inside the reply handler, and that drops live mode
    // here.
    observe_newstar_reply(state, body);
    state.live_mode = family_state<NewStarState>(state).stream_active;
}

// Stopping mid-frame would leave the keyboard with half a picture.
HidStatus check_stop(ProtocolState& state) {
    const auto& newstar = family_state<NewStarState>(state);
    // stream_active stays set until a release is fully acknowledged, so a stop is refused until
    // then as well.
    if (newstar.frame_offset != 0 || newstar.stream_active) return std::unexpected(HidError::Busy);
    return {};
}

// Both release chunks at once: the session is ending and will not read the replies.
std::vector<ReleaseReport> release(const ProtocolState&, const HidCollection&) {
    std::vector<ReleaseReport> reports;
    for (std::size_t offset = 0; offset < kReleaseLength; offset += kMaxChunk) {
        // For a length of 64 this gives two packets: offset 0 with length 56, then offset 56 with
        // length 8. Both have an empty payload.
        const auto length = static_cast<std::uint8_t>(chunk_length(kReleaseLength, offset));
        auto packet = build_newstar_packet(Release, static_cast<std::uint16_t>(offset), length, {});
        if (packet) reports.push_back({.feature = false, .bytes = prefix_report_id(kReportId, *packet)});
    }
    return reports;
}

}  // namespace

// Builds a request in the layout checked by check_newstar_packet. The checksum is written last
// because it covers every other byte.
HidResult<std::vector<std::uint8_t>> build_newstar_packet(std::uint8_t command, std::uint16_t offset,
                                                          std::uint8_t length,
                                                          std::span<const std::uint8_t> payload) {
    // More than 56 payload bytes would not fit after byte 7 of a 63-byte packet.
    if (payload.size() > kNewStarPacketLength - kPayloadStart) return std::unexpected(HidError::InvalidReport);
    std::vector<std::uint8_t> packet(kNewStarPacketLength, 0);
    packet[0] = command;
    packet[1] = static_cast<std::uint8_t>(offset & 0xFF);
    packet[2] = static_cast<std::uint8_t>(offset >> 8);
    packet[3] = length;
    std::copy(payload.begin(), payload.end(), packet.begin() + kPayloadStart);
    const auto sum = packet_sum(packet);
    packet[4] = static_cast<std::uint8_t>(sum & 0xFF);
    packet[5] = static_cast<std::uint8_t>(sum >> 8);
    return packet;
}

// One packet may be in flight at a time. A packet must pass the shape, checksum and padding tests,
// then follow its command's sequence; only an accepted packet is stored as pending.
HidStatus check_newstar_packet(ProtocolState& state, std::span<const std::uint8_t> body) {
    auto& ns = family_state<NewStarState>(state);
    const auto invalid = std::unexpected(HidError::InvalidReport);
    const auto not_allowed = std::unexpected(HidError::CommandNotAllowed);
    if (ns.pending_packet) return std::unexpected(HidError::Busy);
    // The length byte must be 1 to 56, and a request's status byte must be zero.
    if (body.size() != kNewStarPacketLength || body[3] == 0 || body[3] > kMaxChunk || body[kStatusByte] != 0)
        return invalid;
    if (packet_sum(body) != u16_at(body, 4)) return invalid;

    const std::uint8_t command = body[0];
    const std::size_t offset = u16_at(body, 1);
    const std::size_t length = body[3];
    // Only frames carry data, and only in their first length bytes. Every other command's data
    // comes back in the reply, so its request is zero from byte 7.
    const std::size_t padding_from = command == Frame ? kPayloadStart + length : kPayloadStart;
    if (!rule_bytes::zero_from(body, padding_from)) return invalid;

    // The map and each frame use three bytes per LED: 61 LEDs give 183 bytes, sent in chunks of
    // 56, 56, 56 and 15.
    const std::size_t map_total = std::size_t{ns.led_count} * 3;
    switch (command) {
        case Identity:
            // A first identity chunk restarts everything and forgets the map. The 8-byte second
            // chunk is allowed only once the first chunk's reply has set identity_parts to 1.
            if (offset == 0 && length == kMaxChunk) {
                ns.identity_parts = 0;
                ns.map_verified = false;
                ns.led_map.clear();
                ns.led_count = 0;
                ns.map_received = 0;
            } else if (!(offset == kMaxChunk && length == kIdentityLength - kMaxChunk && ns.identity_parts == 1)) {
                return not_allowed;
            }
            break;
        case LedMap:
            // led_count stays 0 until an identity is accepted. Map chunks must arrive in order,
            // with no gaps and no repeats.
            if (ns.led_count == 0 || offset != ns.map_received || offset >= map_total ||
                length != chunk_length(map_total, offset))
                return not_allowed;
            break;
        case Frame:
            // Frames need a verified map and must continue exactly where the previous frame chunk
            // ended.
            if (!ns.map_verified || offset != ns.frame_offset || offset >= map_total ||
                length != chunk_length(map_total, offset))
                return not_allowed;
            ns.stream_active = true;
            break;
        case Release:
            // A release may only start between frames, and its chunks must arrive in order.
            if (!ns.map_verified || ns.frame_offset != 0 || offset != ns.release_progress ||
                offset >= kReleaseLength || length != chunk_length(kReleaseLength, offset))
                return not_allowed;
            break;
        default: return not_allowed;  // a byte off the wire, not a family
    }
    // The stored copy lets a reply be matched to its request and tells awaits_answer that a reply
    // is outstanding.
    ns.pending_packet = std::vector<std::uint8_t>(body.begin(), body.end());
    return {};
}

void observe_newstar_reply(ProtocolState& state, std::span<const std::uint8_t> body) {
    auto& ns = family_state<NewStarState>(state);
    // Another packet's reply, or one of another length: the packet keeps waiting.
    if (body.size() != kNewStarPacketLength || !ns.pending_packet ||
        !std::equal(ns.pending_packet->begin(), ns.pending_packet->begin() + 4, body.begin()))
        return;
    const std::vector<std::uint8_t> request = std::move(*ns.pending_packet);
    // The slot is freed before the status is checked, so a rejected reply also allows the next
    // packet.
    ns.pending_packet.reset();
    if (body[kStatusByte] != kAccepted) {
        // A rejection blocks frames and releases until a new identity and map are read.
        ns.map_verified = false;
        return;
    }
    const std::size_t offset = u16_at(request, 1);
    const std::size_t length = request[3];
    // The request's length is at most 56, so 7 + length stays inside the 63-byte reply.
    const auto payload = body.subspan(kPayloadStart, length);
    const auto copy_into = [&](std::vector<std::uint8_t>& target) {
        // Bytes past the end of the target are dropped rather than written.
        for (std::size_t i = 0; i < payload.size() && offset + i < target.size(); ++i) target[offset + i] = payload[i];
    };
    const std::size_t map_total = std::size_t{ns.led_count} * 3;
    switch (request[0]) {
        case Identity:
            ns.identity.resize(kIdentityLength, 0);
            copy_into(ns.identity);
            // Bit 1 marks the first chunk and bit 2 the second; the value 3 means both are in.
            ns.identity_parts |= offset == 0 ? 1 : 2;
            if (ns.identity_parts == 3 && identity_accepted(ns)) {
                ns.led_count = ns.identity[4];
                ns.led_map.assign(std::size_t{ns.led_count} * 3, 0);
                ns.map_received = 0;
            }
            break;
        case LedMap:
            copy_into(ns.led_map);
            ns.map_received += static_cast<std::uint32_t>(length);
            // The map is judged only once exactly map_total bytes have arrived.
            if (ns.map_received == map_total) ns.map_verified = verify_newstar_led_map(ns);
            break;
        case Frame:
            ns.frame_offset += static_cast<std::uint32_t>(length);
            // The offset wraps at the end of a frame: with 61 LEDs it goes 0, 56, 112, 168, then
            // 183, which resets it to 0.
            if (ns.frame_offset >= map_total) ns.frame_offset = 0;
            break;
        case Release:
            ns.release_progress += static_cast<std::uint32_t>(length);
            if (ns.release_progress >= kReleaseLength) {
                ns.release_progress = 0;
                // Only a fully acknowledged release ends the stream; that frees check_stop and
                // turns live mode off.
                ns.stream_active = false;
            }
            break;
        default: break;  // never accepted
    }
}

// Walks the 65 little-endian LED numbers in key order, with key 56 owning five of them. Every
// number must be below led_count, and no LED may belong to two keys, though a key may repeat its
// own LED.
bool verify_newstar_led_map(const NewStarState& ns) {
    if (ns.led_map.size() < kMapBytesUsed) return false;
    std::vector<std::optional<std::size_t>> owner(ns.led_count);
    std::size_t number = 0;
    for (std::size_t key = 0; key < kKeys; ++key) {
        const std::size_t count = key == kSpaceKey ? kSpaceLeds : 1;
        for (std::size_t i = 0; i < count; ++i, ++number) {
            const std::size_t led = u16_at(ns.led_map, number * 2);
            if (led >= owner.size() || (owner[led] && *owner[led] != key)) return false;
            owner[led] = key;
        }
    }
    return true;
}

// Packets travel as output reports and replies as input reports, with no feature reports; stops go
// through check_stop.
extern const FamilyRules kNewStarRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .awaits_answer = awaits_answer_to<NewStarState, &NewStarState::pending_packet>,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = check_stop,
    .release = release,
};

}  // namespace corvessa
