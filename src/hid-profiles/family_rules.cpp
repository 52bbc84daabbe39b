/*
 * Maps each DeviceProfile to its family's rule row, which is defined elsewhere. It also provides a
 * row for unclaimed interfaces in which every entry refuses, ignores or does nothing. The wrappers
 * below dispatch through that lookup, and required_reports checks a parsed descriptor against the
 * row's list of reports.
 */
#include "hid-profiles/family_rules.h"

#include "hid-profiles/identity_probe.h"

namespace corvessa {

// Each family's row, defined beside its rules.
extern const FamilyRules kWin60HeRules;
extern const FamilyRules kNewStarRules;
extern const FamilyRules kK1F75Rules;
extern const FamilyRules kS75ProRules;
extern const FamilyRules kNova75Rules;
extern const FamilyRules kMad60HeRules;
extern const FamilyRules kHero68HeRules;
extern const FamilyRules kWin60SeRules;

namespace {

using namespace family_defaults;

// The product id is ignored, and the state is default-constructed.
ProtocolState unsupported_state(std::uint16_t) { return {}; }

// An interface no family claims: nothing reaches it.
const FamilyRules kUnsupportedRules{
    .required_reports = {},
    .initial_state = unsupported_state,
    .probe = no_probe,
    .check_output = refuse_output,
    .observe_input = ignore_input,
    .awaits_answer = awaits_nothing,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = no_release,
};

}  // namespace

const FamilyRules& family_rules(DeviceProfile profile) {
    switch (profile) {
        case DeviceProfile::Win60He: return kWin60HeRules;
        case DeviceProfile::NewStar: return kNewStarRules;
        case DeviceProfile::K1F75: return kK1F75Rules;
        case DeviceProfile::S75Pro: return kS75ProRules;
        case DeviceProfile::Nova75: return kNova75Rules;
        case DeviceProfile::Mad60He: return kMad60HeRules;
        case DeviceProfile::Hero68He: return kHero68HeRules;
        case DeviceProfile::Win60Se: return kWin60SeRules;
        case DeviceProfile::Unsupported: return kUnsupportedRules;
    }
    return kUnsupportedRules;  // a value outside the enumeration
}

ProtocolState initial_protocol_state(DeviceProfile profile, std::uint16_t product_id) {
    return family_rules(profile).initial_state(product_id);
}

// Dispatches on the profile stored in the state, not on the interface info.
HidStatus probe_protocol(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                         const MonotonicClock& clock) {
    return family_rules(state.device_profile).probe(state, device, info, clock);
}

// Unsupported is refused before any lookup. For each row, a missing optional report is skipped,
// while a missing required report or any length differing from the declared one refuses the
// descriptor. An empty list succeeds.
HidStatus required_reports(DeviceProfile profile, const HidCollection& collection) {
    if (profile == DeviceProfile::Unsupported) return std::unexpected(HidError::DescriptorUnsupported);
    for (const auto& row : family_rules(profile).required_reports) {
        const auto length = report_length(collection, row.kind, row.report_id);
        if (!length) {
            if (row.optional) continue;
            return std::unexpected(HidError::DescriptorUnsupported);
        }
        if (*length != row.length) return std::unexpected(HidError::DescriptorUnsupported);
    }
    return {};
}

}  // namespace corvessa
