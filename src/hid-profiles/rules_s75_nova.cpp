// AULA S75 Pro and Nova75: 64-byte feature reports in a command/acknowledge
// machine. A handshake (probe, nine LED reads, END) earns `verified`; each frame is
// LIVE, eight RGB packets, END.

#include <array>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/report_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

using KeyOrder = std::array<std::uint8_t, 80>;

constexpr KeyOrder kS75ProKeyOrder{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 119, 19, 20, 21, 22, 23, 24,  25, 26, 27, 28, 29, 30, 31,
    103, 117, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 120, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 85, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 91, 92, 93, 94, 95, 96, 98, 99, 100, 102,
};

constexpr KeyOrder kNova75KeyOrder{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,  29, 30, 31, 103,
    119, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 67, 118, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
    66, 85, 121, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 120, 91, 92, 93, 94, 96, 98, 99, 100, 102,
};

constexpr std::size_t kPacketLength = 64;
constexpr std::size_t kGroupsPerPacket = 16;
constexpr std::uint64_t kPacketsPerFrame = 8;
constexpr std::uint64_t kLedReadCount = 9;
constexpr std::size_t kNovaBlockLength = kPacketLength * kPacketsPerFrame;
constexpr std::uint8_t kStatusOk = 0x01;
constexpr std::uint8_t kStatusBusy = 0xFF;

enum class Command : std::uint8_t { Probe = 0xF5, Live = 0x20, End = 0x02 };

constexpr std::array<RequiredReport, 1> kRequired{{{ReportKind::Feature, 0, kPacketLength, false}}};

template <DeviceProfile Profile>
ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = Profile, .family = S75State{}};
}

// A command packet: 04, the command, its mark at byte 8, nothing else.
std::optional<Command> command_of(Bytes body) {
    if (body.size() != kPacketLength || body[0] != 0x04) return std::nullopt;
    struct Form {
        Command command;
        std::uint8_t mark;
    };
    static constexpr std::array<Form, 3> kForms{{{Command::Probe, 0x09}, {Command::Live, 0x08}, {Command::End, 0x00}}};
    for (const auto& [command, mark] : kForms) {
        if (body[1] == static_cast<std::uint8_t>(command) && body[8] == mark && zero_between(body, 2, 8) &&
            zero_from(body, 9)) {
            return command;
        }
    }
    return std::nullopt;
}

const KeyOrder& key_order(DeviceProfile profile) {
    return profile == DeviceProfile::Nova75 ? kNova75KeyOrder : kS75ProKeyOrder;
}

// Packet `packet` of a frame carries groups 16 x packet .. +15 of [key id, R, G, B];
// groups past the keyboard's 80 keys are all zero.
bool is_rgb_packet(const KeyOrder& order, std::uint64_t packet, Bytes body) {
    if (body.size() != kPacketLength || packet >= kPacketsPerFrame) return false;
    for (std::size_t i = 0; i < kGroupsPerPacket; ++i) {
        const std::size_t group = packet * kGroupsPerPacket + i;
        const Bytes bytes = body.subspan(4 * i, 4);
        if (group < order.size() ? bytes[0] != order[group] : !zero_from(bytes, 0)) return false;
    }
    return true;
}

HidStatus check_command(ProtocolState& state, Command command) {
    auto& s75 = family_state<S75State>(state);
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    switch (command) {
        case Command::Probe:
            if (s75.stage != S75Stage::Idle) return refused;
            state.verified = false;
            s75.stage = S75Stage::ProbeSent;
            return {};
        case Command::Live:
            if (!state.verified) return refused;
            if (s75.stage == S75Stage::Idle || s75.stage == S75Stage::LiveSent) {
                s75.stage = S75Stage::LiveSent;
                return {};
            }
            // The Nova75 may stay busy after END: one more LIVE is allowed then.
            if (s75.stage == S75Stage::EndBusy && state.device_profile == DeviceProfile::Nova75 &&
                !s75.live_retry_used) {
                s75.live_retry_used = true;
                s75.stage = S75Stage::LiveSent;
                return {};
            }
            return refused;
        case Command::End:
            if (s75.stage == S75Stage::ReadsDone) {
                s75.stage = S75Stage::EndAfterReads;
                return {};
            }
            if (s75.stage == S75Stage::RgbComplete || s75.stage == S75Stage::EndBusy) {
                s75.stage = S75Stage::EndAfterFrame;
                return {};
            }
            return refused;
    }
    return refused;
}

HidStatus check_write(ProtocolState& state, std::uint8_t, Bytes body) {
    auto& s75 = family_state<S75State>(state);
    if (s75.stage == S75Stage::Rgb) {
        if (!is_rgb_packet(key_order(state.device_profile), s75.rgb_packets, body)) {
            return std::unexpected(HidError::CommandNotAllowed);
        }
        if (++s75.rgb_packets == kPacketsPerFrame) s75.stage = S75Stage::RgbComplete;
        return {};
    }
    const auto command = command_of(body);
    if (!command) return std::unexpected(HidError::CommandNotAllowed);
    return check_command(state, *command);
}

bool feature_readable(std::uint8_t report_id) { return report_id == 0; }

void observe_read(ProtocolState& state, std::uint8_t report_id, Bytes bytes) {
    auto& s75 = family_state<S75State>(state);
    Bytes payload;
    if (bytes.size() == kPacketLength) {
        payload = bytes;
    } else if (bytes.size() == kPacketLength + 1 && bytes[0] == report_id) {
        payload = bytes.subspan(1);
    } else {
        return;
    }
    const std::uint8_t echoed = payload[1];
    const std::uint8_t status = payload[3];
    const auto acknowledged = [&](Command command) {
        return echoed == static_cast<std::uint8_t>(command) && status == kStatusOk;
    };
    switch (s75.stage) {
        case S75Stage::ProbeSent:
            if (acknowledged(Command::Probe)) {
                s75.stage = S75Stage::LedReads;
                s75.led_reads_left = kLedReadCount;
            }
            break;
        case S75Stage::LedReads:
            // The LED reads are counted, not judged.
            if (s75.led_reads_left > 0) --s75.led_reads_left;
            if (s75.led_reads_left == 0) s75.stage = S75Stage::ReadsDone;
            break;
        case S75Stage::EndAfterReads:
            if (acknowledged(Command::End)) {
                s75.stage = S75Stage::Idle;
                state.verified = true;
            }
            break;
        case S75Stage::LiveSent:
            if (acknowledged(Command::Live)) {
                s75.stage = S75Stage::Rgb;
                s75.rgb_packets = 0;
                state.live_mode = true;
            }
            break;
        case S75Stage::EndAfterFrame:
            if (acknowledged(Command::End)) {
                s75.live_retry_used = false;
                s75.stage = S75Stage::Idle;
                state.live_mode = false;
            } else if (echoed == static_cast<std::uint8_t>(Command::End) && status == kStatusBusy) {
                s75.stage = S75Stage::EndBusy;
            } else {
                s75.stage = S75Stage::Idle;
                state.live_mode = false;
            }
            break;
        case S75Stage::Idle:
        case S75Stage::ReadsDone:
        case S75Stage::Rgb:
        case S75Stage::RgbComplete:
        case S75Stage::EndBusy: break;
    }
}

// Only between handshakes and frames; a frame under way must finish with END.
// Waiting for LIVE is between frames: a host gives a frame up after the keyboard
// answered LIVE busy, and the keyboard took nothing of it. Stopping there sends
// nothing and leaves the machine idle, where the next frame's LIVE starts.
HidStatus check_stop(ProtocolState& state) {
    auto& s75 = family_state<S75State>(state);
    if (s75.stage == S75Stage::LiveSent) s75.stage = S75Stage::Idle;
    if (s75.stage != S75Stage::Idle) return std::unexpected(HidError::CommandNotAllowed);
    return {};
}

// END is only understood right after a complete frame.
std::vector<ReleaseReport> release(const ProtocolState& state, const HidCollection&) {
    if (family_state<S75State>(state).stage != S75Stage::RgbComplete) return {};
    Report report(1 + kPacketLength, 0x00);
    report[1] = 0x04;
    report[2] = static_cast<std::uint8_t>(Command::End);
    return {ReleaseReport{true, std::move(report)}};
}

}  // namespace

HidStatus check_nova_block(const ProtocolState& state, std::span<const std::uint8_t> block) {
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    if (state.device_profile != DeviceProfile::Nova75) return refused;
    const auto& s75 = family_state<S75State>(state);
    if (!state.verified || s75.stage != S75Stage::Rgb || s75.rgb_packets != 0 || block.size() != kNovaBlockLength) {
        return refused;
    }
    for (std::uint64_t packet = 0; packet < kPacketsPerFrame; ++packet) {
        if (!is_rgb_packet(kNova75KeyOrder, packet, block.subspan(packet * kPacketLength, kPacketLength))) {
            return refused;
        }
    }
    return {};
}

extern const FamilyRules kS75ProRules{
    .required_reports = kRequired,
    .initial_state = initial_state<DeviceProfile::S75Pro>,
    .probe = no_probe,
    .check_output = refuse_output,
    .observe_input = ignore_input,
    .check_feature = check_write,
    .feature_readable = feature_readable,
    .observe_feature = observe_read,
    .check_stop = check_stop,
    .release = release,
};

extern const FamilyRules kNova75Rules{
    .required_reports = kRequired,
    .initial_state = initial_state<DeviceProfile::Nova75>,
    .probe = no_probe,
    .check_output = refuse_output,
    .observe_input = ignore_input,
    .check_feature = check_write,
    .feature_readable = feature_readable,
    .observe_feature = observe_read,
    .check_stop = check_stop,
    .release = release,
};

}  // namespace corvessa
