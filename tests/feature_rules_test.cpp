/*
 * Tests the rules that decide which HID feature reports may be written or read for each keyboard
 * profile, and how the readback answers move the per-profile protocol state. For the S75 Pro and
 * Nova75, a parameterised fixture writes commands and RGB packets through check_feature_write and
 * feeds the device's answers to observe_feature_read. Together these walk the stage machine from
 * probe through LED reads and END to LIVE frames, with the release and stop paths checked from
 * each stage. For the K1 and F75, table-driven cases set identity, verification and configuration
 * by hand, then check which writes pass and which identity or configuration answers grant or
 * withdraw trust. The last group checks feature writes, reads and stream stops across every
 * profile.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "hid-profiles/protocol_state.h"
#include "hid-profiles/report_rules.h"
#include "report_rules_support.h"

namespace corvessa {
namespace {

using namespace rules_testing;
using P = DeviceProfile;
// The two refusal kinds: CommandNotAllowed is a declared report whose content or timing the rules
// refuse; InvalidReport is an undeclared report id or a length that differs from the declared one.
constexpr auto kNotAllowed = HidError::CommandNotAllowed;
constexpr auto kInvalid = HidError::InvalidReport;

// Declares one feature report per (id, length) pair, each as a single HidReportItem; later tests
// add a second item to one report to check how bit totals are rounded.
HidCollection feature_collection(std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> reports) {
    HidCollection collection;
    for (const auto& [id, length] : reports) collection.feature_reports.push_back({id, {HidReportItem{8, length}}});
    return collection;
}

// ---------------------------------------------------------------- S75 Pro and Nova75

using namespace std::chrono_literals;
using KeyOrder = std::array<std::uint8_t, 80>;

// Key id table for the S75 Pro: 80 entries, in the order the RGB packets must carry the keys.
constexpr KeyOrder kS75Order{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 119, 19, 20, 21, 22, 23, 24,  25, 26, 27, 28, 29, 30, 31,
    103, 117, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 120, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 85, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 91, 92, 93, 94, 95, 96, 98, 99, 100, 102,
};

// Key id table for the Nova75, in its own packet order; the two tables are used to show that each
// profile refuses the other's order.
constexpr KeyOrder kNovaOrder{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,  29, 30, 31, 103,
    119, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 118, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
    66, 85, 121, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 120, 91, 92, 93, 94, 96, 98, 99, 100, 102,
};

// Every command is a 64-byte packet beginning 0x04 and the command code, with a mark byte at
// offset 8. The tests below refuse any other byte being set, so the rules match these packets
// exactly.
Bytes command(std::uint8_t code, std::uint8_t mark) { return with(body(64, {0x04, code}), 8, mark); }
// The probe carries mark 0x09, LIVE carries 0x08 and END carries none; OnlyExactCommandPacketsPass
// refuses each command under the other marks.
const Bytes kProbe = command(0xF5, 0x09);
const Bytes kLive = command(0x20, 0x08);
const Bytes kEnd = command(0x02, 0x00);

// A device answer to a command: 0x04, the code, 0x00 and a status. The tests treat status 0x01 as
// the acknowledge and 0xFF as busy, and ignore other statuses.
Bytes ack(std::uint8_t code, std::uint8_t status) { return body(64, {0x04, code, 0x00, status}); }

// Packet `packet` of a frame: groups [key id, R, G, B], all zero past the 80 keys.
Bytes rgb_packet(const KeyOrder& order, std::size_t packet) {
    // Sixteen 4-byte groups fill one 64-byte packet, so eight packets cover 128 groups, of which
    // the first 80 hold keys.
    Bytes b(64, 0x00);
    for (std::size_t i = 0; i < 16; ++i) {
        // The group index runs across packets: packet 4 holds groups 64..79, the last keys, and
        // packets 5..7 hold groups 80..127.
        const std::size_t group = 16 * packet + i;
        // Groups past the table stay zero, so packets 5, 6 and 7 are all zero bytes.
        if (group >= order.size()) continue;
        b[4 * i] = order[group];
        // Red carries the group number, so each group's colour differs from its neighbours. Green
        // and blue are fixed, non-zero values.
        b[4 * i + 1] = static_cast<std::uint8_t>(group);
        b[4 * i + 2] = 0xFF;
        b[4 * i + 3] = 0x80;
    }
    return b;
}

// Concatenates the eight packets into the 512-byte block that check_nova_block takes; BlockRules
// refuses 511 bytes.
Bytes rgb_block(const KeyOrder& order) {
    Bytes block;
    for (std::size_t p = 0; p < 8; ++p) {
        const Bytes packet = rgb_packet(order, p);
        block.insert(block.end(), packet.begin(), packet.end());
    }
    return block;
}

// Supplies the suffix of each parameterised test name; only these two profiles are ever passed in.
std::string profile_name(const ::testing::TestParamInfo<DeviceProfile>& info) {
    return info.param == P::Nova75 ? "Nova75" : "S75Pro";
}

// Each test starts from the profile's initial state, with feature report 0 declared as 64 bytes,
// the only report the S75 writes use.
class S75Machine : public ::testing::TestWithParam<DeviceProfile> {
protected:
    ProtocolState state = initial_protocol_state(GetParam(), 0);
    HidCollection collection = feature_collection({{0, 64}});

    // Picks the key table matching the profile under test, so the same tests drive both keyboards.
    const KeyOrder& order() const { return GetParam() == P::Nova75 ? kNovaOrder : kS75Order; }
    // On success the result holds the bytes to send; the tests compare them with the packet
    // prefixed by report id 0x00.
    HidResult<Report> write(const Bytes& b) { return check_feature_write(state, collection, 0, b); }
    // As the device returns it: report id 0 first.
    void read(const Bytes& payload) { observe_feature_read(state, 0, prefixed(0x00, payload)); }
    // Snapshots the state's fields before the write and hands them, with the expected error, to
    // expect_refusal.
    void expect_refused(const Bytes& b) {
        const auto before = fields(state);
        const auto result = write(b);
        expect_refusal(result, kNotAllowed, state, before);
    }

    // Runs the full handshake: probe, its acknowledge, nine LED reads, END and END's acknowledge.
    // Only after this last read is verified set and LIVE allowed.
    void handshake() {
        ASSERT_TRUE(write(kProbe));
        read(ack(0xF5, 0x01));
        // Nine reads are needed because the count starts at nine; eight leave one read owing, and
        // END is then refused.
        for (int i = 0; i < 9; ++i) read(Bytes(64, 0x33));
        ASSERT_TRUE(write(kEnd));
        read(ack(0x02, 0x01));
        ASSERT_EQ(s75_state(state).stage, S75Stage::Idle);
        ASSERT_TRUE(state.verified);
    }
    // LIVE moves to LiveSent, and only the 0x20/0x01 acknowledge opens the frame in stage Rgb with
    // no packets counted.
    void start_frame() {
        ASSERT_TRUE(write(kLive));
        read(ack(0x20, 0x01));
        ASSERT_EQ(s75_state(state).stage, S75Stage::Rgb);
    }
    // Packets always start at 0 and go up, because the rules accept only the next packet in order;
    // the index is printed on failure.
    void send_packets(std::size_t count) {
        for (std::size_t p = 0; p < count; ++p) ASSERT_TRUE(write(rgb_packet(order(), p))) << p;
    }
    // After a full frame, END answered with busy 0xFF leaves the machine in EndBusy rather than
    // Idle, with live_mode still set.
    void end_frame_busy() {
        ASSERT_TRUE(write(kEnd));
        read(ack(0x02, 0xFF));
        ASSERT_EQ(s75_state(state).stage, S75Stage::EndBusy);
    }
};

TEST_P(S75Machine, HandshakeAndFrameWalkTheStages) {
    // The probe is passed through unchanged apart from the prefixed report id, and verified stays
    // false until the whole handshake completes.
    const auto probe = write(kProbe);
    ASSERT_TRUE(probe);
    EXPECT_EQ(*probe, prefixed(0x00, kProbe));
    EXPECT_EQ(s75_state(state).stage, S75Stage::ProbeSent);
    EXPECT_FALSE(state.verified);

    // The probe's acknowledge sets led_reads_left to 9, and each later read counts one down; the
    // ninth read moves to ReadsDone.
    read(ack(0xF5, 0x01));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LedReads);
    EXPECT_EQ(s75_state(state).led_reads_left, 9u);
    for (int i = 1; i <= 9; ++i) {
        read(Bytes(64, static_cast<std::uint8_t>(i)));  // LED reads are counted, whatever they hold
        EXPECT_EQ(s75_state(state).stage, i < 9 ? S75Stage::LedReads : S75Stage::ReadsDone) << i;
    }
    ASSERT_TRUE(write(kEnd));
    EXPECT_EQ(s75_state(state).stage, S75Stage::EndAfterReads);
    read(ack(0x02, 0x01));
    EXPECT_EQ(s75_state(state).stage, S75Stage::Idle);
    EXPECT_TRUE(state.verified);
    EXPECT_FALSE(state.live_mode);

    ASSERT_TRUE(write(kLive));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LiveSent);
    // Unlike the probe, LIVE may be repeated while its acknowledge is outstanding, and the stage
    // stays LiveSent.
    ASSERT_TRUE(write(kLive));  // LIVE again while waiting for its acknowledge
    EXPECT_EQ(s75_state(state).stage, S75Stage::LiveSent);
    read(ack(0x20, 0x01));
    EXPECT_EQ(s75_state(state).stage, S75Stage::Rgb);
    EXPECT_EQ(s75_state(state).rgb_packets, 0u);
    EXPECT_TRUE(state.live_mode);

    // rgb_packets counts accepted packets; the eighth packet, index 7, moves the stage from Rgb to
    // RgbComplete.
    for (std::size_t p = 0; p < 8; ++p) {
        const auto written = write(rgb_packet(order(), p));
        ASSERT_TRUE(written) << p;
        EXPECT_EQ(*written, prefixed(0x00, rgb_packet(order(), p)));
        EXPECT_EQ(s75_state(state).rgb_packets, p + 1);
        EXPECT_EQ(s75_state(state).stage, p < 7 ? S75Stage::Rgb : S75Stage::RgbComplete);
    }
    ASSERT_TRUE(write(kEnd));
    EXPECT_EQ(s75_state(state).stage, S75Stage::EndAfterFrame);
    // live_mode stays set while END waits for its answer, and only the acknowledge clears it and
    // returns the machine to Idle.
    EXPECT_TRUE(state.live_mode);
    read(ack(0x02, 0x01));
    EXPECT_EQ(s75_state(state).stage, S75Stage::Idle);
    EXPECT_FALSE(state.live_mode);
    EXPECT_TRUE(state.verified);
}

// LIVE is refused at each point before END's acknowledge: when idle, after the probe, and after
// END is written but not yet answered.
TEST_P(S75Machine, LiveNeedsTheWholeHandshake) {
    expect_refused(kLive);
    ASSERT_TRUE(write(kProbe));
    expect_refused(kLive);
    read(ack(0xF5, 0x01));
    for (int i = 0; i < 9; ++i) read(Bytes(64, 0x00));
    ASSERT_TRUE(write(kEnd));
    expect_refused(kLive);
    read(ack(0x02, 0x01));
    EXPECT_TRUE(write(kLive));
}

// With one LED read still owing, the stage is still LedReads and END is not yet a permitted
// command.
TEST_P(S75Machine, EightReadsAreNotEnough) {
    ASSERT_TRUE(write(kProbe));
    read(ack(0xF5, 0x01));
    for (int i = 0; i < 8; ++i) read(Bytes(64, 0x00));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LedReads);
    EXPECT_EQ(s75_state(state).led_reads_left, 1u);
    expect_refused(kEnd);
}

// A new probe clears verified at once, so LIVE stays refused through the LED reads until the new
// END is acknowledged.
TEST_P(S75Machine, AnotherProbeWithdrawsVerified) {
    handshake();
    ASSERT_TRUE(write(kProbe));
    EXPECT_FALSE(state.verified);
    expect_refused(kLive);
    read(ack(0xF5, 0x01));
    for (int i = 0; i < 9; ++i) read(Bytes(64, 0x00));
    expect_refused(kLive);
    ASSERT_TRUE(write(kEnd));
    read(ack(0x02, 0x01));
    EXPECT_TRUE(write(kLive));
}

TEST_P(S75Machine, UnexpectedAcknowledgesChangeNothing) {
    ASSERT_TRUE(write(kProbe));
    // A wrong status, the acknowledge of another command and an unknown code all leave the machine
    // waiting in ProbeSent.
    for (const Bytes& wrong : {ack(0xF5, 0x00), ack(0x02, 0x01), ack(0xF6, 0x01)}) {
        read(wrong);
        EXPECT_EQ(s75_state(state).stage, S75Stage::ProbeSent);
    }
    read(ack(0xF5, 0x01));
    for (int i = 0; i < 9; ++i) read(Bytes(64, 0x00));
    ASSERT_TRUE(write(kEnd));
    read(ack(0x02, 0xFF));  // busy is no acknowledge of the handshake END
    EXPECT_EQ(s75_state(state).stage, S75Stage::EndAfterReads);
    EXPECT_FALSE(state.verified);
    read(ack(0x02, 0x01));
    ASSERT_TRUE(state.verified);

    ASSERT_TRUE(write(kLive));
    // A busy answer to LIVE leaves the machine in LiveSent and does not set live_mode.
    read(ack(0x20, 0xFF));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LiveSent);
    EXPECT_FALSE(state.live_mode);
    // Reads in stages that wait for a write change nothing.
    read(ack(0x20, 0x01));
    send_packets(8);
    // After eight packets the stage is RgbComplete, which waits for END to be written; an END
    // acknowledge read before that must leave every field unchanged.
    const auto before = fields(state);
    read(ack(0x02, 0x01));
    EXPECT_EQ(fields(state), before);
}

TEST_P(S75Machine, OnlyExactCommandPacketsPass) {
    // Each entry departs from an exact command in one way: a stray byte, the mark of another
    // command, a wrong first byte, an unknown code, or an RGB packet that only an open frame
    // accepts.
    const std::pair<std::string, Bytes> refused[] = {
        {"probe with byte 63 set", with(kProbe, 63, 1)},
        {"probe with byte 2 set", with(kProbe, 2, 1)},
        {"probe with mark 08", with(kProbe, 8, 0x08)},
        {"LIVE with mark 09", with(kLive, 8, 0x09)},
        {"END with a mark", with(kEnd, 8, 0x01)},
        {"byte 0 05", with(kProbe, 0, 0x05)},
        {"unknown command", command(0x21, 0x08)},
        {"all zero", Bytes(64, 0x00)},
        {"an RGB packet outside a frame", rgb_packet(order(), 0)},
    };
    for (const auto& [name, b] : refused) {
        SCOPED_TRACE(name);
        expect_refused(b);
    }
    // Commands outside their stages.
    expect_refused(kEnd);
    ASSERT_TRUE(write(kProbe));
    // A second probe is refused while the first waits for its answer, unlike a repeated LIVE in
    // LiveSent.
    expect_refused(kProbe);
    expect_refused(kEnd);
    read(ack(0xF5, 0x01));
    // During the LED reads neither probe nor END may be written; END is allowed only after the
    // ninth read.
    expect_refused(kProbe);
    expect_refused(kEnd);
}

TEST_P(S75Machine, ReadFormsOfTheAcknowledge) {
    ASSERT_TRUE(write(kProbe));
    observe_feature_read(state, 0, with(prefixed(0x01, ack(0xF5, 0x01)), 0, 0x01));  // 65 bytes, id 01
    // A 65-byte answer is matched only when its leading report id is 0x00; with id 0x01 the stage
    // stays ProbeSent.
    EXPECT_EQ(s75_state(state).stage, S75Stage::ProbeSent);
    observe_feature_read(state, 0, first_bytes(ack(0xF5, 0x01), 63));
    // 63 bytes is too short to be the acknowledge, and the stage stays ProbeSent.
    EXPECT_EQ(s75_state(state).stage, S75Stage::ProbeSent);
    // The 65-byte form with id 0x00 is matched, which moves the stage on to LedReads.
    observe_feature_read(state, 0, with(prefixed(0x00, ack(0xF5, 0x01)), 0, 0x00));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LedReads);
    // Neither a 66-byte nor an empty read counts as an LED read, so nine reads are still owed. Of
    // the forms tried, only exactly 64 bytes, or 65 bytes with a leading 0x00, are counted.
    observe_feature_read(state, 0, Bytes(66, 0x00));
    observe_feature_read(state, 0, {});
    EXPECT_EQ(s75_state(state).led_reads_left, 9u);
    observe_feature_read(state, 0, ack(0x00, 0x00));  // 64 bytes without the id
    EXPECT_EQ(s75_state(state).led_reads_left, 8u);
}

TEST_P(S75Machine, RgbPacketsFollowTheKeyOrder) {
    handshake();
    start_frame();
    // Byte 4 is the key id of group 1; raising it by one breaks the key order.
    Bytes wrong_key = rgb_packet(order(), 0);
    wrong_key[4] = static_cast<std::uint8_t>(wrong_key[4] + 1);
    expect_refused(wrong_key);
    // Packet 1 is refused while packet 0 is still due, and commands are refused mid-frame.
    expect_refused(rgb_packet(order(), 1));  // packets must come in order
    expect_refused(kEnd);                    // no command in the middle of a frame
    expect_refused(kLive);
    send_packets(5);
    // Packet 5 carries groups 80..95, which must be all zero.
    for (std::size_t byte : {0u, 1u, 3u, 63u}) {
        expect_refused(with(rgb_packet(order(), 5), byte, 0x01));
        // A refused packet does not count, so five packets are still recorded and the exact packet
        // 5 then passes.
        EXPECT_EQ(s75_state(state).rgb_packets, 5u);
    }
    EXPECT_TRUE(write(rgb_packet(order(), 5)));
}

TEST_P(S75Machine, TheOtherKeyboardsOrderIsRefused) {
    handshake();
    start_frame();
    const KeyOrder& other = GetParam() == P::Nova75 ? kS75Order : kNovaOrder;
    // The tables agree on the first 13 keys (packet 0 differs at group 13).
    expect_refused(rgb_packet(other, 0));
}

TEST_P(S75Machine, StopOnlyBetweenFrames) {
    handshake();
    start_frame();
    send_packets(3);
    // Stopping in the middle of a frame is refused and live_mode stays set; the stop is taken only
    // once the frame's END has been acknowledged.
    auto stop = check_stop_stream(state);
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error(), kNotAllowed);
    EXPECT_TRUE(state.live_mode);

    for (std::size_t p = 3; p < 8; ++p) ASSERT_TRUE(write(rgb_packet(order(), p)));
    ASSERT_TRUE(write(kEnd));
    read(ack(0x02, 0x01));
    state.live_mode = true;  // e.g. restored after a failed write
    // From Idle the stop is accepted and clears live_mode, even when live_mode was set again by
    // hand.
    EXPECT_TRUE(check_stop_stream(state));
    EXPECT_FALSE(state.live_mode);
}

TEST_P(S75Machine, EndAnswersAfterAFrame) {
    handshake();
    start_frame();
    send_packets(8);
    end_frame_busy();
    EXPECT_TRUE(state.live_mode);
    // END again from stage 9.
    ASSERT_TRUE(write(kEnd));
    EXPECT_EQ(s75_state(state).stage, S75Stage::EndAfterFrame);
    read(ack(0x20, 0x01));  // anything but 02/01 or 02/FF ends the frame
    EXPECT_EQ(s75_state(state).stage, S75Stage::Idle);
    EXPECT_FALSE(state.live_mode);
}

// A session that ends inside a frame finishes it: the packets still missing, their
// keys dark, 2 ms apart, then END 5 ms later, each one what the rules themselves let
// through next. After END nothing is left to send.
TEST_P(S75Machine, ReleaseFinishesTheOpenFrame) {
    // An idle machine has no open frame, so nothing is released.
    EXPECT_TRUE(release_report(state, collection).empty());  // idle
    handshake();
    // Copying the state after the handshake lets each round start a fresh frame with a different
    // number of packets already sent.
    const ProtocolState ready = state;
    for (std::uint64_t sent = 0; sent <= 8; ++sent) {
        SCOPED_TRACE(sent);
        state = ready;
        start_frame();
        send_packets(sent);
        const auto release = release_report(state, collection);
        // Release sends the missing packets and then END. For example, with 3 packets sent it
        // returns 6 reports: packets 3..7 and END; with all 8 sent it returns END alone.
        ASSERT_EQ(release.size(), 8 - sent + 1);
        for (std::size_t i = 0; i < release.size(); ++i) {
            const auto& report = release[i];
            const bool end = i + 1 == release.size();
            EXPECT_TRUE(report.feature);
            EXPECT_EQ(report.wait_before, end ? 5ms : 2ms);
            // Each released report is 65 bytes: report id 0x00 followed by the 64-byte packet.
            ASSERT_EQ(report.bytes.size(), 65u);
            EXPECT_EQ(report.bytes[0], 0x00);
            const Bytes packet(report.bytes.begin() + 1, report.bytes.end());
            if (end) {
                EXPECT_EQ(packet, kEnd);
            } else {
                Bytes dark = rgb_packet(order(), sent + i);
                // The expected dark packet keeps every key id and zeroes the three colour bytes of
                // each of the 16 groups.
                for (std::size_t group = 0; group < 16; ++group) std::fill_n(dark.begin() + 4 * group + 1, 3, 0);
                EXPECT_EQ(packet, dark);
            }
            // Each released report is written back through the rules, proving that the rules
            // accept it next and that it advances the stage.
            ASSERT_TRUE(write(packet)) << i;
        }
        EXPECT_EQ(s75_state(state).stage, S75Stage::EndAfterFrame);
        EXPECT_TRUE(release_report(state, collection).empty());  // stage 8
    }
}

TEST_P(S75Machine, DeclaredReportAndLength) {
    // An undeclared report id, 63 bytes and 65 bytes against the declared 64 are all
    // InvalidReport, and none of them moves the stage from Idle.
    for (const auto& result : {check_feature_write(state, collection, 1, kProbe),
                               check_feature_write(state, collection, 0, first_bytes(kProbe, 63)),
                               check_feature_write(state, collection, 0, prefixed(0x00, kProbe))}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kInvalid);
    }
    EXPECT_EQ(s75_state(state).stage, S75Stage::Idle);

    // A further, shorter feature report is never a command or an RGB packet.
    collection = feature_collection({{0, 64}, {1, 8}});
    const Bytes short_probe = first_bytes(kProbe, 8);
    // Report 1 is declared at 8 bytes, so an 8-byte write is not invalid; it is refused as not
    // allowed because only the 64-byte report 0 carries commands.
    auto refused = check_feature_write(state, collection, 1, short_probe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);
    handshake();
    start_frame();
    refused = check_feature_write(state, collection, 1, first_bytes(rgb_packet(order(), 0), 8));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);
    // The refused 8-byte RGB packet is not counted.
    EXPECT_EQ(s75_state(state).rgb_packets, 0u);
}

// Runs each S75Machine test once for each of the two profiles.
INSTANTIATE_TEST_SUITE_P(FeatureRules, S75Machine, ::testing::Values(P::S75Pro, P::Nova75), profile_name);

// These subclasses reuse the fixture's helpers for rules that differ between the two keyboards,
// and each is instantiated with a single profile.
class S75ProRules : public S75Machine {};
class Nova75Rules : public S75Machine {};

// On the S75 Pro a busy END after a frame leaves no way back to LIVE.
TEST_P(S75ProRules, LiveAfterBusyEndIsRefused) {
    handshake();
    start_frame();
    send_packets(8);
    end_frame_busy();
    expect_refused(kLive);
}

INSTANTIATE_TEST_SUITE_P(FeatureRules, S75ProRules, ::testing::Values(P::S75Pro), profile_name);

// On the Nova75 one LIVE is allowed after a busy END; it sets live_retry_used and returns the
// machine to LiveSent.
TEST_P(Nova75Rules, OneLiveRetryAfterBusyEnd) {
    handshake();
    start_frame();
    send_packets(8);
    end_frame_busy();
    ASSERT_TRUE(write(kLive));
    EXPECT_EQ(s75_state(state).stage, S75Stage::LiveSent);
    EXPECT_TRUE(s75_state(state).live_retry_used);

    // The retried frame runs like any other, but a second busy END finds the retry already used.
    read(ack(0x20, 0x01));
    send_packets(8);
    end_frame_busy();
    expect_refused(kLive);  // the retry is used up

    // An acknowledged END gives the retry back.
    ASSERT_TRUE(write(kEnd));
    read(ack(0x02, 0x01));
    EXPECT_FALSE(s75_state(state).live_retry_used);
    // The acknowledged END returned the machine to Idle, so a new frame can start without another
    // handshake.
    start_frame();
    send_packets(8);
    end_frame_busy();
    EXPECT_TRUE(write(kLive));
}

TEST_P(Nova75Rules, BlockRules) {
    const Bytes block = rgb_block(kNovaOrder);
    // The block check is refused before the handshake and while idle, and passes only in stage Rgb
    // with no packet sent.
    auto refused = check_nova_block(state, block);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);

    handshake();
    EXPECT_FALSE(check_nova_block(state, block));  // not in a frame
    start_frame();
    // The check leaves the frame as it was: packet 0 is still accepted below.
    ASSERT_TRUE(check_nova_block(state, block));

    // Offset 4*80+1 is the red byte of group 80, 4*127 is the key id of the last group, and 4*79
    // is the key id of group 79, the last key, changed to another id.
    const std::pair<std::string, Bytes> bad[] = {
        {"group 80 with a colour", with(block, 4 * 80 + 1, 0x01)},
        {"group 127 with a key id", with(block, 4 * 127, 0x01)},
        {"group 79 with another key", with(block, 4 * 79, 101)},
        {"S75 Pro order", rgb_block(kS75Order)},
        {"511 bytes", first_bytes(block, 511)},
        {"empty", Bytes{}},
    };
    for (const auto& [name, b] : bad) {
        SCOPED_TRACE(name);
        refused = check_nova_block(state, b);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kNotAllowed);
    }

    // Cut into eight reports, the block passes as the frame's eight RGB packets.
    for (std::size_t p = 0; p < 8; ++p) {
        // Takes the 64 bytes starting at offset 64*p, which is packet p of the block.
        ASSERT_TRUE(write(first_bytes(Bytes(block.begin() + 64 * static_cast<long>(p), block.end()), 64)));
        if (p == 0) {
            EXPECT_FALSE(check_nova_block(state, block));  // one packet already sent
        }
    }
    // With all eight packets written the stage is RgbComplete, where the block is refused again.
    EXPECT_EQ(s75_state(state).stage, S75Stage::RgbComplete);
    EXPECT_FALSE(check_nova_block(state, block));
}

INSTANTIATE_TEST_SUITE_P(FeatureRules, Nova75Rules, ::testing::Values(P::Nova75), profile_name);

TEST(Nova75BlockRules, OnlyTheNova75) {
    // An S75 Pro forced into stage Rgb with verified set still refuses blocks in either key order;
    // only the Nova75 takes them.
    auto state = initial_protocol_state(P::S75Pro, 0);
    state.verified = true;
    s75_state(state).stage = S75Stage::Rgb;
    EXPECT_FALSE(check_nova_block(state, rgb_block(kS75Order)));
    EXPECT_FALSE(check_nova_block(state, rgb_block(kNovaOrder)));
}

// ---------------------------------------------------------------- K1 and F75

Bytes frame_report() {
    // Seven header bytes are followed by 0x40 in bytes 7..372, 366 bytes, with the rest zero. The
    // cases below refuse byte 373 on an F75, while a K1 frame may also use bytes up to 384.
    Bytes b = body(519, {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01});
    for (std::size_t i = 7; i < 373; ++i) b[i] = 0x40;
    return b;
}
const Bytes kIdentityRequest = body(519, {0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00});
const Bytes kConfigRequest = body(519, {0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00});

// What the state records as identified at open: nothing, an F75 without its configuration answer,
// an F75 whose configuration was verified, or a K1.
enum class Found { None, F75, F75Configured, K1 };

ProtocolState k1f75_state(Found found, bool verified = true) {
    auto state = initial_protocol_state(P::K1F75, 0);
    // With nothing identified the initial state is returned untouched, and the verified argument
    // is ignored.
    if (found == Found::None) return state;
    state.verified = verified;
    std::get<K1F75State>(state.family).identity = found == Found::K1 ? K1F75Identity::K1 : K1F75Identity::F75;
    // Only F75Configured sets config_verified; F75 and K1 leave it false.
    std::get<K1F75State>(state.family).config_verified = found == Found::F75Configured;
    return state;
}

struct FeatureCase {
    std::string name;
    Found found;
    std::uint8_t report_id;
    Bytes body;
    // No error means the write must be accepted; live_after is then the live_mode the write must
    // leave.
    std::optional<HidError> error;
    bool live_after = false;
    bool verified = true;
};

TEST(K1F75FeatureRules, WritesByIdentityAndConfiguration) {
    // Reports 6, 57 and 60 are all declared at 519 bytes, so no case here fails for length.
    const HidCollection collection = feature_collection({{6, 519}, {57, 519}, {60, 519}});
    const Bytes mode_a = body(519, {0x20, 0x06, 0x00, 0x01, 0x00});
    const Bytes mode_b_on = body(519, {0x20, 0x01, 0x00});
    const Bytes mode_b_off = body(519, {0x20, 0x00, 0x00});
    const FeatureCase cases[] = {
        {"identity request, nothing identified", Found::None, 6, kIdentityRequest, std::nullopt, false, false},
        {"identity request, K1", Found::K1, 6, kIdentityRequest, std::nullopt},
        {"identity request with byte 518 set", Found::F75, 6, with(kIdentityRequest, 518, 1), kNotAllowed},
        {"configuration request, F75", Found::F75, 6, kConfigRequest, std::nullopt},
        {"configuration request, F75 not verified", Found::F75, 6, kConfigRequest, std::nullopt, false, false},
        {"configuration request, K1", Found::K1, 6, kConfigRequest, kNotAllowed},
        {"configuration request, nothing identified", Found::None, 6, kConfigRequest, kNotAllowed, false, false},
        {"F75 frame before its configuration answer", Found::F75, 6, frame_report(), kNotAllowed},
        {"F75 frame", Found::F75Configured, 6, frame_report(), std::nullopt, true},
        {"F75 frame with byte 373 set", Found::F75Configured, 6, with(frame_report(), 373, 1), kNotAllowed},
        {"F75 frame not verified", Found::F75Configured, 6, frame_report(), kNotAllowed, false, false},
        {"K1 frame", Found::K1, 6, with(frame_report(), 384, 1), std::nullopt, true},
        {"K1 frame with byte 385 set", Found::K1, 6, with(frame_report(), 385, 1), kNotAllowed},
        {"K1 frame not verified", Found::K1, 6, frame_report(), kNotAllowed, false, false},
        {"frame, nothing identified", Found::None, 6, frame_report(), kNotAllowed, false, false},
        {"frame header byte 6 = 02", Found::K1, 6, with(frame_report(), 6, 2), kNotAllowed},
        {"other report 6", Found::F75Configured, 6, body(519, {0x85}), kNotAllowed},
        {"mode A off", Found::F75Configured, 57, mode_a, std::nullopt, true},
        {"mode A on", Found::F75Configured, 57, with(mode_a, 2, 1), std::nullopt, true},
        {"mode A g = 02", Found::F75Configured, 57, with(mode_a, 2, 2), kNotAllowed},
        {"mode A byte 5 set", Found::F75Configured, 57, with(mode_a, 5, 1), kNotAllowed},
        {"mode A before configuration", Found::F75, 57, mode_a, kNotAllowed},
        {"mode A on a K1", Found::K1, 57, mode_a, kNotAllowed},
        {"mode B on", Found::F75Configured, 60, mode_b_on, std::nullopt, true},
        {"mode B off", Found::F75Configured, 60, mode_b_off, std::nullopt, false},
        {"mode B a = 02", Found::F75Configured, 60, with(mode_b_on, 1, 2), kNotAllowed},
        {"mode B byte 2 set", Found::F75Configured, 60, with(mode_b_on, 2, 1), kNotAllowed},
        {"mode B on report 57", Found::F75Configured, 57, mode_b_on, kNotAllowed},
        {"mode A on report 60", Found::F75Configured, 60, mode_a, kNotAllowed},
        {"mode B not verified", Found::F75Configured, 60, mode_b_on, kNotAllowed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = k1f75_state(c.found, c.verified);
        // live_mode starts opposite to the expected result, so a write that changes it and one
        // that leaves it alone give different outcomes.
        state.live_mode = !c.live_after;  // so that a change shows
        const auto before = fields(state);
        const auto result = check_feature_write(state, collection, c.report_id, c.body);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, prefixed(c.report_id, c.body));
            // Only frames (first byte 0x08 on report 6) and the mode reports 57 and 60 change
            // live_mode. For example, "mode B off" starts with live_mode true and must clear it,
            // while an accepted identity request leaves it as it was.
            const bool changes_mode = c.report_id != 6 || c.body[0] == 0x08;
            EXPECT_EQ(state.live_mode, changes_mode ? c.live_after : !c.live_after);
        }
    }
}

TEST(K1F75FeatureRules, UndeclaredOrMislengthReportsAreInvalid) {
    // An F75 without report 60: mode report B cannot be sent, and nothing is released.
    const HidCollection collection = feature_collection({{6, 519}, {57, 519}});
    // Report 60 is not declared here, so writing it is invalid. Lengths of 518 and 520 on report
    // 6, declared at 519, are invalid too.
    auto state = k1f75_state(Found::F75Configured);
    state.live_mode = true;
    for (const auto& result : {check_feature_write(state, collection, 60, body(519, {0x20, 0x00, 0x00})),
                               check_feature_write(state, collection, 6, first_bytes(frame_report(), 518)),
                               check_feature_write(state, collection, 6, body(520, {0x82}))}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kInvalid);
    }
    // The release would need report 60, so with it undeclared nothing is released, even though
    // live_mode is set.
    EXPECT_TRUE(release_report(state, collection).empty());
}

TEST(K1F75FeatureRules, ShortDeclaredReportsAreRefused) {
    // Each declared length matches the write exactly, so none is invalid; each is refused because
    // it is too short to hold its command.
    const HidCollection collection = feature_collection({{6, 4}, {57, 4}, {60, 2}});
    auto state = k1f75_state(Found::F75Configured);
    for (const auto& [id, b] : std::initializer_list<std::pair<std::uint8_t, Bytes>>{
             {6, {0x82, 0x01, 0x00, 0x01}}, {6, {0x08, 0x00, 0x00, 0x01}}, {57, {0x20, 0x06, 0x00, 0x01}},
             {60, {0x20, 0x01}}}) {
        const auto result = check_feature_write(state, collection, id, b);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
    }
}

// Variant 0 comes with 0xCD at byte 12, any other variant with 0xB4. The cases below treat variant
// 0 as the F75's answer and variant 1 as the K1's.
Bytes identity_answer(std::uint8_t variant, std::size_t length = 519) {
    return body(length, {0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, variant,
                         static_cast<std::uint8_t>(variant == 0 ? 0xCD : 0xB4)});
}

Bytes config_answer(std::size_t length = 519) {
    Bytes b = body(length, {0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00});
    // The two mark bytes sit at offsets 133 and 134, so 135 bytes is the shortest answer that
    // holds them.
    b[133] = 0x5A;
    b[134] = 0xA5;
    return b;
}

TEST(K1F75FeatureRules, IdentityAnswersThatDisagreeWithdrawTrust) {
    struct Case {
        std::string name;
        Found found;
        Bytes read;
        bool cleared;
    };
    // An answer that disagrees with the identity found clears both verified and config_verified.
    // Answers that do not fit the expected form are ignored and change nothing: variant 1 with the
    // F75 mark, variant 2, byte 7 not 0x03, byte 10 set, or 18 bytes. After the id is removed, 17
    // bytes and 519 bytes are read as answers.
    const Case cases[] = {
        {"F75 reads a K1 answer", Found::F75Configured, prefixed(0x06, identity_answer(1)), true},
        {"F75 reads a K1 answer without the report id", Found::F75Configured, identity_answer(1), true},
        {"F75 reads a short K1 answer", Found::F75Configured, prefixed(0x06, identity_answer(1, 17)), true},
        {"F75 reads its own answer", Found::F75Configured, prefixed(0x06, identity_answer(0)), false},
        {"K1 reads its own answer", Found::K1, prefixed(0x06, identity_answer(1)), false},
        {"K1 reads an F75 answer", Found::K1, prefixed(0x06, identity_answer(0)), true},
        {"variant 1 with the F75 mark", Found::F75Configured, with(identity_answer(1), 12, 0xCD), false},
        {"variant 2", Found::F75Configured, with(identity_answer(1), 11, 2), false},
        {"byte 7 not 03", Found::F75Configured, with(identity_answer(1), 7, 2), false},
        {"byte 10 set", Found::F75Configured, with(identity_answer(1), 10, 1), false},
        {"length 18", Found::F75Configured, identity_answer(1, 18), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = k1f75_state(c.found);
        // An answer that agrees must leave config_verified as it was, so the value is recorded
        // before the read.
        const bool config_before = std::get<K1F75State>(state.family).config_verified;
        observe_feature_read(state, 6, c.read);
        EXPECT_EQ(state.verified, !c.cleared);
        EXPECT_EQ(std::get<K1F75State>(state.family).config_verified, c.cleared ? false : config_before);
    }

    // Nothing was identified at open: any identity answer keeps it untrusted.
    auto state = k1f75_state(Found::None);
    state.verified = true;
    std::get<K1F75State>(state.family).config_verified = true;
    observe_feature_read(state, 6, prefixed(0x06, identity_answer(0)));
    EXPECT_FALSE(state.verified);
    EXPECT_FALSE(std::get<K1F75State>(state.family).config_verified);

    // After a disagreeing answer every frame report is refused.
    const HidCollection collection = feature_collection({{6, 519}, {57, 519}, {60, 519}});
    state = k1f75_state(Found::F75Configured);
    observe_feature_read(state, 6, prefixed(0x06, identity_answer(1)));
    auto refused = check_feature_write(state, collection, 6, frame_report());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);
}

TEST(K1F75FeatureRules, ConfigurationAnswerUnlocksTheF75Frame) {
    struct Case {
        std::string name;
        Found found;
        Bytes read;
        bool config_verified;
    };
    // Of the lengths tried after one id, 135 and 519 bytes unlock the frame and 136 does not. The
    // answer counts only for a state identified as an F75.
    const Case cases[] = {
        {"with report id", Found::F75, prefixed(0x06, config_answer()), true},
        {"without report id", Found::F75, config_answer(), true},
        {"135 bytes", Found::F75, prefixed(0x06, config_answer(135)), true},
        {"136 bytes", Found::F75, prefixed(0x06, config_answer(136)), false},
        // The report id is skipped once: 06 06 84 ... is 136 bytes after it.
        {"report id twice, 137 bytes", Found::F75, prefixed(0x06, prefixed(0x06, config_answer(135))), false},
        {"report id twice, 521 bytes", Found::F75, prefixed(0x06, prefixed(0x06, config_answer())), false},
        {"without 5A A5", Found::F75, with(prefixed(0x06, config_answer()), 1 + 134, 0xA4), false},
        {"header byte 5 not 80", Found::F75, with(prefixed(0x06, config_answer()), 1 + 5, 0x7F), false},
        {"on a K1", Found::K1, prefixed(0x06, config_answer()), false},
        {"nothing identified", Found::None, prefixed(0x06, config_answer()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = k1f75_state(c.found);
        observe_feature_read(state, 6, c.read);
        EXPECT_EQ(std::get<K1F75State>(state.family).config_verified, c.config_verified);
    }

    const HidCollection collection = feature_collection({{6, 519}, {57, 519}, {60, 519}});
    auto state = k1f75_state(Found::F75);
    // The F75 frame is refused until the configuration answer is read; after it the same write
    // passes and sets live_mode.
    EXPECT_FALSE(check_feature_write(state, collection, 6, frame_report()));
    observe_feature_read(state, 6, prefixed(0x06, config_answer()));
    EXPECT_TRUE(check_feature_write(state, collection, 6, frame_report()));
    EXPECT_TRUE(state.live_mode);
}

TEST(K1F75FeatureRules, ShortReadsAreHarmless) {
    auto state = k1f75_state(Found::F75);
    // Reads too short to hold any header neither withdraw trust nor verify the configuration.
    for (const Bytes& read : {Bytes{}, Bytes{0x06}, Bytes{0x06, 0x82, 0x01}, Bytes{0x84, 0x00}}) {
        observe_feature_read(state, 6, read);
    }
    EXPECT_TRUE(state.verified);
    EXPECT_FALSE(std::get<K1F75State>(state.family).config_verified);
}

TEST(K1F75FeatureRules, ReleaseReport) {
    const HidCollection with_b = feature_collection({{6, 519}, {57, 519}, {60, 519}});
    auto f75 = k1f75_state(Found::F75Configured);
    f75.live_mode = true;
    const auto release = release_report(f75, with_b);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_TRUE(release[0].feature);
    // The released report is 0x3C, which is report id 60, followed by the mode B off body: the
    // same write that clears live_mode in the table above.
    EXPECT_EQ(release[0].bytes, body(520, {0x3C, 0x20}));

    auto k1 = k1f75_state(Found::K1);
    k1.live_mode = true;
    // A K1 has no mode reports, so it releases nothing.
    EXPECT_TRUE(release_report(k1, with_b).empty());
    // Report 60 declared at another length.
    EXPECT_TRUE(release_report(f75, feature_collection({{6, 519}, {60, 64}})).empty());
    // Bit totals are rounded down to whole bytes.
    HidCollection odd_bits = feature_collection({{6, 519}});
    // The added item puts the total a few bits past 519 bytes; report 60 still counts as 519 bytes
    // and the release is made.
    odd_bits.feature_reports.push_back({60, {HidReportItem{8, 519}, HidReportItem{1, 7}}});
    EXPECT_EQ(release_report(f75, odd_bits).size(), 1u);
}

// ---------------------------------------------------------------- every profile

TEST(FeatureRules, OnlyTheFeatureReportKeyboardsWriteFeatureReports) {
    const HidCollection collection = feature_collection({{0, 64}, {6, 519}});
    for (auto profile : {P::Win60He, P::NewStar, P::Mad60He, P::Hero68He, P::Win60Se}) {
        SCOPED_TRACE(static_cast<int>(profile));
        auto state = initial_protocol_state(profile, 0);
        // Report 0 is declared, so these profiles refuse it as not allowed. Undeclared report 7
        // gives InvalidReport even here, so the declaration check outranks the profile's refusal.
        auto result = check_feature_write(state, collection, 0, kProbe);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
        result = check_feature_write(state, collection, 7, kProbe);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kInvalid);
    }
}

TEST(FeatureRules, FeatureReads) {
    struct Case {
        DeviceProfile profile;
        std::uint8_t report_id;
        bool allowed;
    };
    // K1/F75 reads only report 6, while S75 Pro and Nova75 read only report 0; for the other
    // profiles every id tried is refused.
    const Case cases[] = {
        {P::K1F75, 6, true},   {P::K1F75, 0, false},   {P::K1F75, 57, false},  {P::S75Pro, 0, true},
        {P::S75Pro, 6, false}, {P::Nova75, 0, true},   {P::Nova75, 1, false},  {P::Win60He, 1, false},
        {P::NewStar, 6, false}, {P::Mad60He, 0, false}, {P::Hero68He, 9, false}, {P::Win60Se, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_feature_read(initial_protocol_state(c.profile, 0), c.report_id), c.allowed)
            << static_cast<int>(c.profile) << " " << static_cast<int>(c.report_id);
    }
}

TEST(FeatureRules, StopStream) {
    for (auto profile : {P::Win60He, P::NewStar, P::K1F75, P::S75Pro, P::Nova75, P::Mad60He, P::Hero68He,
                         P::Win60Se}) {
        SCOPED_TRACE(static_cast<int>(profile));
        // From a fresh state every profile accepts the stop and clears live_mode.
        auto state = initial_protocol_state(profile, 0);
        state.live_mode = true;
        EXPECT_TRUE(check_stop_stream(state));
        EXPECT_FALSE(state.live_mode);
    }
    // New Star: not while a frame is half sent or the stream is running.
    auto newstar = initial_protocol_state(P::NewStar, 0);
    newstar.live_mode = true;
    // Any nonzero frame_offset, or an active stream, makes the stop Busy, and live_mode is kept.
    newstar_state(newstar).frame_offset = 56;
    auto busy = check_stop_stream(newstar);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), HidError::Busy);
    newstar_state(newstar).frame_offset = 0;
    newstar_state(newstar).stream_active = true;
    busy = check_stop_stream(newstar);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), HidError::Busy);
    EXPECT_TRUE(newstar.live_mode);

    // Stages numbered 1 through 9, except LiveSent, refuse the stop and leave both the stage and
    // live_mode unchanged.
    for (std::uint8_t stage = 1; stage <= 9; ++stage) {
        if (static_cast<S75Stage>(stage) == S75Stage::LiveSent) continue;
        auto s75 = initial_protocol_state(P::Nova75, 0);
        s75_state(s75).stage = static_cast<S75Stage>(stage);
        s75.live_mode = true;
        const auto refused = check_stop_stream(s75);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kNotAllowed);
        EXPECT_TRUE(s75.live_mode);
        EXPECT_EQ(s75_state(s75).stage, static_cast<S75Stage>(stage));
    }
    // Waiting for LIVE (a frame given up after busy answers): the stop is taken and
    // the next frame starts from idle.
    for (auto profile : {P::S75Pro, P::Nova75}) {
        auto s75 = initial_protocol_state(profile, 0);
        s75_state(s75).stage = S75Stage::LiveSent;
        s75.live_mode = true;
        EXPECT_TRUE(check_stop_stream(s75));
        EXPECT_FALSE(s75.live_mode);
        EXPECT_EQ(s75_state(s75).stage, S75Stage::Idle);
    }
}

}  // namespace
}  // namespace corvessa
