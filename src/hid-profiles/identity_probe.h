#pragma once

#include <span>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/protocol_state.h"
#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"

namespace corvessa {

// Asks a K1/F75 interface which keyboard it is before its session starts; other
// profiles succeed without a report sent.
HidStatus probe_protocol(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                         const MonotonicClock& clock);

// An F75 configuration answer (bytes as read, an optional report id 6 first).
bool is_f75_config_reply(std::span<const std::uint8_t> bytes);

}  // namespace corvessa
