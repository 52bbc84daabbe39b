// New Star: output report 6, 63-byte packets. Its packet rules are not built yet:
// every packet is refused and its replies change nothing until they are.

#include <array>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/report_rules.h"

namespace corvessa {
namespace {

using namespace family_defaults;

constexpr std::uint8_t kReportId = 6;
constexpr std::size_t kBodyLength = 63;

constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, kReportId, kBodyLength, false}, {ReportKind::Input, kReportId, kBodyLength, false}}};

ProtocolState initial_state(std::uint16_t product_id) {
    NewStarState newstar;
    newstar.product_id = product_id;
    return {.device_profile = DeviceProfile::NewStar, .family = std::move(newstar)};
}

// Software lighting lasts as long as the stream the packets keep going.
HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool) {
    if (auto checked = check_newstar_packet(state, body); !checked) return std::unexpected(checked.error());
    state.live_mode = family_state<NewStarState>(state).stream_active;
    return prefix_report_id(report_id, body);
}

void observe(ProtocolState& state, Bytes body) {
    observe_newstar_reply(state, body);
    state.live_mode = family_state<NewStarState>(state).stream_active;
}

// Stopping mid-frame would leave the keyboard with half a picture.
HidStatus check_stop(ProtocolState& state) {
    const auto& newstar = family_state<NewStarState>(state);
    if (newstar.frame_offset != 0 || newstar.stream_active) return std::unexpected(HidError::Busy);
    return {};
}

}  // namespace

HidStatus check_newstar_packet(ProtocolState&, std::span<const std::uint8_t>) {
    return std::unexpected(HidError::CommandNotAllowed);
}

void observe_newstar_reply(ProtocolState&, std::span<const std::uint8_t>) {}

extern const FamilyRules kNewStarRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = check_stop,
    .release = no_release,  // no release packets until the New Star rules are built
};

}  // namespace corvessa
