// AULA S75 Pro and Nova75: 64-byte feature reports in a command/acknowledge
// machine. A handshake (probe, nine LED reads, END) earns `verified`; each frame is
// LIVE, eight RGB packets, END.

#include <array>

#include "hid-profiles/profile_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa::profile_rules {
namespace {

using namespace rule_bytes;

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
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    switch (command) {
        case Command::Probe:
            if (state.s75_stage != kStageIdle) return refused;
            state.verified = false;
            state.s75_stage = kStageProbeSent;
            return {};
        case Command::Live:
            if (!state.verified) return refused;
            if (state.s75_stage == kStageIdle || state.s75_stage == kStageLiveSent) {
                state.s75_stage = kStageLiveSent;
                return {};
            }
            // The Nova75 may stay busy after END: one more LIVE is allowed then.
            if (state.s75_stage == kStageEndBusy && state.device_profile == DeviceProfile::Nova75 &&
                !state.live_retry_used) {
                state.live_retry_used = true;
                state.s75_stage = kStageLiveSent;
                return {};
            }
            return refused;
        case Command::End:
            if (state.s75_stage == kStageReadsDone) {
                state.s75_stage = kStageEndAfterReads;
                return {};
            }
            if (state.s75_stage == kStageRgbComplete || state.s75_stage == kStageEndBusy) {
                state.s75_stage = kStageEndAfterFrame;
                return {};
            }
            return refused;
    }
    return refused;
}

}  // namespace

HidStatus check_s75_write(ProtocolState& state, Bytes body) {
    if (state.s75_stage == kStageRgb) {
        if (!is_rgb_packet(key_order(state.device_profile), state.rgb_packets, body)) {
            return std::unexpected(HidError::CommandNotAllowed);
        }
        if (++state.rgb_packets == kPacketsPerFrame) state.s75_stage = kStageRgbComplete;
        return {};
    }
    const auto command = command_of(body);
    if (!command) return std::unexpected(HidError::CommandNotAllowed);
    return check_command(state, *command);
}

void observe_s75_read(ProtocolState& state, std::uint8_t report_id, Bytes bytes) {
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
    switch (state.s75_stage) {
        case kStageProbeSent:
            if (acknowledged(Command::Probe)) {
                state.s75_stage = kStageLedReads;
                state.led_reads_left = kLedReadCount;
            }
            break;
        case kStageLedReads:
            // The LED reads are counted, not judged.
            if (state.led_reads_left > 0) --state.led_reads_left;
            if (state.led_reads_left == 0) state.s75_stage = kStageReadsDone;
            break;
        case kStageEndAfterReads:
            if (acknowledged(Command::End)) {
                state.s75_stage = kStageIdle;
                state.verified = true;
            }
            break;
        case kStageLiveSent:
            if (acknowledged(Command::Live)) {
                state.s75_stage = kStageRgb;
                state.rgb_packets = 0;
                state.live_mode = true;
            }
            break;
        case kStageEndAfterFrame:
            if (acknowledged(Command::End)) {
                state.live_retry_used = false;
                state.s75_stage = kStageIdle;
                state.live_mode = false;
            } else if (echoed == static_cast<std::uint8_t>(Command::End) && status == kStatusBusy) {
                state.s75_stage = kStageEndBusy;
            } else {
                state.s75_stage = kStageIdle;
                state.live_mode = false;
            }
            break;
        default: break;
    }
}

HidStatus check_nova75_block(const ProtocolState& state, Bytes block) {
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    if (state.device_profile != DeviceProfile::Nova75 || !state.verified || state.s75_stage != kStageRgb ||
        state.rgb_packets != 0 || block.size() != kNovaBlockLength) {
        return refused;
    }
    for (std::uint64_t packet = 0; packet < kPacketsPerFrame; ++packet) {
        if (!is_rgb_packet(kNova75KeyOrder, packet, block.subspan(packet * kPacketLength, kPacketLength))) {
            return refused;
        }
    }
    return {};
}

Report s75_release() {
    // The END command on feature report 0.
    Report report(1 + kPacketLength, 0x00);
    report[1] = 0x04;
    report[2] = static_cast<std::uint8_t>(Command::End);
    return report;
}

}  // namespace corvessa::profile_rules
