#include "hid-profiles/profile_rules.h"
#include "hid-profiles/report_rules.h"

namespace corvessa {

HidResult<Report> check_output_write(ProtocolState& state, std::uint8_t report_id,
                                     std::span<const std::uint8_t> body, bool live_at_start) {
    using namespace profile_rules;
    switch (state.device_profile) {
        case DeviceProfile::Win60He: return check_win60he_write(state, report_id, body);
        case DeviceProfile::Mad60He: return check_mad60he_write(state, report_id, body, live_at_start);
        case DeviceProfile::Hero68He: return check_hero68he_write(state, report_id, body);
        case DeviceProfile::Win60Se: return check_win60se_write(state, report_id, body);
        default: return std::unexpected(HidError::CommandNotAllowed);
    }
}

void observe_input_report(ProtocolState& state, std::span<const std::uint8_t> body) {
    using namespace profile_rules;
    if (!state.pending_request) return;
    switch (state.device_profile) {
        case DeviceProfile::Mad60He: observe_mad60he_answer(state, body); break;
        case DeviceProfile::Hero68He: observe_hero68he_answer(state, body); break;
        case DeviceProfile::Win60Se: observe_win60se_answer(state, body); break;
        default: break;
    }
}

// New Star rules are not built yet: every New Star packet is refused until they are.
HidStatus check_newstar_packet(ProtocolState&, std::span<const std::uint8_t>) {
    return std::unexpected(HidError::CommandNotAllowed);
}

// New Star rules are not built yet: its replies change nothing until they are.
void observe_newstar_reply(ProtocolState&, std::span<const std::uint8_t>) {}

}  // namespace corvessa
