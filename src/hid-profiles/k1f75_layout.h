#pragma once

// The K1/F75 command report's layout, for the open-time probe and for the rules
// that watch the same answers during a session.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"
#include "hid-profiles/protocol_state.h"

namespace corvessa::k1f75 {

inline constexpr std::uint8_t kCommandReport = 6;
inline constexpr std::uint8_t kModeReportA = 57;
inline constexpr std::uint8_t kModeReportB = 60;
inline constexpr std::size_t kReportLength = 519;

using Header = std::array<std::uint8_t, 7>;
inline constexpr Header kIdentityHeader{0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00};
inline constexpr Header kConfigurationHeader{0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00};

// The request on the command report: its header, then zero bytes (report id first).
std::vector<std::uint8_t> request(const Header& header);

// The bytes without a leading command report id.
std::span<const std::uint8_t> skip_report_id(std::span<const std::uint8_t> bytes);

// The keyboard an identity answer names (report id already removed); none when the
// bytes are no identity answer.
std::optional<K1F75Identity> identity_of(std::span<const std::uint8_t> answer);

}  // namespace corvessa::k1f75

namespace corvessa {

// Asks the interface which keyboard it is, before its session starts.
HidStatus probe_k1f75(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                      const MonotonicClock& clock);

// An F75 configuration answer (bytes as read, an optional report id 6 first).
bool is_f75_config_reply(std::span<const std::uint8_t> bytes);

}  // namespace corvessa
