#include "hid-profiles/protocol_state.h"

namespace corvessa {

ProtocolState initial_protocol_state(DeviceProfile profile, std::uint16_t product_id) {
    ProtocolState state;
    state.device_profile = profile;
    // The WIN60 HE family has no identity answer to wait for; every other profile
    // must earn `verified` from its keyboard.
    state.verified = profile == DeviceProfile::Win60He;
    state.newstar.product_id = product_id;
    return state;
}

}  // namespace corvessa
