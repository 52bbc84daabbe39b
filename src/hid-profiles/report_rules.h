#pragma once

// The report rules the session I/O thread applies: which reports may reach the
// keyboard, what its answers change, and what gives the keyboard its lighting back.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/protocol_state.h"
#include "hid-io/hid_error.h"

namespace corvessa {

using Report = std::vector<std::uint8_t>;  // report id byte first

// Output reports of the output-report keyboards (profiles 0, 5, 6, 7).
HidResult<Report> check_output_write(ProtocolState& state, std::uint8_t report_id,
                                     std::span<const std::uint8_t> body, bool live_at_start);
// Answers to a pending request (profiles 5, 6, 7).
void observe_input_report(ProtocolState& state, std::span<const std::uint8_t> body);

// Feature reports (every profile; only 2, 3 and 4 may send any).
HidResult<Report> check_feature_write(ProtocolState& state, const HidCollection& collection,
                                      std::uint8_t report_id, std::span<const std::uint8_t> body);
bool check_feature_read(const ProtocolState& state, std::uint8_t report_id);
// `bytes` as the device returned them, report id first.
void observe_feature_read(ProtocolState& state, std::uint8_t report_id, std::span<const std::uint8_t> bytes);
HidStatus check_nova_block(const ProtocolState& state, std::span<const std::uint8_t> block);
HidStatus check_stop_stream(ProtocolState& state);

// New Star packets (profile 1).
HidStatus check_newstar_packet(ProtocolState& state, std::span<const std::uint8_t> body);
void observe_newstar_reply(ProtocolState& state, std::span<const std::uint8_t> body);

struct ReleaseReport {
    bool feature = false;  // false: output report
    Report bytes;          // report id first
};

// What the end of a session sends while the keyboard is still in software lighting.
std::vector<ReleaseReport> release_report(const ProtocolState& state, const HidCollection& collection);

// Membership tests used by the HERO68 HE rules.
bool any_bad_restore_entry(std::span<const std::uint8_t> payload,
                           const std::map<std::uint8_t, std::array<std::uint8_t, 3>>& saved_colours);
bool any_bad_key_pair(std::span<const std::uint8_t> payload);

}  // namespace corvessa
