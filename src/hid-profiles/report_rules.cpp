/*
 * Public report-rule entry points: each looks up the FamilyRules row for the session's device
 * profile through family_rules and forwards to it. Feature writes are first checked against the
 * descriptor's declared length for that report id before the family sees them. A stop clears
 * live_mode only after the family's check_stop allows it.
 */
#include "hid-profiles/report_rules.h"

namespace corvessa {

HidResult<Report> check_output_write(ProtocolState& state, std::uint8_t report_id,
                                     std::span<const std::uint8_t> body, bool live_at_start) {
    return family_rules(state.device_profile).check_output(state, report_id, body, live_at_start);
}

void observe_input_report(ProtocolState& state, std::span<const std::uint8_t> body) {
    family_rules(state.device_profile).observe_input(state, body);
}

HidResult<Report> check_feature_write(ProtocolState& state, const HidCollection& collection,
                                      std::uint8_t report_id, std::span<const std::uint8_t> body) {
    const auto length = report_length(collection, ReportKind::Feature, report_id);
    // A report id with no declared feature length, or a body of any other size, is refused before
    // the family rules run.
    if (!length || *length != body.size()) return std::unexpected(HidError::InvalidReport);
    if (auto status = family_rules(state.device_profile).check_feature(state, report_id, body); !status) {
        return std::unexpected(status.error());
    }
    // The accepted report is the id followed by the unchanged body.
    return prefix_report_id(report_id, body);
}

bool check_feature_read(const ProtocolState& state, std::uint8_t report_id) {
    return family_rules(state.device_profile).feature_readable(report_id);
}

void observe_feature_read(ProtocolState& state, std::uint8_t report_id, std::span<const std::uint8_t> bytes) {
    family_rules(state.device_profile).observe_feature(state, report_id, bytes);
}

HidStatus check_stop_stream(ProtocolState& state) {
    // A refusal is returned as is and leaves live_mode untouched, so the release reports still
    // apply.
    if (auto allowed = family_rules(state.device_profile).check_stop(state); !allowed) return allowed;
    state.live_mode = false;
    return {};
}

// Reads the state without changing it; the family decides which reports, if any, end the session.
std::vector<ReleaseReport> release_report(const ProtocolState& state, const HidCollection& collection) {
    return family_rules(state.device_profile).release(state, collection);
}

}  // namespace corvessa
