// WIN60 HE and WIN68 HE: output report 1, 63-byte bodies, no answers watched.

#include "hid-profiles/profile_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa::profile_rules {
namespace {

using namespace rule_bytes;

constexpr std::uint8_t kReportId = 1;
constexpr std::size_t kBodyLength = 63;

bool is_frame_packet(Bytes body) {
    if (!starts_with(body, {0x0F, 0x00, 0x00})) return false;
    const std::uint8_t index = body[3];
    if (index > 7) return false;
    // Seven packets of 54 colour bytes and a last one of 18.
    const std::size_t length = index == 7 ? 18 : 54;
    return body[4] == length && zero_from(body, 5 + length);
}

}  // namespace

HidResult<Report> check_win60he_write(ProtocolState& state, std::uint8_t report_id, Bytes body) {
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

Report win60he_release() {
    // The mode switch back to the keyboard's own lighting.
    Report report(1 + kBodyLength, 0x00);
    report[0] = kReportId;
    report[1] = 0x17;
    report[5] = 0x02;
    return report;
}

}  // namespace corvessa::profile_rules
