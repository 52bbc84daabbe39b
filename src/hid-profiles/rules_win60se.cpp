// WIN60 SE: 64-byte bodies led by a session byte. The frame packet must carry the
// session byte of the accepted identity answer and needs the lighting answer first.

#include <array>
#include <vector>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

constexpr std::size_t kAnswerLength = 64;
constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, 0, kAnswerLength, false}, {ReportKind::Input, 0, kAnswerLength, false}}};

ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::Win60Se, .family = Win60SeState{}};
}
constexpr std::size_t kFrameMinLength = 32;  // the last frame packet is checked up to byte 31
constexpr std::size_t kLastFrameColourEnd = 31;

bool is_selector(Bytes body, std::uint8_t high, std::uint8_t low) {
    return body.size() >= 3 && body[1] == high && body[2] == low;
}

bool is_read_request(Bytes body) {
    if (is_selector(body, 0x01, 0x01) || is_selector(body, 0x05, 0x01) || is_selector(body, 0x06, 0x02)) {
        return zero_from(body, 3);
    }
    if (is_selector(body, 0x05, 0x02)) {  // row map read of row k
        return body.size() >= 5 && body[3] == 0x00 && body[4] <= 7 && zero_from(body, 5);
    }
    return false;
}

bool is_frame_packet(const ProtocolState& state, Bytes body) {
    if (body.size() < kFrameMinLength || body[0] != family_state<Win60SeState>(state).session_byte) return false;
    if (!starts_with(body.subspan(1), {0x06, 0x06, 0x00, 0x01, 0x04})) return false;
    const std::uint8_t part = body[6];
    if (part < 1 || part > 4) return false;
    return part != 4 || zero_from(body, kLastFrameColourEnd);
}

HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool) {
    auto& se = family_state<Win60SeState>(state);
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    if (body.size() < 3 || body[0] == 0x00 || body[0] == 0xFF) return refused;
    if (is_read_request(body)) {
        se.pending_request = std::vector<std::uint8_t>(body.begin(), body.end());
        return prefix_report_id(report_id, body);
    }
    if (is_frame_packet(state, body) && state.verified && se.config_verified) {
        state.live_mode = true;
        return prefix_report_id(report_id, body);
    }
    return refused;
}

void observe(ProtocolState& state, Bytes body) {
    auto& se = family_state<Win60SeState>(state);
    if (!se.pending_request) return;
    const Bytes request = *se.pending_request;
    if (body.size() != kAnswerLength || request.size() < 3 || !same_bytes(body.first(3), request.first(3))) return;
    if (is_selector(request, 0x01, 0x01)) {
        state.verified = starts_with(body.subspan(3), {0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00}) &&
                         body[43] == 0x01;
        if (state.verified) se.session_byte = body[0];
    } else if (is_selector(request, 0x06, 0x02)) {
        // Lighting must be on with a visible brightness for frames to show.
        se.config_verified = state.verified && body[0] == se.session_byte && body[3] == 0x00 &&
                                body[4] == 0x00 && body[5] == 0x01 && body[7] <= 1 && body[8] >= 1 &&
                                body[8] <= 100 && body[9] <= 100;
    }
    se.pending_request.reset();
}

}  // namespace

// The keyboard goes back to its own lighting by itself: nothing is sent at the end.
extern const FamilyRules kWin60SeRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .awaits_answer = awaits_answer_to<Win60SeState, &Win60SeState::pending_request>,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = no_release,
};

}  // namespace corvessa
