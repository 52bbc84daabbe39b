// AULA S75 Pro and Nova75: 64-byte feature reports in a command/acknowledge
// machine. A handshake (probe, nine LED reads, END) earns `verified`; each frame is
// LIVE, eight RGB packets, END.

#include <array>
#include <chrono>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/report_rules.h"
#include "hid-profiles/rule_bytes.h"
#include "keyboards/keyboard_facts.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

// Key ids in LED slot order, from the family's facts; a frame carries exactly 80 groups.
using KeyOrder = std::array<std::uint8_t, 80>;

using keyboard_facts::kNova75KeyOrder;
using keyboard_facts::kS75ProKeyOrder;

constexpr std::size_t kPacketLength = 64;
constexpr std::size_t kGroupsPerPacket = 16;
constexpr std::uint64_t kPacketsPerFrame = 8;
constexpr std::uint64_t kLedReadCount = 9;
constexpr std::size_t kNovaBlockLength = kPacketLength * kPacketsPerFrame;
constexpr std::uint8_t kStatusOk = 0x01;
constexpr std::uint8_t kStatusBusy = 0xFF;
// The keyboard's pace: RGB packets 2 ms apart, END 5 ms after the last of them.
constexpr std::chrono::milliseconds kRgbPacketGap{2};
constexpr std::chrono::milliseconds kEndWait{5};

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

// END is only understood right after a complete frame. A frame left half sent (the
// page went away between its packets) is finished first, its remaining keys dark:
// until its END the keyboard takes every report as the frame's next packet, and so
// would never hear the next connection's probe.
std::vector<ReleaseReport> release(const ProtocolState& state, const HidCollection&) {
    const auto& s75 = family_state<S75State>(state);
    if (s75.stage != S75Stage::Rgb && s75.stage != S75Stage::RgbComplete) return {};
    std::vector<ReleaseReport> reports;
    const auto& order = key_order(state.device_profile);
    for (std::uint64_t packet = s75.rgb_packets; s75.stage == S75Stage::Rgb && packet < kPacketsPerFrame; ++packet) {
        Report report(1 + kPacketLength, 0x00);
        for (std::size_t i = 0; i < kGroupsPerPacket; ++i) {
            const std::size_t group = packet * kGroupsPerPacket + i;
            if (group < order.size()) report[1 + 4 * i] = order[group];
        }
        reports.push_back({true, std::move(report), kRgbPacketGap});
    }
    Report end(1 + kPacketLength, 0x00);
    end[1] = 0x04;
    end[2] = static_cast<std::uint8_t>(Command::End);
    reports.push_back({true, std::move(end), kEndWait});
    return reports;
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
    .awaits_answer = awaits_nothing,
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
    .awaits_answer = awaits_nothing,
    .check_feature = check_write,
    .feature_readable = feature_readable,
    .observe_feature = observe_read,
    .check_stop = check_stop,
    .release = release,
};

}  // namespace corvessa
