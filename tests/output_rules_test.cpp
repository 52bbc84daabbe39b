/*
 * Checks the rules that stand between a host and each supported keyboard family.
 * check_output_write decides whether a write body may go out: it either returns the report with
 * its report id in front, or an error with the protocol state unchanged. observe_input_report
 * feeds the keyboard's answers back into the same ProtocolState, setting `verified`, clearing or
 * keeping the pending request, and saving lighting and colours. release_report turns what was
 * saved into the packets that give a keyboard its own lighting back at the end of a session. Each
 * family's fixture drives one state through write-then-answer sequences, in the order the keyboard
 * needs them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "hid-profiles/protocol_state.h"
#include "hid-profiles/report_rules.h"
#include "report_rules_support.h"

namespace corvessa {
namespace {

using namespace rules_testing;
using P = DeviceProfile;
constexpr auto kNotAllowed = HidError::CommandNotAllowed;
constexpr auto kInvalid = HidError::InvalidReport;

// A case of a write table: the body, the error expected (none: accepted) and,
// when accepted, `live_mode` afterwards.
struct WriteCase {
    std::string name;
    Bytes body;
    std::optional<HidError> error;
    bool live_after = false;
};

// Each family's state must match one built by hand, with only `family` replaced. NewStar keeps the
// product id it was given, and S75Pro and Nova75 share one state type.
TEST(OutputRules, InitialStateOnlyWin60HeStartsVerified) {
    for (auto profile : {P::Win60He, P::NewStar, P::K1F75, P::S75Pro, P::Nova75, P::Mad60He, P::Hero68He, P::Win60Se}) {
        const auto state = initial_protocol_state(profile, 0x32BD);
        SCOPED_TRACE(static_cast<int>(profile));
        EXPECT_EQ(state.device_profile, profile);
        EXPECT_EQ(state.verified, profile == P::Win60He);
        EXPECT_FALSE(state.live_mode);
        // Nothing of the family's own is known before its keyboard answers.
        auto expected = state;
        switch (profile) {
            case P::Win60He: expected.family = Win60HeState{}; break;
            case P::NewStar: {
                NewStarState newstar;
                newstar.product_id = 0x32BD;
                expected.family = newstar;
                break;
            }
            case P::K1F75: expected.family = K1F75State{}; break;
            case P::S75Pro:
            case P::Nova75: expected.family = S75State{}; break;
            case P::Mad60He: expected.family = Mad60HeState{}; break;
            case P::Hero68He: expected.family = Hero68HeState{}; break;
            case P::Win60Se: expected.family = Win60SeState{}; break;
            case P::Unsupported: expected.family = std::monostate{}; break;
        }
        EXPECT_TRUE(state == expected);
    }
}

// ---------------------------------------------------------------- WIN60 HE

Bytes win60_frame(std::uint8_t index, std::uint8_t length) {
    // A 63-byte body with the 0F header, the index at byte 3 and the length at byte 4, then
    // `length` bytes of A5 from byte 5. The `i < b.size()` bound keeps a long length inside the
    // body.
    Bytes b = body(63, {0x0F, 0x00, 0x00, index, length});
    for (std::size_t i = 5; i < 5u + length && i < b.size(); ++i) b[i] = 0xA5;
    return b;
}

TEST(Win60HeOutputRules, AcceptsOnlyTheFourPacketForms) {
    // The mode switch differs between on and off only in bytes 5 and 6: 01 01 turns live mode on
    // and 00 00 turns it off.
    const Bytes mode_on = body(63, {0x17, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01});
    const Bytes mode_off = body(63, {0x17, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00});
    const WriteCase cases[] = {
        {"keep-alive", body(63, {0x01}), std::nullopt, true},
        {"keep-alive with a trailing byte", with(body(63, {0x01}), 62, 1), kNotAllowed},
        {"lighting read", body(63, {0x07, 0x01}), std::nullopt, true},
        {"lighting read 07 02", body(63, {0x07, 0x02}), kNotAllowed},
        {"frame packet 0", win60_frame(0, 54), std::nullopt, true},
        {"frame packet 6", win60_frame(6, 54), std::nullopt, true},
        {"frame packet 7 of 18", win60_frame(7, 18), std::nullopt, true},
        {"frame packet 7 of 54", win60_frame(7, 54), kNotAllowed},
        {"frame packet 7 with byte 23 set", with(win60_frame(7, 18), 23, 1), kNotAllowed},
        {"frame packet 0 with byte 59 set", with(win60_frame(0, 54), 59, 1), kNotAllowed},
        {"frame packet 3 of 18", win60_frame(3, 18), kNotAllowed},
        {"frame packet 8", win60_frame(8, 54), kNotAllowed},
        {"frame packet with byte 2 set", with(win60_frame(0, 54), 2, 1), kNotAllowed},
        {"mode switch on", mode_on, std::nullopt, true},
        {"mode switch off", mode_off, std::nullopt, false},
        {"mode switch 01 00", with(mode_on, 6, 0), kNotAllowed},
        {"mode switch 02 02", with(with(mode_on, 5, 2), 6, 2), kNotAllowed},
        {"mode switch byte 4 = 03", with(mode_on, 4, 3), kNotAllowed},
        {"mode switch with byte 7 set", with(mode_on, 7, 1), kNotAllowed},
        {"unknown command", body(63, {0x42}), kNotAllowed},
        {"all zero", body(63), kNotAllowed},
        {"62-byte body", body(62, {0x01}), kInvalid},
        {"64-byte body", body(64, {0x01}), kInvalid},
        {"empty body", Bytes{}, kInvalid},
    };
    // Each case starts live, so "mode switch off" shows up as `live_mode` turning false while the
    // others keep it true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = initial_protocol_state(P::Win60He, 0);
        state.live_mode = true;
        const auto before = fields(state);
        // The last argument is the live flag as the caller passes it at the start of the command.
        const auto result = check_output_write(state, 1, c.body, true);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
        } else {
            ASSERT_TRUE(result);
            // An accepted body comes back with report id 1 in front, 64 bytes in all; wrong body
            // lengths are kInvalid, not kNotAllowed.
            EXPECT_EQ(*result, prefixed(0x01, c.body));
            EXPECT_EQ(result->size(), 64u);
            EXPECT_EQ(state.live_mode, c.live_after);
        }
    }
}

TEST(Win60HeOutputRules, OtherReportIdIsInvalid) {
    auto state = initial_protocol_state(P::Win60He, 0);
    // Only report id 1 is taken; 0, 2 and 9 are kInvalid.
    for (std::uint8_t id : {0, 2, 9}) {
        const auto result = check_output_write(state, id, body(63, {0x01}), false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kInvalid);
    }
}

TEST(Win60HeOutputRules, ModeSwitchOnSetsLiveMode) {
    auto state = initial_protocol_state(P::Win60He, 0);
    // The live flag passed is false, yet the switch itself sets `live_mode`.
    ASSERT_TRUE(check_output_write(state, 1, body(63, {0x17, 0, 0, 0, 0x02, 0x01, 0x01}), false));
    EXPECT_TRUE(state.live_mode);
}

// ---------------------------------------------------------------- MAD60 HE

class Mad60HeOutputRules : public ::testing::Test {
protected:
    ProtocolState state = initial_protocol_state(P::Mad60He, 0);

    // Report id 0, with the live flag taken from the state as it stands before the write.
    HidResult<Report> write(const Bytes& b) { return check_output_write(state, 0, b, state.live_mode); }
    void answer(const Bytes& b) { observe_input_report(state, b); }

    void verify() {
        // A protocol read answered with 00 09 at bytes 1 and 2 is what sets `verified`.
        ASSERT_TRUE(write(body(32, {0x01})));
        answer(body(32, {0x01, 0x00, 0x09}));
        ASSERT_TRUE(state.verified);
    }
    // The answer carries `info_tail` from byte 2. It is saved only while verified and not live.
    void save_info(const Bytes& info_tail) {
        ASSERT_TRUE(write(body(32, {0x08, 0x41})));
        Bytes reply = body(32, {0x08, 0x41});
        std::copy(info_tail.begin(), info_tail.end(), reply.begin() + 2);
        answer(reply);
        ASSERT_TRUE(mad60_state(state).saved_info);
    }
    // Information with byte 2 = 00 and byte 8 = 64: the keyboard's own lighting.
    static Bytes own_info() { return {0x00, 0x03, 0x10, 0x20, 0x30, 0x40, 0x64, 0x11}; }
    // The information write: 07 41, then the saved information from byte 2.
    static Bytes restore_form(const Bytes& tail) {
        Bytes b = body(32, {0x07, 0x41});
        std::copy(tail.begin(), tail.end(), b.begin() + 2);
        return b;
    }
    // The software form changes body byte 2 to 01 and body byte 8 to C8, that is tail bytes 0 and
    // 6.
    static Bytes live_form(const Bytes& tail) { return with(with(restore_form(tail), 2, 0x01), 8, 0xC8); }
    // Rows 0 to 4 and columns 00 or 07 are taken. The 21 colour bytes fill bytes 5 to 25, and
    // bytes 26 to 31 must stay zero.
    static Bytes colour_write(std::uint8_t row = 0, std::uint8_t column = 0x07) {
        Bytes b = body(32, {0x07, 0x42, row, column, 0x07});
        for (std::size_t i = 5; i <= 25; ++i) b[i] = 0x80;
        return b;
    }
};

TEST_F(Mad60HeOutputRules, RequestsPassAtAnyTimeAndAreKeptAsPending) {
    const WriteCase cases[] = {
        {"protocol read", body(32, {0x01}), std::nullopt},
        {"protocol read with byte 31 set", with(body(32, {0x01}), 31, 1), kNotAllowed},
        {"colour read row 4 column 07", body(32, {0x08, 0x45, 0x04, 0x07, 0x07}), std::nullopt},
        {"colour read row 0 column 00", body(32, {0x08, 0x45, 0x00, 0x00, 0x07}), std::nullopt},
        {"colour read row 5", body(32, {0x08, 0x45, 0x05, 0x00, 0x07}), kNotAllowed},
        {"colour read column 01", body(32, {0x08, 0x45, 0x00, 0x01, 0x07}), kNotAllowed},
        {"colour read size 06", body(32, {0x08, 0x45, 0x00, 0x00, 0x06}), kNotAllowed},
        {"colour read with byte 5 set", body(32, {0x08, 0x45, 0x00, 0x00, 0x07, 0x01}), kNotAllowed},
        {"information read", body(32, {0x08, 0x41}), std::nullopt},
        {"information read with byte 2 set", body(32, {0x08, 0x41, 0x01}), kNotAllowed},
        {"colour write while not verified", colour_write(), kNotAllowed},
        {"unknown", body(32, {0x09}), kNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset pending request 0x99 shows a refusal leaving it alone, while an accepted
        // request replaces it with the body.
        state = initial_protocol_state(P::Mad60He, 0);
        mad60_state(state).pending_request = Bytes{0x99};
        const auto before = fields(state);
        const auto result = check_output_write(state, 0, c.body, false);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, prefixed(0x00, c.body));
            EXPECT_EQ(mad60_state(state).pending_request, c.body);
        }
    }
}

TEST_F(Mad60HeOutputRules, ProtocolAnswerDecidesVerified) {
    struct Case {
        Bytes answer;
        bool verified;
        bool still_pending;
    };
    const Case cases[] = {
        {body(32, {0x01, 0x00, 0x09}), true, false},
        {body(32, {0x01, 0x00, 0x08}), false, false},
        {body(32, {0x01, 0x01, 0x09}), false, false},
        {body(32, {0x02, 0x00, 0x09}), false, true},  // byte 0 must echo the request
        {body(31, {0x01, 0x00, 0x09}), false, true},  // not a 32-byte answer
    };
    for (const auto& c : cases) {
        state = initial_protocol_state(P::Mad60He, 0);
        ASSERT_TRUE(write(body(32, {0x01})));
        answer(c.answer);
        EXPECT_EQ(state.verified, c.verified);
        EXPECT_EQ(mad60_state(state).pending_request.has_value(), c.still_pending);
    }
    // A later failing answer withdraws `verified`.
    verify();
    ASSERT_TRUE(write(body(32, {0x01})));
    answer(body(32, {0x01, 0x00, 0x08}));
    EXPECT_FALSE(state.verified);
}

TEST_F(Mad60HeOutputRules, AnswersMustEchoTheRequest) {
    // A colour read is matched on its first five bytes.
    const Bytes read = body(32, {0x08, 0x45, 0x02, 0x07, 0x07});
    ASSERT_TRUE(write(read));
    // Changing byte 4 breaks the five-byte echo, so the read stays pending. Byte 5 is colour data,
    // so changing it still matches.
    answer(with(read, 4, 0x06));
    EXPECT_EQ(mad60_state(state).pending_request, read);
    answer(with(read, 5, 0x33));
    EXPECT_FALSE(mad60_state(state).pending_request);

    // The information read is matched on two bytes only.
    verify();
    ASSERT_TRUE(write(body(32, {0x08, 0x41})));
    // 08 42 does not echo 08 41, so nothing is saved. The matching answer is then saved whole, all
    // 32 bytes.
    answer(body(32, {0x08, 0x42, 0x05}));
    EXPECT_TRUE(mad60_state(state).pending_request);
    EXPECT_FALSE(mad60_state(state).saved_info);
    answer(body(32, {0x08, 0x41, 0x05}));
    EXPECT_FALSE(mad60_state(state).pending_request);
    EXPECT_EQ(mad60_state(state).saved_info, body(32, {0x08, 0x41, 0x05}));
}

TEST_F(Mad60HeOutputRules, InformationIsSavedOnlyWhenVerifiedAndNotLive) {
    // Not verified yet: the answer ends the request but is not saved.
    ASSERT_TRUE(write(body(32, {0x08, 0x41})));
    answer(body(32, {0x08, 0x41, 0x05}));
    EXPECT_FALSE(mad60_state(state).saved_info);
    EXPECT_FALSE(mad60_state(state).pending_request);

    verify();
    state.live_mode = true;
    ASSERT_TRUE(write(body(32, {0x08, 0x41})));
    answer(body(32, {0x08, 0x41, 0x05}));
    EXPECT_FALSE(mad60_state(state).saved_info);
}

TEST_F(Mad60HeOutputRules, ColourWriteNeedsSoftwareLightingSwitchedOnFirst) {
    verify();
    save_info(own_info());
    // Verified, but software lighting is not on yet.
    auto refused = write(colour_write());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);

    ASSERT_TRUE(write(live_form(own_info())));
    EXPECT_TRUE(state.live_mode);
    const auto written = write(colour_write(4, 0x00));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, prefixed(0x00, colour_write(4, 0x00)));
    EXPECT_TRUE(state.live_mode);
    EXPECT_FALSE(mad60_state(state).pending_request);

    const WriteCase bad[] = {
        {"row 5", colour_write(5), kNotAllowed},
        {"column 01", colour_write(0, 0x01), kNotAllowed},
        {"byte 26 set", with(colour_write(), 26, 1), kNotAllowed},
        {"byte 31 set", with(colour_write(), 31, 1), kNotAllowed},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const auto result = write(c.body);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *c.error);
    }
    // The live flag at the start of the command decides, as the caller passes it.
    EXPECT_FALSE(check_output_write(state, 0, colour_write(), false));
}

TEST_F(Mad60HeOutputRules, InformationWriteForms) {
    verify();
    // No saved information: nothing to build the forms from.
    auto refused = write(restore_form(own_info()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNotAllowed);

    save_info(own_info());
    ASSERT_TRUE(write(live_form(own_info())));
    EXPECT_TRUE(state.live_mode);
    // Repeating a form keeps the mode it sets: live stays on and restore stays off.
    ASSERT_TRUE(write(live_form(own_info())));
    EXPECT_TRUE(state.live_mode);
    ASSERT_TRUE(write(restore_form(own_info())));
    EXPECT_FALSE(state.live_mode);
    ASSERT_TRUE(write(restore_form(own_info())));
    EXPECT_FALSE(state.live_mode);

    // Refused: the restore form with byte 31 set, the live form with C7 in place of C8, and a bare
    // 07 41 whose zero tail does not match the saved information.
    for (const auto& b : {with(restore_form(own_info()), 31, 1), with(live_form(own_info()), 8, 0xC7),
                          body(32, {0x07, 0x41})}) {
        const auto result = write(b);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
    }
}

TEST_F(Mad60HeOutputRules, InformationAlreadyInSoftwareFormToggles) {
    verify();
    Bytes tail = own_info();
    tail[0] = 0x01;  // body byte 2
    tail[6] = 0xC8;  // body byte 8
    save_info(tail);
    // When the saved information is already in the software form, the two forms are one body, so
    // each write flips `live_mode`: on, off, on.
    ASSERT_EQ(restore_form(tail), live_form(tail));
    for (bool expected : {true, false, true}) {
        ASSERT_TRUE(write(restore_form(tail)));
        EXPECT_EQ(state.live_mode, expected);
    }
}

TEST_F(Mad60HeOutputRules, ShortBodiesAreRefused) {
    // A device may declare further, shorter output reports.
    verify();
    save_info(own_info());
    state.live_mode = true;
    // Colour writes, colour reads and information writes shorter than their forms are refused. The
    // one-byte protocol read and the two-byte information read still pass.
    for (const Bytes& b : {Bytes{}, Bytes{0x07, 0x42, 0x00, 0x07, 0x07}, Bytes{0x08, 0x45, 0x00, 0x07},
                           Bytes{0x07, 0x42}, Bytes{0x07}, Bytes{0x07, 0x41, 0x00}}) {
        const auto result = write(b);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
    }
    EXPECT_TRUE(write(Bytes{0x01}));
    EXPECT_TRUE(write(Bytes{0x08, 0x41}));
}

// The colours a block's read answers with in these tests: distinct per block and byte.
Bytes block_colours(std::uint8_t row, std::uint8_t column) {
    Bytes colours(21);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Row 2, column 7 gives 0x40 + 21 = 0x55 for its first byte, then 0x56 and so on to 0x69.
        colours[i] = static_cast<std::uint8_t>(0x20 * row + 3 * column + i);
    }
    return colours;
}

// Read blocks use 08 45 and write blocks use 07 42, with the 21 colours at bytes 5 to 25.
Bytes block_packet(std::uint8_t command, std::uint8_t row, std::uint8_t column, const Bytes& colours) {
    Bytes b = body(32, {command, static_cast<std::uint8_t>(command == 0x08 ? 0x45 : 0x42), row, column, 0x07});
    std::copy(colours.begin(), colours.end(), b.begin() + 5);
    return b;
}

// The block order of the keyboard: (0,0), (0,7), (1,0) ... (4,7).
constexpr std::array<std::array<std::uint8_t, 2>, 10> kMad60Blocks{
    {{0, 0x00}, {0, 0x07}, {1, 0x00}, {1, 0x07}, {2, 0x00}, {2, 0x07}, {3, 0x00}, {3, 0x07}, {4, 0x00}, {4, 0x07}}};

TEST_F(Mad60HeOutputRules, ColourAnswersAreSavedPerBlockWhileVerifiedAndNotLive) {
    const auto read_block = [&](std::uint8_t row, std::uint8_t column, const Bytes& colours) {
        ASSERT_TRUE(write(body(32, {0x08, 0x45, row, column, 0x07})));
        answer(block_packet(0x08, row, column, colours));
        ASSERT_FALSE(mad60_state(state).pending_request);
    };
    // Answered before verification, the colours are not saved.
    read_block(2, 0x07, block_colours(2, 0x07));  // not verified yet
    EXPECT_EQ(mad60_state(state).saved_colours, Mad60HeState{}.saved_colours);

    verify();
    for (const auto& [row, column] : kMad60Blocks) read_block(row, column, block_colours(row, column));
    // `saved_colours` is indexed in kMad60Blocks order, so row 3, column 00 is entry 6.
    for (std::size_t i = 0; i < kMad60Blocks.size(); ++i) {
        const auto& saved = mad60_state(state).saved_colours[i];
        ASSERT_TRUE(saved) << i;
        EXPECT_EQ(Bytes(saved->begin(), saved->end()), block_colours(kMad60Blocks[i][0], kMad60Blocks[i][1])) << i;
    }

    // Another block's echo leaves the read pending and saves nothing.
    ASSERT_TRUE(write(body(32, {0x08, 0x45, 0x03, 0x00, 0x07})));
    // Requested column 00 but answered column 07: the request stays pending and entry 6 keeps its
    // colours.
    answer(block_packet(0x08, 0x03, 0x07, Bytes(21, 0xEE)));
    EXPECT_TRUE(mad60_state(state).pending_request);
    EXPECT_EQ(mad60_state(state).saved_colours[6]->front(), block_colours(3, 0x00).front());

    // A later read replaces a block's colours; in software lighting nothing is saved.
    read_block(3, 0x00, Bytes(21, 0x11));
    EXPECT_EQ(mad60_state(state).saved_colours[6]->back(), 0x11);
    // While live the answer still ends the request, but entry 6 keeps 0x11.
    state.live_mode = true;
    read_block(3, 0x00, Bytes(21, 0x22));
    EXPECT_EQ(mad60_state(state).saved_colours[6]->back(), 0x11);
}

// The end of a session in software lighting gives the keyboard back what was read before
// it began: the ten blocks' colours, then the information in its restore form, each 2 ms
// after the packet before. The rules themselves take every one of them, and the last one
// ends software lighting.
TEST_F(Mad60HeOutputRules, ReleaseWritesTheSavedColoursAndInformationBack) {
    const HidCollection collection;
    verify();
    save_info(own_info());
    for (const auto& [row, column] : kMad60Blocks) {
        ASSERT_TRUE(write(body(32, {0x08, 0x45, row, column, 0x07})));
        answer(block_packet(0x08, row, column, block_colours(row, column)));
    }
    ASSERT_TRUE(write(live_form(own_info())));
    ASSERT_TRUE(write(colour_write(1, 0x07)));

    // Ten block writes and then the information: eleven reports, each waiting 2 ms.
    const auto release = release_report(state, collection);
    ASSERT_EQ(release.size(), 11u);
    for (std::size_t i = 0; i < release.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(release[i].feature);
        EXPECT_EQ(release[i].wait_before, std::chrono::milliseconds(2));
        const Bytes expected = i < 10 ? block_packet(0x07, kMad60Blocks[i][0], kMad60Blocks[i][1],
                                                     block_colours(kMad60Blocks[i][0], kMad60Blocks[i][1]))
                                      : body(32, {0x07, 0x41, 0x00, 0x03, 0x10, 0x20, 0x30, 0x40, 0x64, 0x11});
        EXPECT_EQ(release[i].bytes, prefixed(0x00, expected));
        // Each release report is fed back through the rules without its report id. `live_mode`
        // stays on through the ten block writes and ends only with the information write.
        ASSERT_TRUE(write(Bytes(release[i].bytes.begin() + 1, release[i].bytes.end())));
        EXPECT_EQ(state.live_mode, i < 10);
    }
}

// Without every block's colours the information write alone ends software lighting; with
// nothing saved there is nothing to write.
TEST_F(Mad60HeOutputRules, ReleaseWithoutEveryBlockWritesTheInformationOnly) {
    const HidCollection collection;
    state.live_mode = true;
    // Live but never verified, with nothing saved: no release.
    EXPECT_TRUE(release_report(state, collection).empty());

    state.live_mode = false;
    verify();
    save_info(own_info());
    // Nine of the ten blocks only, so the block writes are left out.
    for (std::size_t i = 0; i < 9; ++i) {
        const auto [row, column] = kMad60Blocks[i];
        ASSERT_TRUE(write(body(32, {0x08, 0x45, row, column, 0x07})));
        answer(block_packet(0x08, row, column, block_colours(row, column)));
    }
    ASSERT_TRUE(write(live_form(own_info())));
    const auto release = release_report(state, collection);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0].bytes, prefixed(0x00, restore_form(own_info())));
    EXPECT_EQ(release[0].wait_before, std::chrono::milliseconds(2));
}

// ---------------------------------------------------------------- HERO68 HE

constexpr std::array<std::uint8_t, 68> kHeroIds{
    1,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 98, 28, 29, 30, 31, 32, 33,  34, 35,
    36, 37, 38, 39, 40, 41, 99, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 102, 55, 56,
    57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 74, 103, 67, 68, 69, 70, 71, 72, 73, 76, 75, 77,
};

// A key id is valid only if it is in kHeroIds.
bool is_hero_id(std::uint8_t id) { return std::find(kHeroIds.begin(), kHeroIds.end(), id) != kHeroIds.end(); }

// A HERO68 packet: command, sub-command, 00, count, index, payload length, payload,
// zeros, and the checksum that makes the 63 bytes sum to F6.
Bytes hero(std::uint8_t command, std::uint8_t sub, const Bytes& payload, std::uint8_t count = 1,
           std::uint8_t index = 0) {
    // The checksum at byte 62 makes bytes 0 to 62 sum to F6 modulo 256. `hero(0x01, 0x00, {})`
    // sums 1 + 1 = 2 before it, so byte 62 is F4; adding report id 9 makes F6 + 9 = FF.
    Bytes b = body(63, {command, sub, 0x00, count, index, static_cast<std::uint8_t>(payload.size())});
    std::copy(payload.begin(), payload.end(), b.begin() + 6);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 62; ++i) sum += b[i];
    b[62] = static_cast<std::uint8_t>((0xF6 - sum) & 0xFF);
    return b;
}

// Recomputes byte 62 after an edit, so the packet breaks only the rule under test.
Bytes with_checksum_fixed(Bytes b) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 62; ++i) sum += b[i];
    b[62] = static_cast<std::uint8_t>((0xF6 - sum) & 0xFF);
    return b;
}

// Key 15 gives 0F 10 F0.
std::array<std::uint8_t, 3> colour_of(std::uint8_t id) {
    return {id, static_cast<std::uint8_t>(id + 1), static_cast<std::uint8_t>(0xFF - id)};
}

class Hero68HeOutputRules : public ::testing::Test {
protected:
    ProtocolState state = initial_protocol_state(P::Hero68He, 0);
    const Bytes lighting = {0x05, 0x03, 0x00, 0x02, 0x04, 0x00, 0x01};

    // Report id 9, with the live flag taken from the state.
    HidResult<Report> write(const Bytes& b) { return check_output_write(state, 9, b, state.live_mode); }
    void answer(const Bytes& b) { observe_input_report(state, b); }
    // A refusal must be kNotAllowed and leave every field as it was before.
    void expect_refused(const Bytes& b) {
        const auto before = fields(state);
        const auto result = write(b);
        expect_refusal(result, kNotAllowed, state, before);
    }

    void identify() {
        ASSERT_TRUE(write(hero(0x82, 0x01, Bytes(6, 0x00))));
        // An identity answer with 11 at the first payload byte and 03 at the last is what
        // verifies.
        answer(hero(0x82, 0x01, {0x11, 0x00, 0x00, 0x00, 0x00, 0x03}));
        ASSERT_TRUE(state.verified);
    }
    void read_lighting() {
        ASSERT_TRUE(write(hero(0x84, 0x01, {})));
        answer(hero(0x84, 0x01, lighting));
        ASSERT_EQ(hero_state(state).saved_info, lighting);
    }
    // Two bytes per key, 00 then its id.
    static Bytes pairs(std::size_t first, std::size_t count) {
        Bytes p;
        for (std::size_t i = first; i < first + count; ++i) {
            p.push_back(0x00);
            p.push_back(kHeroIds[i]);
        }
        return p;
    }
    // Five bytes per key: 00, id and the key's colour_of colour.
    static Bytes entries(std::size_t first, std::size_t count) {
        Bytes e;
        for (std::size_t i = first; i < first + count; ++i) {
            const auto c = colour_of(kHeroIds[i]);
            for (std::uint8_t byte : {std::uint8_t{0x00}, kHeroIds[i], c[0], c[1], c[2]}) e.push_back(byte);
        }
        return e;
    }
    // One colour read of up to 11 keys, answered.
    void read_colours(std::size_t first, std::size_t count) {
        // Eleven keys make 22 request bytes and 55 answer bytes, within a packet's 56.
        ASSERT_TRUE(write(hero(0x86, 0x00, pairs(first, count))));
        answer(hero(0x86, 0x00, entries(first, count)));
        ASSERT_FALSE(hero_state(state).pending_request);
    }
    // The seven colour reads that cover all 68 keys.
    void read_all_colours(std::size_t reads = 7) {
        // Reads start at keys 0, 11 and so on up to 66; the last read takes min(11, 68 − 66) = 2
        // keys. Six reads cover 66 keys.
        for (std::size_t r = 0; r < reads; ++r) {
            const std::size_t first = 11 * r;
            read_colours(first, std::min<std::size_t>(11, kHeroIds.size() - first));
        }
    }
    void start_software_lighting() {
        identify();
        read_lighting();
        read_all_colours();
        // Entering software lighting needs identity, the lighting bytes and all 68 colours first.
        ASSERT_TRUE(write(hero(0x01, 0x80, {0x10})));
    }
};

TEST_F(Hero68HeOutputRules, PacketFrameIsCheckedBeforeTheCommand) {
    identify();
    ASSERT_TRUE(write(hero(0x01, 0x00, {})));
    // A checksum off by one is refused, whatever the command.
    for (const Bytes& good : {hero(0x82, 0x01, Bytes(6, 0x00)), hero(0x84, 0x01, {}), hero(0x01, 0x00, {}),
                              hero(0x86, 0x00, {0x00, 0x01})}) {
        ASSERT_TRUE(write(good));
        expect_refused(with(good, 62, static_cast<std::uint8_t>(good[62] + 1)));
        expect_refused(with(good, 62, static_cast<std::uint8_t>(good[62] - 1)));
    }
    // The payload length may be at most 56, the index must be below a non-zero count, and every
    // byte after the payload up to byte 61 must be zero.
    const WriteCase cases[] = {
        {"payload length 57", with_checksum_fixed(with(hero(0x01, 0x00, {}), 5, 57)), kNotAllowed},
        {"index equal to count", hero(0x01, 0x00, {}, 1, 1), kNotAllowed},
        {"count 0", hero(0x01, 0x00, {}, 0, 0), kNotAllowed},
        {"byte after the payload set", with_checksum_fixed(with(hero(0x01, 0x00, {}), 6, 1)), kNotAllowed},
        {"byte 61 set", with_checksum_fixed(with(hero(0x01, 0x00, {}), 61, 1)), kNotAllowed},
        {"unknown command", hero(0x01, 0x01, {}), kNotAllowed},
        {"index below count", hero(0x01, 0x00, {}, 3, 2), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            expect_refused(c.body);
        } else {
            EXPECT_TRUE(write(c.body));
        }
    }
    // Report id other than 9, or another length: refused, not "invalid".
    for (const auto& result : {check_output_write(state, 8, hero(0x01, 0x00, {}), false),
                               check_output_write(state, 9, Bytes(62, 0x00), false),
                               check_output_write(state, 9, Bytes{}, false)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
    }
}

TEST_F(Hero68HeOutputRules, ReadRequestsAreStoredAsPending) {
    // A colour read takes at most 11 pairs, each 00 followed by an id from the key table. An empty
    // read passes.
    const WriteCase cases[] = {
        {"identity read", hero(0x82, 0x01, Bytes(6, 0x00)), std::nullopt},
        {"identity read with payload byte set", hero(0x82, 0x01, {0, 0, 0, 1, 0, 0}), kNotAllowed},
        {"identity read of 5 bytes", hero(0x82, 0x01, Bytes(5, 0x00)), kNotAllowed},
        {"lighting read", hero(0x84, 0x01, {}), std::nullopt},
        {"lighting read with a payload", hero(0x84, 0x01, {0x00}), kNotAllowed},
        {"colour read of 11 keys", hero(0x86, 0x00, Hero68HeOutputRules::pairs(0, 11)), std::nullopt},
        {"colour read of no key", hero(0x86, 0x00, {}), std::nullopt},
        {"colour read of 12 keys", hero(0x86, 0x00, Hero68HeOutputRules::pairs(0, 12)), kNotAllowed},
        {"colour read of odd length", hero(0x86, 0x00, {0x00, 0x01, 0x00}), kNotAllowed},
        {"colour read with pair 01 xx", hero(0x86, 0x00, {0x01, 0x01}), kNotAllowed},
        {"colour read of key 2", hero(0x86, 0x00, {0x00, 0x02}), kNotAllowed},
        {"commit while not verified", hero(0x01, 0x00, {}), kNotAllowed},
        {"colour restore while not verified", hero(0x06, 0x00, {}), kNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts unverified, so commit and colour restore are refused before identity.
        state = initial_protocol_state(P::Hero68He, 0);
        if (c.error) {
            expect_refused(c.body);
        } else {
            const auto result = write(c.body);
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, prefixed(0x09, c.body));
            EXPECT_EQ(hero_state(state).pending_request, c.body);
        }
    }
}

TEST_F(Hero68HeOutputRules, SoftwareLightingWaitsForAllSixtyEightColours) {
    identify();
    const Bytes steps[] = {hero(0x01, 0x80, {0x10}), hero(0x04, 0x02, {0x13, 0x00}), hero(0x04, 0x04, {0x64, 0x04})};
    for (const auto& step : steps) expect_refused(step);

    read_lighting();
    for (const auto& step : steps) expect_refused(step);

    read_all_colours(6);  // 66 keys
    // `saved_colours` counts distinct keys: 66 after six reads.
    EXPECT_EQ(hero_state(state).saved_colours.size(), 66u);
    for (const auto& step : steps) expect_refused(step);

    read_colours(66, 2);
    ASSERT_EQ(hero_state(state).saved_colours.size(), 68u);
    for (const auto& step : steps) {
        // Each of the three steps enters software lighting on its own, so `live_mode` is cleared
        // before each one.
        state.live_mode = false;
        ASSERT_TRUE(write(step));
        EXPECT_TRUE(state.live_mode);
    }
    // The steps have fixed payloads.
    expect_refused(hero(0x01, 0x80, {0x11}));
    expect_refused(hero(0x04, 0x02, {0x13}));
    expect_refused(hero(0x04, 0x04, {0x64, 0x05}));
}

TEST_F(Hero68HeOutputRules, SoftwareLightingNeedsTheLightingBytesToo) {
    identify();
    read_all_colours();
    expect_refused(hero(0x01, 0x80, {0x10}));
    read_lighting();
    EXPECT_TRUE(write(hero(0x01, 0x80, {0x10})));
}

Bytes colour_packet(const Bytes& ids) {
    // Red, green and blue 10 20 30, the key count, then the ids. 52 ids fill the 56-byte payload.
    Bytes payload{0x10, 0x20, 0x30, static_cast<std::uint8_t>(ids.size())};
    payload.insert(payload.end(), ids.begin(), ids.end());
    return hero(0x08, 0x01, payload);
}

TEST_F(Hero68HeOutputRules, ColourPackets) {
    identify();
    // Not in software lighting yet.
    expect_refused(colour_packet({1, 15}));
    start_software_lighting();

    Bytes fifty_two(kHeroIds.begin(), kHeroIds.begin() + 52);
    const WriteCase cases[] = {
        {"one key", colour_packet({77}), std::nullopt, true},
        {"52 keys", colour_packet(fifty_two), std::nullopt, true},
        {"no key", colour_packet({}), kNotAllowed},
        {"key 2", colour_packet({1, 2}), kNotAllowed},
        {"key 0", colour_packet({0}), kNotAllowed},
        {"count 2 with three ids", hero(0x08, 0x01, {0x10, 0x20, 0x30, 0x02, 1, 15, 16}), kNotAllowed},
        {"count 3 with two ids", hero(0x08, 0x01, {0x10, 0x20, 0x30, 0x03, 1, 15}), kNotAllowed},
        {"count 53", hero(0x08, 0x01, [&] {
             Bytes p{0, 0, 0, 53};
             p.insert(p.end(), kHeroIds.begin(), kHeroIds.begin() + 52);
             return p;
         }()),
         kNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            expect_refused(c.body);
        } else {
            ASSERT_TRUE(write(c.body));
            EXPECT_TRUE(state.live_mode);
            EXPECT_FALSE(hero_state(state).pending_request);
        }
    }
}

// A frame's colour packets and a restore's entries are groups of `count` packets; the commit
// that shows them needs the last group whole, and its packets in order. A frame committed
// after one of its three packets would leave most keys out.
TEST_F(Hero68HeOutputRules, CommitNeedsTheWholeGroup) {
    start_software_lighting();
    // Bytes 3 and 4 of the header carry the group's count and this packet's index.
    const auto packet = [](std::uint8_t count, std::uint8_t index) {
        return hero(0x08, 0x01, {0x10, 0x20, 0x30, 0x01, kHeroIds[index]}, count, index);
    };
    const auto restore = [&](std::uint8_t count, std::uint8_t index) {
        return hero(0x06, 0x00, entries(index, 1), count, index);
    };
    const Bytes commit = hero(0x01, 0x00, {});
    struct Case {
        const char* name;
        std::vector<Bytes> group;  // all accepted
        std::optional<Bytes> refused;
        bool commits;
    };
    const Case cases[] = {
        {"one packet of one", {packet(1, 0)}, std::nullopt, true},
        {"three of three", {packet(3, 0), packet(3, 1), packet(3, 2)}, std::nullopt, true},
        {"one of three", {packet(3, 0)}, std::nullopt, false},
        {"two of three", {packet(3, 0), packet(3, 1)}, std::nullopt, false},
        {"packet 2 before packet 1", {packet(3, 0)}, packet(3, 2), false},
        {"the count changed inside the group", {packet(3, 0)}, packet(2, 1), false},
        {"a new group after an incomplete one, then whole", {packet(3, 0), packet(2, 0), packet(2, 1)}, std::nullopt,
         true},
        {"a restore of seven, whole", {restore(7, 0), restore(7, 1), restore(7, 2), restore(7, 3), restore(7, 4),
                                       restore(7, 5), restore(7, 6)},
         std::nullopt, true},
        {"a restore of seven, six sent", {restore(7, 0), restore(7, 1), restore(7, 2), restore(7, 3), restore(7, 4),
                                          restore(7, 5)},
         std::nullopt, false},
    };
    // Each case starts from the same live state with no group begun.
    const ProtocolState ready = state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = ready;
        for (const auto& body : c.group) ASSERT_TRUE(write(body));
        if (c.refused) expect_refused(*c.refused);
        if (c.commits) {
            EXPECT_TRUE(write(commit));
        } else {
            expect_refused(commit);
        }
    }
}

TEST_F(Hero68HeOutputRules, RestoresAndCommit) {
    identify();
    read_lighting();
    read_colours(0, 11);

    // Colour restore: entries [00, id, R, G, B] with the saved colour of that id.
    EXPECT_TRUE(write(hero(0x06, 0x00, entries(0, 11))));
    // An empty restore payload is taken.
    EXPECT_TRUE(write(hero(0x06, 0x00, {})));
    Bytes off_by_one = entries(3, 1);
    // Byte 4 of an entry is blue, so this entry no longer matches key 3's saved colour.
    off_by_one[4] += 1;
    expect_refused(hero(0x06, 0x00, off_by_one));
    // Only keys 0 to 10 were read, so key 11 has no saved colour.
    expect_refused(hero(0x06, 0x00, entries(11, 1)));  // no saved colour for that key
    expect_refused(hero(0x06, 0x00, with(entries(0, 1), 0, 0x01)));
    expect_refused(hero(0x06, 0x00, first_bytes(entries(0, 1), 4)));

    // Lighting restore: exactly the saved lighting bytes; it ends software lighting.
    state.live_mode = true;
    expect_refused(hero(0x04, 0x01, with(lighting, 6, 0x02)));
    expect_refused(hero(0x04, 0x01, first_bytes(lighting, 6)));
    ASSERT_TRUE(write(hero(0x04, 0x01, lighting)));
    EXPECT_FALSE(state.live_mode);

    // Commit passes in and out of software lighting.
    for (bool live : {false, true}) {
        // Commit leaves `live_mode` as it found it, whether on or off.
        state.live_mode = live;
        ASSERT_TRUE(write(hero(0x01, 0x00, {})));
        EXPECT_EQ(state.live_mode, live);
    }
    expect_refused(hero(0x01, 0x00, {0x00}));
}

TEST_F(Hero68HeOutputRules, LightingRestoreNeedsSavedLighting) {
    identify();
    // With no lighting saved, any lighting restore is refused, even one carrying the fixture's
    // bytes.
    expect_refused(hero(0x04, 0x01, {}));
    expect_refused(hero(0x04, 0x01, lighting));
}

TEST_F(Hero68HeOutputRules, IdentityAnswers) {
    struct Case {
        std::string name;
        Bytes answer;
        bool verified;
        bool still_pending;
    };
    const Bytes good = hero(0x82, 0x01, {0x11, 0x00, 0x00, 0x00, 0x00, 0x03});
    // A wrong model byte or a 7-byte payload ends the request without verifying. A broken
    // checksum, another index or sub-command, a length above 56 or a 62-byte body is not taken as
    // the answer, so the request stays pending.
    const Case cases[] = {
        {"accepted", good, true, false},
        {"wrong model byte", hero(0x82, 0x01, {0x11, 0x00, 0x00, 0x00, 0x00, 0x04}), false, false},
        {"length 7", hero(0x82, 0x01, {0x11, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}), false, false},
        {"checksum off", with(good, 62, static_cast<std::uint8_t>(good[62] + 1)), false, true},
        {"index differs", hero(0x82, 0x01, {0x11, 0x00, 0x00, 0x00, 0x00, 0x03}, 2, 1), false, true},
        {"sub-command differs", hero(0x82, 0x02, {0x11, 0x00, 0x00, 0x00, 0x00, 0x03}), false, true},
        {"byte 5 above 56", with_checksum_fixed(with(good, 5, 57)), false, true},
        {"62 bytes", first_bytes(good, 62), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = initial_protocol_state(P::Hero68He, 0);
        ASSERT_TRUE(write(hero(0x82, 0x01, Bytes(6, 0x00))));
        answer(c.answer);
        EXPECT_EQ(state.verified, c.verified);
        EXPECT_EQ(hero_state(state).pending_request.has_value(), c.still_pending);
    }
}

TEST_F(Hero68HeOutputRules, LightingAndColourAnswers) {
    // Before identity: the answers are consumed but nothing is saved.
    ASSERT_TRUE(write(hero(0x84, 0x01, {})));
    answer(hero(0x84, 0x01, lighting));
    EXPECT_FALSE(hero_state(state).saved_info);
    EXPECT_FALSE(hero_state(state).pending_request);

    identify();
    // Lighting answer with 8 bytes, or a first byte above 0x13: not saved.
    for (const Bytes& reply : {hero(0x84, 0x01, with(lighting, 0, 0x14)), hero(0x84, 0x01, Bytes(8, 0x01))}) {
        ASSERT_TRUE(write(hero(0x84, 0x01, {})));
        answer(reply);
        EXPECT_FALSE(hero_state(state).saved_info);
        EXPECT_FALSE(hero_state(state).pending_request);
    }
    ASSERT_TRUE(write(hero(0x84, 0x01, {})));
    answer(hero(0x84, 0x01, with(lighting, 0, 0x13)));
    EXPECT_EQ(hero_state(state).saved_info, with(lighting, 0, 0x13));

    // A colour answer whose third entry names another key: two stored, still pending.
    const Bytes request = hero(0x86, 0x00, pairs(0, 4));
    ASSERT_TRUE(write(request));
    Bytes reply = entries(0, 4);
    // Each entry is five bytes, so byte 11 is the third entry's id. It now names key 2 instead of
    // kHeroIds[2], and only the first two keys are kept.
    reply[11] = 0x02;
    answer(hero(0x86, 0x00, reply));
    EXPECT_EQ(hero_state(state).saved_colours.size(), 2u);
    EXPECT_EQ(hero_state(state).saved_colours.at(15), colour_of(15));
    EXPECT_EQ(hero_state(state).pending_request, request);

    // An answer of the wrong length stores nothing and ends the request.
    answer(hero(0x86, 0x00, entries(0, 3)));
    EXPECT_EQ(hero_state(state).saved_colours.size(), 2u);
    EXPECT_FALSE(hero_state(state).pending_request);

    // A later answer replaces a saved colour.
    ASSERT_TRUE(write(hero(0x86, 0x00, pairs(0, 1))));
    answer(hero(0x86, 0x00, {0x00, 0x01, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(hero_state(state).saved_colours.at(1), (std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xCC}));

    // In software lighting nothing is saved.
    state.live_mode = true;
    ASSERT_TRUE(write(hero(0x86, 0x00, pairs(10, 1))));
    answer(hero(0x86, 0x00, entries(10, 1)));
    EXPECT_FALSE(hero_state(state).saved_colours.contains(kHeroIds[10]));
    EXPECT_FALSE(hero_state(state).pending_request);
}

// The end of a session in software lighting gives the keyboard back what was read before it
// began, as seven colour restores of the saved colours (count 7, keys in key-list order), the
// saved lighting bytes and the commit, without waits. The rules take each of them in turn,
// also after a frame left half sent, and the lighting restore ends software lighting.
TEST_F(Hero68HeOutputRules, ReleaseRestoresColoursAndLightingAndCommits) {
    const HidCollection collection;
    start_software_lighting();
    // A frame group left at one packet of three; the release restores, with count 7, start a new
    // group and are still taken.
    ASSERT_TRUE(write(hero(0x08, 0x01, {0x10, 0x20, 0x30, 0x01, 1}, 3, 0)));  // one packet of three

    const auto release = release_report(state, collection);
    ASSERT_EQ(release.size(), 9u);
    for (std::size_t i = 0; i < release.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(release[i].feature);
        EXPECT_EQ(release[i].wait_before, std::chrono::milliseconds(0));
        // Restore i starts at key 11 × i, and the seventh takes the last 68 − 66 = 2 keys.
        const std::size_t first = 11 * i;
        const Bytes expected = i < 7   ? hero(0x06, 0x00, entries(first, std::min<std::size_t>(11, 68 - first)), 7,
                                              static_cast<std::uint8_t>(i))
                               : i == 7 ? hero(0x04, 0x01, lighting)
                                        : hero(0x01, 0x00, {});
        EXPECT_EQ(release[i].bytes, prefixed(0x09, expected));
        // Fed back without report id 9, each is accepted. `live_mode` ends with the lighting
        // restore at i = 7, and the commit keeps it off.
        ASSERT_TRUE(write(Bytes(release[i].bytes.begin() + 1, release[i].bytes.end())));
        EXPECT_EQ(state.live_mode, i < 7);
    }
    // The last restore carries the two last keys; the commit is the packet its checksum makes
    // sum to FF with the report id.
    EXPECT_EQ(release[6].bytes[6], 10);
    EXPECT_EQ(release[6].bytes[8], 75);
    EXPECT_EQ(release[6].bytes[13], 77);
    EXPECT_EQ(release[8].bytes, with(prefixed(0x09, body(63, {0x01, 0x00, 0x00, 0x01, 0x00, 0x00})), 63, 0xF4));
}

// Nothing is sent until the lighting bytes and all 68 colours are known: without them the
// keyboard could not have entered software lighting through the rules either.
TEST_F(Hero68HeOutputRules, ReleaseNeedsTheLightingAndEveryColour) {
    const HidCollection collection;
    identify();
    state.live_mode = true;
    // Verified and live but with nothing saved, no release is built.
    EXPECT_TRUE(release_report(state, collection).empty());
    state.live_mode = false;
    read_all_colours();
    state.live_mode = true;
    EXPECT_TRUE(release_report(state, collection).empty());  // no lighting bytes
    state = initial_protocol_state(P::Hero68He, 0);
    identify();
    read_lighting();
    read_all_colours(6);
    state.live_mode = true;
    EXPECT_TRUE(release_report(state, collection).empty());  // 66 colours
}

TEST(Hero68KeyRules, KeyPairsAgainstTheKeyTable) {
    EXPECT_FALSE(any_bad_key_pair({}));
    // Over all 256 ids, a single pair is bad exactly when its id is not in the key table.
    for (int id = 0; id < 256; ++id) {
        const std::array<std::uint8_t, 2> pair{0x00, static_cast<std::uint8_t>(id)};
        EXPECT_EQ(any_bad_key_pair(pair), !is_hero_id(static_cast<std::uint8_t>(id))) << id;
    }
    // A second pair beginning 01 is bad even though its id is valid, and an odd byte count leaves
    // half a pair.
    const std::array<std::uint8_t, 4> second_bad{0x00, 1, 0x01, 15};
    EXPECT_TRUE(any_bad_key_pair(second_bad));
    const std::array<std::uint8_t, 3> half_pair{0x00, 1, 0x00};
    EXPECT_TRUE(any_bad_key_pair(half_pair));
}

TEST(Hero68KeyRules, RestoreEntriesAgainstSavedColours) {
    const std::map<std::uint8_t, std::array<std::uint8_t, 3>> saved{{1, {10, 20, 30}}, {77, {0, 0, 0}}};
    EXPECT_FALSE(any_bad_restore_entry({}, saved));
    EXPECT_FALSE(any_bad_restore_entry({}, {}));
    struct Case {
        Bytes payload;
        bool bad;
    };
    // Entries must match a saved colour exactly and be five bytes each; a key with no saved colour
    // is bad even when all its colour bytes are zero.
    const Case cases[] = {
        {{0x00, 1, 10, 20, 30}, false},
        {{0x00, 1, 10, 20, 30, 0x00, 77, 0, 0, 0}, false},
        {{0x00, 1, 10, 20, 31}, true},
        {{0x00, 1, 11, 20, 30}, true},
        {{0x01, 1, 10, 20, 30}, true},
        {{0x00, 15, 0, 0, 0}, true},  // no saved colour
        {{0x00, 1, 10, 20, 30, 0x00, 77, 0, 1, 0}, true},
        {{0x00, 1, 10, 20}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(any_bad_restore_entry(c.payload, saved), c.bad);
}

// ---------------------------------------------------------------- WIN60 SE

constexpr std::uint8_t kSession = 0x5C;

Bytes se_identity_answer(std::uint8_t session) {
    // An identity answer that counts needs byte 7 to be 0x40 and byte 43 to be 01, as the later
    // tests show.
    Bytes b = body(64, {session, 0x01, 0x01, 0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00});
    b[43] = 0x01;
    return b;
}

// Lighting answer: bytes 3-4 00 00, lighting on, effect byte 7, brightness byte 8, speed byte 9.
Bytes se_lighting_answer(std::uint8_t session, std::uint8_t brightness = 50) {
    return body(64, {session, 0x06, 0x02, 0x00, 0x00, 0x01, 0x07, 0x01, brightness, 0x64});
}

// Parts 1 to 4 are taken. Parts 1 to 3 fill bytes 7 to 63, and part 4 stops at byte 30, after
// which the bytes must stay zero.
Bytes se_frame(std::uint8_t session, std::uint8_t part) {
    Bytes b = body(64, {session, 0x06, 0x06, 0x00, 0x01, 0x04, part});
    const std::size_t end = part == 4 ? 31 : 64;
    for (std::size_t i = 7; i < end; ++i) b[i] = 0xEE;
    return b;
}

class Win60SeOutputRules : public ::testing::Test {
protected:
    ProtocolState state = initial_protocol_state(P::Win60Se, 0);

    HidResult<Report> write(const Bytes& b) { return check_output_write(state, 0, b, state.live_mode); }
    void answer(const Bytes& b) { observe_input_report(state, b); }
    void identify(std::uint8_t session = kSession) {
        // The session byte of the identity read is the one later packets must carry.
        ASSERT_TRUE(write(body(64, {session, 0x01, 0x01})));
        answer(se_identity_answer(session));
        ASSERT_TRUE(state.verified);
    }
    void read_lighting(const Bytes& reply) {
        // The request uses the reply's own session byte, so the answer echoes it.
        ASSERT_TRUE(write(body(64, {reply[0], 0x06, 0x02})));
        answer(reply);
        ASSERT_FALSE(se_state(state).pending_request);
    }
};

TEST_F(Win60SeOutputRules, ReadRequests) {
    // The session byte may not be 00 or FF; FE and 01 pass. Row map reads take rows 0 to 7 with
    // byte 3 zero.
    const WriteCase cases[] = {
        {"identity read", body(64, {kSession, 0x01, 0x01}), std::nullopt},
        {"zone read", body(64, {0x01, 0x05, 0x01}), std::nullopt},
        {"row map read 0", body(64, {0xFE, 0x05, 0x02, 0x00, 0x00}), std::nullopt},
        {"row map read 7", body(64, {kSession, 0x05, 0x02, 0x00, 0x07}), std::nullopt},
        {"row map read 8", body(64, {kSession, 0x05, 0x02, 0x00, 0x08}), kNotAllowed},
        {"row map read with byte 3 set", body(64, {kSession, 0x05, 0x02, 0x01, 0x00}), kNotAllowed},
        {"lighting read", body(64, {kSession, 0x06, 0x02}), std::nullopt},
        {"identity read with byte 63 set", with(body(64, {kSession, 0x01, 0x01}), 63, 1), kNotAllowed},
        {"session byte 00", body(64, {0x00, 0x01, 0x01}), kNotAllowed},
        {"session byte FF", body(64, {0xFF, 0x01, 0x01}), kNotAllowed},
        {"selector 02 01", body(64, {kSession, 0x02, 0x01}), kNotAllowed},
        {"frame packet while not verified", se_frame(kSession, 1), kNotAllowed},
        {"two bytes", Bytes{kSession, 0x01}, kNotAllowed},
        {"empty", Bytes{}, kNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = initial_protocol_state(P::Win60Se, 0);
        const auto before = fields(state);
        const auto result = write(c.body);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, prefixed(0x00, c.body));
            EXPECT_EQ(se_state(state).pending_request, c.body);
        }
    }
}

TEST_F(Win60SeOutputRules, FramePacketsNeedIdentityAndLighting) {
    identify();
    // Identity saves the session byte, but frames stay refused until a lighting answer is taken.
    EXPECT_EQ(se_state(state).session_byte, kSession);
    EXPECT_FALSE(write(se_frame(kSession, 1)));

    // Brightness 0: lighting is off, frames would not show.
    read_lighting(se_lighting_answer(kSession, 0));
    EXPECT_FALSE(se_state(state).config_verified);
    EXPECT_FALSE(write(se_frame(kSession, 1)));

    read_lighting(se_lighting_answer(kSession));
    ASSERT_TRUE(se_state(state).config_verified);
    const WriteCase cases[] = {
        {"part 1", se_frame(kSession, 1), std::nullopt, true},
        {"part 3", se_frame(kSession, 3), std::nullopt, true},
        {"part 4", se_frame(kSession, 4), std::nullopt, true},
        {"part 4 with byte 30 set", with(se_frame(kSession, 4), 30, 1), std::nullopt, true},
        {"part 4 with byte 31 set", with(se_frame(kSession, 4), 31, 1), kNotAllowed},
        {"part 4 with byte 63 set", with(se_frame(kSession, 4), 63, 1), kNotAllowed},
        {"part 0", se_frame(kSession, 0), kNotAllowed},
        {"part 5", se_frame(kSession, 5), kNotAllowed},
        {"another session byte", se_frame(kSession + 1, 1), kNotAllowed},
        {"byte 5 not 04", with(se_frame(kSession, 1), 5, 0x03), kNotAllowed},
        {"31 bytes", first_bytes(se_frame(kSession, 1), 31), kNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts not live, so an accepted part shows up as `live_mode` turning on.
        state.live_mode = false;
        const auto before = fields(state);
        const auto result = write(c.body);
        if (c.error) {
            expect_refusal(result, *c.error, state, before);
        } else {
            ASSERT_TRUE(result);
            EXPECT_TRUE(state.live_mode);
            EXPECT_FALSE(se_state(state).pending_request);
        }
    }
}

TEST_F(Win60SeOutputRules, LightingAnswerFields) {
    struct Case {
        std::string name;
        Bytes answer;
        bool config_verified;
    };
    const Bytes good = se_lighting_answer(kSession);
    // Brightness must be 1 to 100 and speed at most 100. The effect byte 0 or 1 passes and 2 does
    // not. Lighting must be on, and bytes 3 and 4 zero.
    const Case cases[] = {
        {"accepted", good, true},
        {"brightness 1, effect 0, speed 0", with(with(with(good, 8, 1), 7, 0), 9, 0), true},
        {"brightness 100, speed 100", with(with(good, 8, 100), 9, 100), true},
        {"brightness 0", with(good, 8, 0), false},
        {"brightness 101", with(good, 8, 101), false},
        {"speed 101", with(good, 9, 101), false},
        {"effect byte 2", with(good, 7, 2), false},
        {"lighting off", with(good, 5, 0), false},
        {"byte 3 set", with(good, 3, 1), false},
        {"byte 4 set", with(good, 4, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = initial_protocol_state(P::Win60Se, 0);
        identify();
        read_lighting(c.answer);
        EXPECT_EQ(se_state(state).config_verified, c.config_verified);
    }
    // A lighting read under another session byte does not count, nor one before identity.
    state = initial_protocol_state(P::Win60Se, 0);
    identify();
    read_lighting(se_lighting_answer(kSession + 1));
    EXPECT_FALSE(se_state(state).config_verified);
    state = initial_protocol_state(P::Win60Se, 0);
    read_lighting(se_lighting_answer(kSession));
    EXPECT_FALSE(se_state(state).config_verified);
}

TEST_F(Win60SeOutputRules, IdentityAnswers) {
    // An answer that does not echo bytes 0-2 is ignored and the read stays pending.
    ASSERT_TRUE(write(body(64, {kSession, 0x01, 0x01})));
    // Another session byte or a 63-byte answer is not taken as the answer, so the read stays
    // pending.
    answer(se_identity_answer(kSession + 1));
    EXPECT_FALSE(state.verified);
    EXPECT_TRUE(se_state(state).pending_request);
    answer(first_bytes(se_identity_answer(kSession), 63));
    EXPECT_TRUE(se_state(state).pending_request);

    // Byte 43 zero ends the request without verifying and leaves the session byte at 0.
    answer(with(se_identity_answer(kSession), 43, 0x00));
    EXPECT_FALSE(state.verified);
    EXPECT_EQ(se_state(state).session_byte, 0);
    EXPECT_FALSE(se_state(state).pending_request);

    ASSERT_TRUE(write(body(64, {kSession, 0x01, 0x01})));
    answer(with(se_identity_answer(kSession), 7, 0x41));
    EXPECT_FALSE(state.verified);

    // A fresh identity under 0x21 replaces the session byte.
    identify(0x21);
    EXPECT_EQ(se_state(state).session_byte, 0x21);

    // Zone and row map answers only end their request.
    ASSERT_TRUE(write(body(64, {0x21, 0x05, 0x02, 0x00, 0x03})));
    // The answer ends the row map request and changes nothing else.
    answer(body(64, {0x21, 0x05, 0x02, 0x09}));
    EXPECT_FALSE(se_state(state).pending_request);
    EXPECT_TRUE(state.verified);
    EXPECT_EQ(se_state(state).session_byte, 0x21);
}

// ---------------------------------------------------------------- others

TEST(OutputRules, FeatureReportProfilesAreRefused) {
    for (auto profile : {P::K1F75, P::S75Pro, P::Nova75, P::Unsupported}) {
        auto state = initial_protocol_state(profile, 0);
        // These profiles refuse any output body through this check, as kNotAllowed.
        const auto result = check_output_write(state, 0, body(64, {0x04, 0xF5}), false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotAllowed);
    }
}

TEST(OutputRules, ReleaseReports) {
    const HidCollection collection;
    auto win60 = initial_protocol_state(P::Win60He, 0);
    win60.live_mode = true;
    const auto release = release_report(win60, collection);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_FALSE(release[0].feature);
    // The WIN60 HE release is the mode switch off with report id 1 in front.
    EXPECT_EQ(release[0].bytes, body(64, {0x01, 0x17, 0x00, 0x00, 0x00, 0x02, 0x00}));

    // The WIN60 SE takes its own lighting back once frames cease; the MAD60 HE and the HERO68 HE
    // get theirs written back only from what was read of it, here nothing.
    for (auto profile : {P::Mad60He, P::Hero68He, P::Win60Se}) {
        auto state = initial_protocol_state(profile, 0);
        state.live_mode = true;
        state.verified = true;
        EXPECT_TRUE(release_report(state, collection).empty());
    }
}

}  // namespace
}  // namespace corvessa
