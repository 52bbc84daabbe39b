// MAD60 HE: 32-byte bodies; reads are answered on the input report and the
// lighting information must be saved before software lighting can be switched on.

#include <array>
#include <vector>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

constexpr std::size_t kAnswerLength = 32;
constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, 0, kAnswerLength, false}, {ReportKind::Input, 0, kAnswerLength, false}}};

ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::Mad60He, .family = Mad60HeState{}};
}
constexpr std::size_t kColourWriteEnd = 26;  // colour bytes run up to body byte 25

bool is_block_address(Bytes body) {
    // Row block below 5, column block 00 or 07, block size 07.
    return body.size() >= 5 && body[2] < 5 && (body[3] == 0x00 || body[3] == 0x07) && body[4] == 0x07;
}

bool is_protocol_read(Bytes body) { return is_prefix_then_zero(body, {0x01}); }
bool is_information_read(Bytes body) { return is_prefix_then_zero(body, {0x08, 0x41}); }
bool is_colour_read(Bytes body) {
    return starts_with(body, {0x08, 0x45}) && is_block_address(body) && zero_from(body, 5);
}

HidResult<Report> check_information_write(ProtocolState& state, std::uint8_t report_id, Bytes body) {
    const auto& saved_info = family_state<Mad60HeState>(state).saved_info;
    if (!saved_info || saved_info->empty()) return std::unexpected(HidError::CommandNotAllowed);
    std::vector<std::uint8_t> restore_form = *saved_info;
    restore_form[0] = 0x07;
    std::vector<std::uint8_t> live_form = restore_form;
    const bool has_live_form = live_form.size() > 8;
    if (has_live_form) {
        live_form[2] = 0x01;
        live_form[8] = 0xC8;
    }
    const bool is_restore = same_bytes(body, restore_form);
    const bool is_live = has_live_form && same_bytes(body, live_form);
    if (is_restore && is_live) {
        // The saved lighting already was software lighting: the same packet toggles.
        state.live_mode = !state.live_mode;
    } else if (is_restore) {
        state.live_mode = false;
    } else if (is_live) {
        state.live_mode = true;
    } else {
        return std::unexpected(HidError::CommandNotAllowed);
    }
    return prefix_report_id(report_id, body);
}

HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool live_at_start) {
    if (is_protocol_read(body) || is_colour_read(body) || is_information_read(body)) {
        family_state<Mad60HeState>(state).pending_request = std::vector<std::uint8_t>(body.begin(), body.end());
        return prefix_report_id(report_id, body);
    }
    if (!state.verified) return std::unexpected(HidError::CommandNotAllowed);
    if (starts_with(body, {0x07, 0x42})) {
        // Colour writes only continue software lighting; the information write starts it.
        if (body.size() < kColourWriteEnd || !is_block_address(body) || !zero_from(body, kColourWriteEnd) ||
            !live_at_start) {
            return std::unexpected(HidError::CommandNotAllowed);
        }
        state.live_mode = true;
        return prefix_report_id(report_id, body);
    }
    if (starts_with(body, {0x07, 0x41})) return check_information_write(state, report_id, body);
    return std::unexpected(HidError::CommandNotAllowed);
}

void observe(ProtocolState& state, Bytes body) {
    auto& mad60 = family_state<Mad60HeState>(state);
    if (body.size() != kAnswerLength || !mad60.pending_request) return;
    const Bytes request = *mad60.pending_request;
    if (request.empty()) return;
    std::size_t echoed = 5;
    if (request[0] == 0x01) {
        echoed = 1;
    } else if (request.size() > 1 && request[1] == 0x41) {
        echoed = 2;
    }
    if (request.size() < echoed || !same_bytes(body.first(echoed), request.first(echoed))) return;

    if (is_protocol_read(request)) {
        state.verified = body[1] == 0x00 && body[2] == 0x09;
    } else if (is_information_read(request) && state.verified && !state.live_mode) {
        // Only the keyboard's own lighting is worth restoring later.
        mad60.saved_info = std::vector<std::uint8_t>(body.begin(), body.end());
    }
    mad60.pending_request.reset();
}

}  // namespace

// The keyboard keeps its lighting on its own at the session's end.
extern const FamilyRules kMad60HeRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .awaits_answer = awaits_answer_to<Mad60HeState, &Mad60HeState::pending_request>,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = no_release,
};

}  // namespace corvessa
