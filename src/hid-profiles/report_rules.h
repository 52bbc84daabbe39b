#pragma once

// The report rules by the session's state: each entry point goes to the row of the
// family the state belongs to.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_error.h"
#include "hid-profiles/family_rules.h"
#include "hid-profiles/protocol_state.h"

namespace corvessa {

// Output reports (WIN60 HE, MAD60 HE, HERO68 HE, WIN60 SE and New Star send them).
HidResult<Report> check_output_write(ProtocolState& state, std::uint8_t report_id,
                                     std::span<const std::uint8_t> body, bool live_at_start);
// A body read on the input report.
void observe_input_report(ProtocolState& state, std::span<const std::uint8_t> body);

// Feature reports (only K1/F75, S75 Pro and Nova75 may send any).
HidResult<Report> check_feature_write(ProtocolState& state, const HidCollection& collection,
                                      std::uint8_t report_id, std::span<const std::uint8_t> body);
bool check_feature_read(const ProtocolState& state, std::uint8_t report_id);
// `bytes` as the device returned them, report id first.
void observe_feature_read(ProtocolState& state, std::uint8_t report_id, std::span<const std::uint8_t> bytes);
// A whole Nova75 frame of eight RGB packets, sent as one command.
HidStatus check_nova_block(const ProtocolState& state, std::span<const std::uint8_t> block);
HidStatus check_stop_stream(ProtocolState& state);

// New Star packets: 63 bytes, the body of report 6.
inline constexpr std::size_t kNewStarPacketLength = 63;
HidStatus check_newstar_packet(ProtocolState& state, std::span<const std::uint8_t> body);
void observe_newstar_reply(ProtocolState& state, std::span<const std::uint8_t> body);
// Whether the LED map read so far gives each of the 61 keys LEDs of its own.
bool verify_newstar_led_map(const NewStarState& state);
// A packet with its checksum; the payload goes from byte 7 and must fit (at most 56 bytes).
HidResult<std::vector<std::uint8_t>> build_newstar_packet(std::uint8_t command, std::uint16_t offset,
                                                          std::uint8_t length,
                                                          std::span<const std::uint8_t> payload);

// What the end of a session sends while the keyboard is still in software lighting.
std::vector<ReleaseReport> release_report(const ProtocolState& state, const HidCollection& collection);

// Membership tests used by the HERO68 HE rules.
bool any_bad_restore_entry(std::span<const std::uint8_t> payload,
                           const std::map<std::uint8_t, std::array<std::uint8_t, 3>>& saved_colours);
bool any_bad_key_pair(std::span<const std::uint8_t> payload);

}  // namespace corvessa
