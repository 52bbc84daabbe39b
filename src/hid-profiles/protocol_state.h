#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hid-profiles/device_profile.h"

namespace corvessa {

// The profile-1 (New Star) part of the protocol state.
struct NewStarState {
    std::vector<std::uint8_t> led_map;
    std::optional<std::vector<std::uint8_t>> pending_packet;
    std::vector<std::uint8_t> identity;
    std::uint32_t led_count = 0;
    std::uint32_t map_received = 0;
    std::uint32_t frame_offset = 0;
    std::uint32_t release_progress = 0;
    std::uint16_t product_id = 0;
    bool map_verified = false;
    bool stream_active = false;
    std::uint8_t identity_parts = 0;  // bit 0: first identity chunk, bit 1: second
};

// Per-session state of the report rules; owned by the session I/O thread.
struct ProtocolState {
    DeviceProfile device_profile = DeviceProfile::Unsupported;
    bool live_mode = false;
    bool verified = false;
    bool config_verified = false;
    bool live_retry_used = false;
    std::uint8_t identity_variant = 2;  // 0 F75, 1 K1, 2 not identified
    std::uint8_t s75_stage = 0;
    std::uint8_t session_byte = 0;
    std::uint64_t rgb_packets = 0;
    std::uint64_t led_reads_left = 0;
    std::optional<std::vector<std::uint8_t>> pending_request;
    std::optional<std::vector<std::uint8_t>> saved_info;
    std::map<std::uint8_t, std::array<std::uint8_t, 3>> saved_colours;
    NewStarState newstar;
};

// The state a session starts with: only the WIN60 HE family starts verified.
ProtocolState initial_protocol_state(DeviceProfile profile, std::uint16_t product_id);

}  // namespace corvessa
