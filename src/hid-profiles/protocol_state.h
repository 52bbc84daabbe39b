#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "hid-profiles/device_profile.h"

namespace corvessa {

// WIN60 HE and WIN68 HE keep nothing beyond the shared flags.
struct Win60HeState {
    bool operator==(const Win60HeState&) const = default;
};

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
    bool operator==(const NewStarState&) const = default;
};

// Which keyboard a K1/F75 interface said it is; the numbers are the identity answer's.
enum class K1F75Identity : std::uint8_t { F75 = 0, K1 = 1, Unknown = 2 };

struct K1F75State {
    K1F75Identity identity = K1F75Identity::Unknown;
    bool config_verified = false;  // the F75's configuration answer was read
    bool operator==(const K1F75State&) const = default;
};

// The S75 Pro / Nova75 command and acknowledge machine.
enum class S75Stage : std::uint8_t {
    Idle = 0,
    ProbeSent = 1,
    LedReads = 2,
    ReadsDone = 3,
    EndAfterReads = 4,
    LiveSent = 5,
    Rgb = 6,
    RgbComplete = 7,
    EndAfterFrame = 8,
    EndBusy = 9,
};

struct S75State {
    S75Stage stage = S75Stage::Idle;
    std::uint64_t rgb_packets = 0;
    std::uint64_t led_reads_left = 0;
    bool live_retry_used = false;  // the Nova75's one LIVE after a busy END
    bool operator==(const S75State&) const = default;
};

// The MAD60 HE's 70 LEDs are read and written in ten blocks of seven: (row 0, column 0),
// (row 0, column 7), (row 1, column 0) ... (row 4, column 7).
inline constexpr std::size_t kMad60Blocks = 10;
inline constexpr std::size_t kMad60BlockColourBytes = 21;  // R, G, B of seven LEDs

struct Mad60HeState {
    std::optional<std::vector<std::uint8_t>> pending_request;
    std::optional<std::vector<std::uint8_t>> saved_info;  // the keyboard's own lighting information
    // The keyboard's own colours per block, in block order, as far as they were read.
    std::array<std::optional<std::array<std::uint8_t, kMad60BlockColourBytes>>, kMad60Blocks> saved_colours{};
    bool operator==(const Mad60HeState&) const = default;
};

struct Hero68HeState {
    std::optional<std::vector<std::uint8_t>> pending_request;
    std::optional<std::vector<std::uint8_t>> saved_info;  // the keyboard's own lighting bytes
    std::map<std::uint8_t, std::array<std::uint8_t, 3>> saved_colours;
    // The colour packets or colour restores of the group sent last: packets in the
    // group, and how many of them went out. A commit needs the group complete.
    std::uint8_t group_count = 0;
    std::uint8_t group_sent = 0;
    bool operator==(const Hero68HeState&) const = default;
};

struct Win60SeState {
    std::optional<std::vector<std::uint8_t>> pending_request;
    std::uint8_t session_byte = 0;  // from the accepted identity answer
    bool config_verified = false;   // lighting on with a visible brightness
    bool operator==(const Win60SeState&) const = default;
};

// One alternative per family; an unsupported interface has none.
using FamilyState = std::variant<std::monostate, Win60HeState, NewStarState, K1F75State, S75State, Mad60HeState,
                                 Hero68HeState, Win60SeState>;

// Per-session state of the report rules; owned by the session I/O thread.
struct ProtocolState {
    DeviceProfile device_profile = DeviceProfile::Unsupported;
    bool live_mode = false;  // the keyboard shows our lighting: the session's end gives it back
    bool verified = false;   // the keyboard proved which one it is
    FamilyState family;
    bool operator==(const ProtocolState&) const = default;
};

// The state a session starts with, its family's part included.
ProtocolState initial_protocol_state(DeviceProfile profile, std::uint16_t product_id);

}  // namespace corvessa
