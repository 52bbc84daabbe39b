/*
 * Holds the feature report, stop and release rules that switch directly on the state's profile.
 * Only K1F75 and the S75 Pro/Nova 75 pair write or read feature reports, and their checks and
 * observations are delegated to profile_rules. Stopping and releasing are also decided per profile
 * here.
 */
#include "hid-profiles/profile_rules.h"
#include "hid-profiles/report_rules.h"

namespace corvessa {

// The body must match the descriptor's declared feature length exactly, checked before any family
// rule, so a wrong size gives InvalidReport. Profiles without feature rules get CommandNotAllowed.
// An accepted body is returned with the report id prefixed.
HidResult<Report> check_feature_write(ProtocolState& state, const HidCollection& collection,
                                      std::uint8_t report_id, std::span<const std::uint8_t> body) {
    using namespace profile_rules;
    const auto length = report_length(collection, ReportKind::Feature, report_id);
    if (!length || *length != body.size()) return std::unexpected(HidError::InvalidReport);
    HidStatus status = std::unexpected(HidError::CommandNotAllowed);
    switch (state.device_profile) {
        case DeviceProfile::K1F75: status = check_k1f75_write(state, report_id, body); break;
        case DeviceProfile::S75Pro:
        case DeviceProfile::Nova75: status = check_s75_write(state, body); break;
        default: break;
    }
    if (!status) return std::unexpected(status.error());
    return prefix_report_id(report_id, body);
}

// Only report 6 may be read on K1F75 and only report 0 on S75 Pro/Nova 75.
bool check_feature_read(const ProtocolState& state, std::uint8_t report_id) {
    switch (state.device_profile) {
        case DeviceProfile::K1F75: return report_id == 6;
        case DeviceProfile::S75Pro:
        case DeviceProfile::Nova75: return report_id == 0;
        default: return false;
    }
}

void observe_feature_read(ProtocolState& state, std::uint8_t report_id, std::span<const std::uint8_t> bytes) {
    using namespace profile_rules;
    switch (state.device_profile) {
        case DeviceProfile::K1F75: observe_k1f75_read(state, bytes); break;
        case DeviceProfile::S75Pro:
        case DeviceProfile::Nova75: observe_s75_read(state, report_id, bytes); break;
        default: break;
    }
}

HidStatus check_nova_block(const ProtocolState& state, std::span<const std::uint8_t> block) {
    return profile_rules::check_nova75_block(state, block);
}

// A refusal returns before live_mode is touched, so it leaves the state unchanged. NewStar is Busy
// mid-frame or while its stream is active, and every other profile may stop at any time.
HidStatus check_stop_stream(ProtocolState& state) {
    switch (state.device_profile) {
        case DeviceProfile::NewStar:
            // Stopping mid-frame would leave the keyboard with half a picture.
            if (state.newstar.frame_offset != 0 || state.newstar.stream_active) {
                return std::unexpected(HidError::Busy);
            }
            break;
        case DeviceProfile::S75Pro:
        case DeviceProfile::Nova75:
            // Only between handshakes and frames; a frame under way must finish with END.
            if (state.s75_stage != profile_rules::kStageIdle) return std::unexpected(HidError::CommandNotAllowed);
            break;
        default: break;
    }
    state.live_mode = false;
    return {};
}

// Every returned report keeps the default zero wait. Win60He always gets one output report, and
// K1F75 gets a feature report only when k1f75_has_release allows it for this collection.
std::vector<ReleaseReport> release_report(const ProtocolState& state, const HidCollection& collection) {
    using namespace profile_rules;
    switch (state.device_profile) {
        case DeviceProfile::Win60He: return {ReleaseReport{false, win60he_release()}};
        case DeviceProfile::K1F75:
            if (k1f75_has_release(state, collection)) return {ReleaseReport{true, k1f75_release()}};
            return {};
        case DeviceProfile::S75Pro:
        case DeviceProfile::Nova75:
            // END is only understood right after a complete frame.
            if (state.s75_stage == kStageRgbComplete) return {ReleaseReport{true, s75_release()}};
            return {};
        case DeviceProfile::NewStar:
            return {};  // New Star rules are not built yet: no release packets until they are.
        default: return {};  // MAD60 HE, HERO68 HE and WIN60 SE keep their lighting on their own.
    }
}

}  // namespace corvessa
