/*
 * Tests the write rules for the NewStar profile: check_output_write accepts or refuses each
 * 63-byte packet, and observe_input_report feeds back the keyboard's replies. A packet holds a
 * command in byte 0, a little-endian offset in bytes 1–2, a payload length in byte 3, a checksum
 * in bytes 4–5, a zero byte 6 and the payload from byte 7. The tests drive a state through its
 * required order: a 64-byte identity (0x12), then an LED map of three bytes per LED (0x21), then
 * frames (0x1D) and a 64-byte release (0x1E). Only one packet may await its reply at a time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hid-profiles/protocol_state.h"
#include "hid-profiles/report_rules.h"
#include "report_rules_support.h"

namespace corvessa {
namespace {

using namespace rules_testing;
using P = DeviceProfile;
// As the cases show, a malformed packet is InvalidReport, a command out of order is
// CommandNotAllowed, and a packet sent while another still waits for its reply is Busy.
constexpr auto kNotAllowed = HidError::CommandNotAllowed;
constexpr auto kInvalid = HidError::InvalidReport;
constexpr auto kBusy = HidError::Busy;

// If building fails, the helper records a test failure and returns empty bytes so the calling test
// can go on.
Bytes packet(std::uint8_t command, std::uint16_t offset, std::uint8_t length, const Bytes& payload = {}) {
    auto built = build_newstar_packet(command, offset, length, payload);
    EXPECT_TRUE(built);
    return built.value_or(Bytes{});
}

// A packet whose checksum is made right again after a change.
Bytes resealed(Bytes bytes) {
    // The sum covers every byte except the two checksum bytes, stored low byte first. For command
    // 0x1E, offset 0 and length 56, the sum is 0x1E + 0x38 = 0x56, so bytes 4–5 become 0x56, 0x00.
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 4 && i != 5) sum += bytes[i];
    }
    bytes[4] = static_cast<std::uint8_t>(sum & 0xFF);
    bytes[5] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
    return bytes;
}

// A reply echoes the request's command, offset and length and carries status in byte 6 and data
// from byte 7. The default status 0x55 is the one the rules accept; ARefusedReply shows that 0x00
// counts as refused.
Bytes reply_to(const Bytes& request, const Bytes& data = {}, std::uint8_t status = 0x55) {
    Bytes reply(63, 0);
    std::copy_n(request.begin(), 4, reply.begin());
    reply[6] = status;
    std::copy(data.begin(), data.end(), reply.begin() + 7);
    return reply;
}

// An identity: the plain form unless `form_3256`.
Bytes identity(std::uint16_t product_id, std::uint8_t leds = 61, std::uint8_t keys = 61, bool form_3256 = false) {
    // 64 bytes: the product id little-endian in bytes 2–3, the LED count in byte 4 and the key
    // count in byte 6. The 3256 form sets marker bytes 0–1 and a 0 in byte 9, while the plain form
    // puts a 1 there.
    Bytes id(64, 0);
    if (form_3256) {
        id[0] = 0xAA;
        id[1] = 0xBB;
    }
    id[2] = static_cast<std::uint8_t>(product_id & 0xFF);
    id[3] = static_cast<std::uint8_t>(product_id >> 8);
    id[4] = leds;
    id[6] = keys;
    id[9] = form_3256 ? 0 : 1;
    return id;
}

// A valid map: key k on LED k, the Space on five LEDs of its own when there are enough
// LEDs, else five times on one.
Bytes led_map(std::size_t leds) {
    // The buffer is leds × 3 bytes, but only 65 two-byte entries (130 bytes) are written; the rest
    // stay zero. 130 fits even at 61 LEDs (183 bytes).
    Bytes map(leds * 3, 0);
    std::size_t number = 0;
    const auto put = [&](std::size_t led) {
        map[number * 2] = static_cast<std::uint8_t>(led & 0xFF);
        map[number * 2 + 1] = static_cast<std::uint8_t>(led >> 8);
        ++number;
    };
    for (std::size_t key = 0; key < 56; ++key) put(key);
    // Entries 56–60 belong to the Space. With 65 or more LEDs they use LEDs 56–60; otherwise all
    // five use LED 56.
    for (std::size_t i = 0; i < 5; ++i) put(leds >= 65 ? 56 + i : 56);
    // When the Space takes five LEDs, keys 57–60 shift up by four to LEDs 61–64, so no LED is
    // shared.
    for (std::size_t key = 57; key < 61; ++key) put(leds >= 65 ? key + 4 : key);
    return map;
}

Bytes with_led(Bytes map, std::size_t number, std::uint16_t led) {
    map[number * 2] = static_cast<std::uint8_t>(led & 0xFF);
    map[number * 2 + 1] = static_cast<std::uint8_t>(led >> 8);
    return map;
}

// Sends a packet the rules must accept and observes its reply.
void send_answered(ProtocolState& state, const Bytes& request, const Bytes& data = {}, std::uint8_t status = 0x55) {
    // An ASSERT in a void helper returns only from the helper, so a refused write skips its reply
    // without ending the test.
    ASSERT_TRUE(check_output_write(state, 6, request, false));
    observe_input_report(state, reply_to(request, data, status));
}

// Runs a command over its whole transfer; `data` is what the keyboard answers.
void transfer(ProtocolState& state, std::uint8_t command, const Bytes& data, const Bytes& payload = {}) {
    // Chunks of up to 56 bytes until the data ends. 183 bytes go as 56, 56, 56, 15, and a 64-byte
    // identity goes as 56, 8.
    for (std::size_t offset = 0; offset < data.size(); offset += 56) {
        const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(56, data.size() - offset));
        // Only frames send payload. Identity and map requests carry none, and their data arrives
        // in the replies.
        const Bytes chunk = command == 0x1D ? Bytes(payload.begin() + offset, payload.begin() + offset + length)
                                            : Bytes{};
        send_answered(state, packet(command, static_cast<std::uint16_t>(offset), length, chunk),
                 Bytes(data.begin() + offset, data.begin() + offset + length));
    }
}

ProtocolState identified(std::uint16_t product_id, const Bytes& id) {
    auto state = initial_protocol_state(P::NewStar, product_id);
    transfer(state, 0x12, id);
    return state;
}

ProtocolState verified(std::uint16_t product_id = 0x32BD, std::uint8_t leds = 61) {
    // The identity claims the same product that was opened, so it is accepted. The map then
    // verifies, leaving the state ready for frames.
    auto state = identified(product_id, identity(product_id, leds));
    transfer(state, 0x21, led_map(leds));
    EXPECT_TRUE(newstar_state(state).map_verified);
    return state;
}

// States from which each case is tried. MidFrame has one frame chunk answered; Pending has a frame
// chunk written but no reply observed yet.
enum class Stage { Fresh, FirstIdentity, Identified, Verified, MidFrame, Pending };

ProtocolState at(Stage stage) {
    switch (stage) {
        case Stage::Fresh: return initial_protocol_state(P::NewStar, 0x32BD);
        case Stage::FirstIdentity: {
            auto state = initial_protocol_state(P::NewStar, 0x32BD);
            const Bytes id = identity(0x32BD);
            // Only the first identity chunk is answered, so the identity is not yet complete.
            send_answered(state, packet(0x12, 0, 56), Bytes(id.begin(), id.begin() + 56));
            return state;
        }
        case Stage::Identified: return identified(0x32BD, identity(0x32BD));
        case Stage::Verified: return verified();
        case Stage::MidFrame: {
            auto state = verified();
            send_answered(state, packet(0x1D, 0, 56, Bytes(56, 0x11)));
            return state;
        }
        case Stage::Pending: {
            auto state = verified();
            // No reply is fed in, so pending_packet stays set and the next write meets Busy.
            EXPECT_TRUE(check_output_write(state, 6, packet(0x1D, 0, 56, Bytes(56, 0x11)), false));
            return state;
        }
    }
    return {};
}

// live_after is the live_mode expected after an accepted write; it is not checked for refused
// ones.
struct PacketCase {
    std::string name;
    Stage stage;
    Bytes body;
    std::optional<HidError> error;
    bool live_after = false;
};

TEST(NewstarRules, PacketsByStateInTheOrderOfTheChecks) {
    const Bytes first_identity = packet(0x12, 0, 56);
    const Bytes frame_start = packet(0x1D, 0, 56, Bytes(56, 0x22));
    const Bytes bad_sum = with(first_identity, 4, 0x13);
    // The checks run in this order. A waiting packet gives Busy before anything else, even for
    // malformed bytes. Next comes the form: exactly 63 bytes, length 1–56, a zero byte 6, a right
    // checksum and zero bytes after the payload, which an identity does not have. Only then are
    // command and state checked.
    const PacketCase cases[] = {
        // Size, length byte, byte 6, checksum and padding.
        {"identity chunk 1", Stage::Fresh, first_identity, std::nullopt},
        {"62 bytes", Stage::Fresh, first_bytes(first_identity, 62), kInvalid},
        {"64 bytes", Stage::Fresh, body(64, {0x12, 0x00, 0x00, 0x38, 0x4A}), kInvalid},
        {"length byte 0", Stage::Fresh, packet(0x12, 0, 0), kInvalid},
        {"length byte 57", Stage::Fresh, packet(0x12, 0, 57), kInvalid},
        {"byte 6 set, summed", Stage::Fresh, resealed(with(first_identity, 6, 1)), kInvalid},
        {"checksum off by one", Stage::Fresh, bad_sum, kInvalid},
        {"checksum high byte", Stage::Fresh, with(first_identity, 5, 1), kInvalid},
        {"identity with a payload byte, summed", Stage::Fresh, resealed(with(first_identity, 7, 1)), kInvalid},
        {"frame with a byte after its payload, summed", Stage::Verified,
         resealed(with(packet(0x1D, 0, 10, Bytes(10, 0x22)), 17, 1)), kInvalid},
        // The form is checked before the state: refused as invalid, not as not allowed.
        {"map before identity with a bad sum", Stage::Fresh, with(packet(0x21, 0, 56), 4, 0), kInvalid},
        {"unknown command with padding, summed", Stage::Fresh, resealed(with(packet(0x42, 0, 1), 30, 9)), kInvalid},
        {"unknown command", Stage::Fresh, packet(0x42, 0, 1), kNotAllowed},
        // One packet at a time, whatever the packet.
        {"identity while a packet waits", Stage::Pending, first_identity, kBusy},
        {"62 bytes while a packet waits", Stage::Pending, first_bytes(first_identity, 62), kBusy},
        {"bad sum while a packet waits", Stage::Pending, bad_sum, kBusy},
        // Identification.
        {"identity chunk 2 first", Stage::Fresh, packet(0x12, 56, 8), kNotAllowed},
        {"identity chunk 1 of 55", Stage::Fresh, packet(0x12, 0, 55), kNotAllowed},
        {"identity chunk 2", Stage::FirstIdentity, packet(0x12, 56, 8), std::nullopt},
        {"identity chunk 2 of 9", Stage::FirstIdentity, packet(0x12, 56, 9), kNotAllowed},
        {"identity chunk 2 again", Stage::Identified, packet(0x12, 56, 8), kNotAllowed},
        {"identity chunk 1 again", Stage::FirstIdentity, first_identity, std::nullopt},
        // LED map.
        {"map before identity", Stage::Fresh, packet(0x21, 0, 56), kNotAllowed},
        {"map chunk 1", Stage::Identified, packet(0x21, 0, 56), std::nullopt},
        {"map chunk 2 first", Stage::Identified, packet(0x21, 56, 56), kNotAllowed},
        {"map chunk 1 of 55", Stage::Identified, packet(0x21, 0, 55), kNotAllowed},
        {"map after it is complete", Stage::Verified, packet(0x21, 183, 1), kNotAllowed},
        // Frames.
        {"frame before the map", Stage::Identified, frame_start, kNotAllowed},
        {"frame chunk 1", Stage::Verified, frame_start, std::nullopt, true},
        {"frame chunk 1 of 55", Stage::Verified, packet(0x1D, 0, 55, Bytes(55, 0x22)), kNotAllowed},
        {"frame chunk 2 first", Stage::Verified, packet(0x1D, 56, 56, Bytes(56, 0x22)), kNotAllowed},
        {"frame past the end", Stage::Verified, packet(0x1D, 183, 1, Bytes(1, 0x22)), kNotAllowed},
        {"frame chunk 2", Stage::MidFrame, packet(0x1D, 56, 56, Bytes(56, 0x22)), std::nullopt, true},
        {"frame chunk 1 mid-frame", Stage::MidFrame, frame_start, kNotAllowed},
        // Release.
        {"release chunk 1", Stage::Verified, packet(0x1E, 0, 56), std::nullopt},
        {"release before the map", Stage::Identified, packet(0x1E, 0, 56), kNotAllowed},
        {"release chunk 2 first", Stage::Verified, packet(0x1E, 56, 8), kNotAllowed},
        {"release chunk 1 of 8", Stage::Verified, packet(0x1E, 0, 8), kNotAllowed},
        {"release mid-frame", Stage::MidFrame, packet(0x1E, 0, 56), kNotAllowed, true},
        {"new identification mid-frame", Stage::MidFrame, first_identity, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = at(c.stage);
        // The snapshot taken before the write is passed to expect_refusal together with the state
        // after the refused write.
        const auto before = fields(state);
        const auto result = check_output_write(state, 6, c.body, false);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
            continue;
        }
        ASSERT_TRUE(result);
        // An accepted packet goes out with report id 6 in front and becomes the pending packet
        // until its reply is seen.
        EXPECT_EQ(*result, prefixed(6, c.body));
        EXPECT_EQ(newstar_state(state).pending_packet, c.body);
        EXPECT_EQ(state.live_mode, c.live_after);
    }
}

TEST(NewstarRules, BuiltPacketsCarryTheirSum) {
    // The checksum is the sum of command, offset and length bytes, with no payload: 0x1E + 0x38 =
    // 0x56, and 0x1E + 0x38 + 0x08 = 0x5E.
    EXPECT_EQ(packet(0x1E, 0, 56), body(63, {0x1E, 0x00, 0x00, 0x38, 0x56, 0x00}));
    EXPECT_EQ(packet(0x1E, 56, 8), body(63, {0x1E, 0x38, 0x00, 0x08, 0x5E, 0x00}));
    // All red, chunk 3 of a 61-LED frame: bytes 112..167.
    Bytes red;
    for (int i = 0; i < 61; ++i) red.insert(red.end(), {0xFF, 0x00, 0x00});
    const Bytes chunk(red.begin() + 112, red.begin() + 168);
    // Header: 0x1D + 0x70 + 0x38 = 197. Bytes 112–167 hold 18 red bytes (at 114, 117, …, 165), 18
    // × 255 = 4590, and 4590 + 197 = 4787 = 0x12B3, so the sum bytes are 0xB3, 0x12.
    Bytes expected = body(63, {0x1D, 0x70, 0x00, 0x38, 0xB3, 0x12});
    std::copy(chunk.begin(), chunk.end(), expected.begin() + 7);
    EXPECT_EQ(packet(0x1D, 112, 56, chunk), expected);
    // The builder refuses a length over 56 itself, with the same error as the write rules.
    EXPECT_EQ(build_newstar_packet(0x1D, 0, 57, Bytes(57, 1)).error(), kInvalid);
}

TEST(NewstarRules, IdentityForms) {
    struct Case {
        std::string name;
        std::uint16_t product_id;
        Bytes identity;
        std::uint32_t led_count;  // 0: not accepted
    };
    // An identity is kept only if it names the opened product, with exactly 61 keys and at least
    // 61 LEDs. Its form must match its type byte, and the 3256 form is accepted only from product
    // 0x3256 with exactly 0x80 LEDs, giving 128. Every identity is stored and counted as three
    // parts.
    const Case cases[] = {
        {"plain 32BD", 0x32BD, identity(0x32BD), 61},
        {"plain 32BD with 128 LEDs", 0x32BD, identity(0x32BD, 128), 128},
        {"plain 3256", 0x3256, identity(0x3256), 61},
        {"3256 form", 0x3256, identity(0x3256, 0x80, 61, true), 128},
        {"3256 form from a 32BD", 0x32BD, identity(0x32BD, 0x80, 61, true), 0},
        {"3256 form with 127 LEDs", 0x3256, identity(0x3256, 127, 61, true), 0},
        {"3256 form with type 1", 0x3256, with(identity(0x3256, 0x80, 61, true), 9, 1), 0},
        {"plain with type 0", 0x32BD, with(identity(0x32BD), 9, 0), 0},
        {"plain with a marker byte", 0x32BD, with(identity(0x32BD), 1, 0xBB), 0},
        {"60 keys", 0x32BD, identity(0x32BD, 61, 60), 0},
        {"60 LEDs", 0x32BD, identity(0x32BD, 60), 0},
        {"another product in the identity", 0x32BD, identity(0x3256), 0},
        {"another product opened", 0x1234, identity(0x1234), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = identified(c.product_id, c.identity);
        const auto& ns = newstar_state(state);
        EXPECT_EQ(ns.identity, c.identity);
        EXPECT_EQ(ns.identity_parts, 3);
        EXPECT_EQ(ns.led_count, c.led_count);
        // The map buffer is reset to led_count × 3 zero bytes, so a refused identity leaves it
        // empty.
        EXPECT_EQ(ns.led_map, Bytes(c.led_count * 3, 0));
        // Without an accepted identity no map can be asked for.
        const auto map = check_output_write(state, 6, packet(0x21, 0, 56), false);
        EXPECT_EQ(map.has_value(), c.led_count != 0);
    }
}

TEST(NewstarRules, LedMapVerification) {
    struct Case {
        std::string name;
        std::uint8_t leds;
        Bytes map;
        bool verified;
    };
    // Only the first 65 entries are checked. Each must be below the LED count and at most 255. An
    // LED may not be shared between keys, but the five Space entries may repeat among themselves.
    const Case cases[] = {
        {"61 LEDs, Space on one", 61, led_map(61), true},
        {"128 LEDs, Space on five", 128, led_map(128), true},
        {"one LED for keys 3 and 4", 61, with_led(led_map(61), 4, 3), false},
        {"the same LED twice among the Space numbers", 128, with_led(led_map(128), 58, 56), true},
        {"a Space LED that Esc has", 128, with_led(led_map(128), 57, 0), false},
        {"an LED number equal to the count", 61, with_led(led_map(61), 60, 61), false},
        {"an LED number past 255", 128, with_led(led_map(128), 64, 0x0101), false},
        {"numbers past the 65th are not looked at", 128, with_led(led_map(128), 70, 0xFFFF), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = identified(0x32BD, identity(0x32BD, c.leds));
        transfer(state, 0x21, c.map);
        const auto& ns = newstar_state(state);
        EXPECT_EQ(ns.led_map, c.map);
        EXPECT_EQ(ns.map_received, c.leds * 3u);
        EXPECT_EQ(ns.map_verified, c.verified);
    }
    NewStarState short_map;
    short_map.led_count = 61;
    // 129 bytes cannot hold the 65 two-byte entries (130 bytes) that are checked, so verification
    // fails.
    short_map.led_map = first_bytes(led_map(61), 129);
    EXPECT_FALSE(verify_newstar_led_map(short_map));
}

TEST(NewstarRules, FramesGoInChunksUntilTheirEnd) {
    struct Case {
        std::uint16_t product_id;
        std::uint8_t leds;
        std::vector<std::uint8_t> chunks;
    };
    // A frame is three bytes per LED: 183 bytes end in a 15-byte chunk, and 384 bytes in six full
    // chunks plus 48.
    for (const auto& c : {Case{0x32BD, 61, {56, 56, 56, 15}}, Case{0x32BD, 128, {56, 56, 56, 56, 56, 56, 48}}}) {
        SCOPED_TRACE(int(c.leds));
        auto state = verified(c.product_id, c.leds);
        for (int frame = 0; frame < 2; ++frame) {
            std::uint16_t offset = 0;
            for (const auto length : c.chunks) {
                send_answered(state, packet(0x1D, offset, length, Bytes(length, 0x40)));
                offset = static_cast<std::uint16_t>(offset + length);
                // The offset wraps to 0 once a frame is complete, so a second frame starts again
                // at offset 0.
                EXPECT_EQ(newstar_state(state).frame_offset, offset % (c.leds * 3u));
                EXPECT_TRUE(state.live_mode);
            }
            EXPECT_EQ(newstar_state(state).frame_offset, 0u);
        }
        // Stop waits for the release; then the release ends the stream.
        EXPECT_EQ(check_stop_stream(state).error(), kBusy);
        send_answered(state, packet(0x1E, 0, 56));
        EXPECT_TRUE(state.live_mode);
        EXPECT_EQ(newstar_state(state).release_progress, 56u);
        send_answered(state, packet(0x1E, 56, 8));
        EXPECT_FALSE(state.live_mode);
        EXPECT_FALSE(newstar_state(state).stream_active);
        EXPECT_EQ(newstar_state(state).release_progress, 0u);
        EXPECT_TRUE(check_stop_stream(state));
    }
}

TEST(NewstarRules, RepliesThatDoNotFitAreIgnored) {
    auto state = at(Stage::Pending);
    const Bytes pending = *newstar_state(state).pending_packet;
    const auto before = fields(state);
    // Each reply differs from the pending packet in length, offset or command, or is 62 bytes
    // long, so none of them matches and nothing changes.
    for (const auto& reply : {with(reply_to(pending), 3, 55), with(reply_to(pending), 1, 1),
                              with(reply_to(pending), 0, 0x12), first_bytes(reply_to(pending), 62)}) {
        observe_input_report(state, reply);
        EXPECT_EQ(fields(state), before);
    }
    EXPECT_EQ(check_output_write(state, 6, packet(0x1D, 56, 56, Bytes(56, 1)), false).error(), kBusy);
    // Its own reply, whatever the payload and checksum bytes, lets the next one through.
    observe_input_report(state, with(reply_to(pending, Bytes(56, 0x99)), 4, 0));
    EXPECT_FALSE(newstar_state(state).pending_packet);
    EXPECT_TRUE(check_output_write(state, 6, packet(0x1D, 56, 56, Bytes(56, 1)), false));
}

TEST(NewstarRules, ARefusedReplyStopsFramesAndReleasesUntilANewMap) {
    auto state = verified();
    // Status 0x00 withdraws the map's verification and resets the frame offset, so further frames
    // and releases are refused until a new identity and map.
    send_answered(state, packet(0x1D, 0, 56, Bytes(56, 1)), {}, 0x00);
    const auto& ns = newstar_state(state);
    EXPECT_FALSE(ns.map_verified);
    EXPECT_EQ(ns.frame_offset, 0u);
    EXPECT_TRUE(state.live_mode);  // the keyboard may show half a frame: the end still releases
    EXPECT_EQ(check_output_write(state, 6, packet(0x1D, 0, 56, Bytes(56, 1)), false).error(), kNotAllowed);
    EXPECT_EQ(check_output_write(state, 6, packet(0x1E, 0, 56), false).error(), kNotAllowed);
    // A new identification clears the map; once read again, frames pass.
    transfer(state, 0x12, identity(0x32BD));
    // ns is a reference into state, so it shows the map cleared by the new identity: 61 × 3 = 183
    // zero bytes.
    EXPECT_TRUE(ns.led_map == Bytes(183, 0));
    transfer(state, 0x21, led_map(61));
    EXPECT_TRUE(check_output_write(state, 6, packet(0x1D, 0, 56, Bytes(56, 1)), false));
}

TEST(NewstarRules, ReleaseReportIsBothChunks) {
    const HidCollection collection;
    auto state = at(Stage::MidFrame);
    // The release is built from the state whatever the frame progress. It comes as two output
    // reports with report id 6 in front, with the same bytes as the checksum test above.
    const auto release = release_report(state, collection);
    ASSERT_EQ(release.size(), 2u);
    EXPECT_FALSE(release[0].feature);
    EXPECT_FALSE(release[1].feature);
    EXPECT_EQ(release[0].bytes, body(64, {0x06, 0x1E, 0x00, 0x00, 0x38, 0x56, 0x00}));
    EXPECT_EQ(release[1].bytes, body(64, {0x06, 0x1E, 0x38, 0x00, 0x08, 0x5E, 0x00}));
}

}  // namespace
}  // namespace corvessa
