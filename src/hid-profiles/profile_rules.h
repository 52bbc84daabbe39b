#pragma once

// One rule set per keyboard family; the public entry points in report_rules.h
// dispatch on the session's profile to these.

#include <cstdint>
#include <span>

#include "hid-profiles/protocol_state.h"
#include "hid-profiles/report_rules.h"
#include "hid-io/hid_error.h"

namespace corvessa::profile_rules {

using Bytes = std::span<const std::uint8_t>;

// Stages of the S75 Pro / Nova75 command and acknowledge machine.
enum S75Stage : std::uint8_t {
    kStageIdle = 0,
    kStageProbeSent = 1,
    kStageLedReads = 2,
    kStageReadsDone = 3,
    kStageEndAfterReads = 4,
    kStageLiveSent = 5,
    kStageRgb = 6,
    kStageRgbComplete = 7,
    kStageEndAfterFrame = 8,
    kStageEndBusy = 9,
};

// Output-report keyboards.
HidResult<Report> check_win60he_write(ProtocolState& state, std::uint8_t report_id, Bytes body);
Report win60he_release();

HidResult<Report> check_mad60he_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool live_at_start);
void observe_mad60he_answer(ProtocolState& state, Bytes body);

HidResult<Report> check_hero68he_write(ProtocolState& state, std::uint8_t report_id, Bytes body);
void observe_hero68he_answer(ProtocolState& state, Bytes body);

HidResult<Report> check_win60se_write(ProtocolState& state, std::uint8_t report_id, Bytes body);
void observe_win60se_answer(ProtocolState& state, Bytes body);

// Feature-report keyboards; the declared id and length are checked by the caller.
HidStatus check_k1f75_write(ProtocolState& state, std::uint8_t report_id, Bytes body);
void observe_k1f75_read(ProtocolState& state, Bytes bytes);
bool k1f75_has_release(const ProtocolState& state, const HidCollection& collection);
Report k1f75_release();

HidStatus check_s75_write(ProtocolState& state, Bytes body);
void observe_s75_read(ProtocolState& state, std::uint8_t report_id, Bytes bytes);
HidStatus check_nova75_block(const ProtocolState& state, Bytes block);
Report s75_release();

}  // namespace corvessa::profile_rules
