// WIN60 HE and WIN68 HE: output report 1, 63-byte bodies, no answers watched.

#include <array>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

constexpr std::uint8_t kReportId = 1;
constexpr std::size_t kBodyLength = 63;

constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, kReportId, kBodyLength, false}, {ReportKind::Input, kReportId, kBodyLength, false}}};

bool is_frame_packet(Bytes body) {
    if (!starts_with(body, {0x0F, 0x00, 0x00})) return false;
    const std::uint8_t index = body[3];
    if (index > 7) return false;
    // Seven packets of 54 colour bytes and a last one of 18.
    const std::size_t length = index == 7 ? 18 : 54;
    return body[4] == length && zero_from(body, 5 + length);
}

// The family has no identity answer to wait for: it starts verified.
ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::Win60He, .verified = true, .family = Win60HeState{}};
}

HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool) {
    if (report_id != kReportId || body.size() != kBodyLength) return std::unexpected(HidError::InvalidReport);
    const bool keep_alive = is_prefix_then_zero(body, {0x01});
    const bool lighting_read = is_prefix_then_zero(body, {0x07, 0x01});
    if (keep_alive || lighting_read || is_frame_packet(body)) return prefix_report_id(kReportId, body);
    if (starts_with(body, {0x17, 0x00, 0x00, 0x00, 0x02}) && body[5] <= 1 && body[6] == body[5] &&
        zero_from(body, 7)) {
        state.live_mode = body[5] == 1;
        return prefix_report_id(kReportId, body);
    }
    return std::unexpected(HidError::CommandNotAllowed);
}

std::vector<ReleaseReport> release(const ProtocolState&, const HidCollection&) {
    // The mode switch back to the keyboard's own lighting.
    Report report(1 + kBodyLength, 0x00);
    report[0] = kReportId;
    report[1] = 0x17;
    report[5] = 0x02;
    return {ReleaseReport{false, std::move(report)}};
}

}  // namespace

extern const FamilyRules kWin60HeRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = ignore_input,
    .awaits_answer = awaits_nothing,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = release,
};

}  // namespace corvessa
