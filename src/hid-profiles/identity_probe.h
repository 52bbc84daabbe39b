#pragma once

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"
#include "hid-profiles/k1f75_layout.h"
#include "hid-profiles/protocol_state.h"

namespace corvessa {

// The family's open-time probe: a K1/F75 interface is asked which keyboard it is
// before its session starts; other families succeed without a report sent.
HidStatus probe_protocol(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                         const MonotonicClock& clock);

}  // namespace corvessa
