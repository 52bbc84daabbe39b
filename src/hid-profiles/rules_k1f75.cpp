// GravaStar Mercury K1 and AULA F75 (one interface kind): 519-byte feature reports.
// Which keyboard it is was found at open; an answer that disagrees withdraws trust.

#include <optional>

#include "hid-profiles/identity_probe.h"
#include "hid-profiles/profile_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa::profile_rules {
namespace {

using namespace rule_bytes;

constexpr std::uint8_t kCommandReport = 6;
constexpr std::uint8_t kModeReportA = 57;
constexpr std::uint8_t kModeReportB = 60;
constexpr std::size_t kReportLength = 519;
constexpr std::uint8_t kF75 = 0;
constexpr std::size_t kF75FrameEnd = 373;
constexpr std::size_t kK1FrameEnd = 385;

constexpr std::initializer_list<std::uint8_t> kIdentityHeader{0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00};
constexpr std::initializer_list<std::uint8_t> kConfigurationHeader{0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00};
constexpr std::initializer_list<std::uint8_t> kFrameHeader{0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};

HidStatus check_command_report(ProtocolState& state, Bytes body) {
    if (is_prefix_then_zero(body, kIdentityHeader)) return {};
    if (state.identity_variant == kF75 && is_prefix_then_zero(body, kConfigurationHeader)) return {};
    if (starts_with(body, kFrameHeader) && state.verified) {
        bool allowed = false;
        if (state.identity_variant == kF75) {
            allowed = state.config_verified && zero_from(body, kF75FrameEnd);
        } else if (state.identity_variant % 2 == 1) {
            allowed = zero_from(body, kK1FrameEnd);
        }
        if (allowed) {
            state.live_mode = true;
            return {};
        }
    }
    return std::unexpected(HidError::CommandNotAllowed);
}

std::optional<std::uint8_t> identity_answer_variant(Bytes answer) {
    if (answer.size() != kReportLength && answer.size() != 17) return std::nullopt;
    if (!starts_with(answer, kIdentityHeader) || !starts_with(answer.subspan(7), {0x03, 0x00, 0x00, 0x00})) {
        return std::nullopt;
    }
    const std::uint8_t variant = answer[11];
    if (variant > 1 || answer[12] != (variant == 0 ? 0xCD : 0xB4)) return std::nullopt;
    return variant;
}

}  // namespace

HidStatus check_k1f75_write(ProtocolState& state, std::uint8_t report_id, Bytes body) {
    if (report_id == kCommandReport) return check_command_report(state, body);
    // The mode reports exist on the F75 only, and only after its configuration answer.
    if (!state.verified || state.identity_variant != kF75 || !state.config_verified) {
        return std::unexpected(HidError::CommandNotAllowed);
    }
    if (report_id == kModeReportA && starts_with(body, {0x20, 0x06}) && body.size() >= 5 && body[2] <= 1 &&
        body[3] == 0x01 && body[4] == 0x00 && zero_from(body, 5)) {
        state.live_mode = true;
        return {};
    }
    if (report_id == kModeReportB && starts_with(body, {0x20}) && body.size() >= 3 && body[1] <= 1 &&
        body[2] == 0x00 && zero_from(body, 3)) {
        state.live_mode = body[1] == 0x01;
        return {};
    }
    return std::unexpected(HidError::CommandNotAllowed);
}

void observe_k1f75_read(ProtocolState& state, Bytes bytes) {
    const Bytes answer = !bytes.empty() && bytes[0] == kCommandReport ? bytes.subspan(1) : bytes;
    if (const auto variant = identity_answer_variant(answer)) {
        if (state.identity_variant != *variant) {  // also when nothing was identified at open
            state.verified = false;
            state.config_verified = false;
        }
        return;
    }
    if (state.identity_variant == kF75 && is_f75_config_reply(answer)) state.config_verified = true;
}

bool k1f75_has_release(const ProtocolState& state, const HidCollection& collection) {
    return state.identity_variant == kF75 &&
           report_length(collection, ReportKind::Feature, kModeReportB) == kReportLength;
}

Report k1f75_release() {
    // Mode report B with software lighting off.
    Report report(1 + kReportLength, 0x00);
    report[0] = kModeReportB;
    report[1] = 0x20;
    return report;
}

}  // namespace corvessa::profile_rules
