// HERO68 HE: output report 9, 63-byte checksummed packets. Software lighting may
// only start once everything needed to give the keyboard its lighting back (its
// lighting bytes and all 68 key colours) has been read.

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/report_rules.h"
#include "hid-profiles/rule_bytes.h"
#include "keyboards/keyboard_facts.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

// The keyboard's own key numbers, in its LED order.
constexpr const auto& kHero68KeyIds = keyboard_facts::kHero68KeyOrder;

constexpr std::uint8_t kReportId = 9;
constexpr std::size_t kBodyLength = 63;
constexpr std::size_t kPayloadStart = 6;
constexpr std::size_t kMaxPayload = 56;
constexpr std::size_t kChecksumByte = 62;
constexpr std::uint8_t kBodySum = 0xF6;  // with the report id 09 the report sums to FF
constexpr std::size_t kMaxColourReadPayload = 22;
constexpr std::size_t kMaxColourPacketKeys = 52;

constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, kReportId, kBodyLength, false}, {ReportKind::Input, kReportId, kBodyLength, false}}};

ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::Hero68He, .family = Hero68HeState{}};
}

bool is_hero68_key(std::uint8_t id) {
    return std::find(kHero68KeyIds.begin(), kHero68KeyIds.end(), id) != kHero68KeyIds.end();
}

std::uint16_t command_of(Bytes body) { return static_cast<std::uint16_t>(body[0] << 8 | body[1]); }

// Colour packet payload: R, G, B, key count m, then m key ids.
bool is_colour_packet_payload(Bytes payload) {
    if (payload.size() < 5) return false;
    const std::size_t keys = payload[3];
    if (keys > kMaxColourPacketKeys || payload.size() != keys + 4) return false;
    return std::all_of(payload.begin() + 4, payload.end(), is_hero68_key);
}

// The three packets that switch the keyboard to software lighting, in their fixed forms.
bool is_software_lighting_step(std::uint16_t command, Bytes payload) {
    switch (command) {
        case 0x0180: return payload.size() == 1 && payload[0] == 0x10;
        case 0x0402: return payload.size() == 2 && payload[0] == 0x13 && payload[1] == 0x00;
        case 0x0404: return payload.size() == 2 && payload[0] == 0x64 && payload[1] == 0x04;
        default: return false;
    }
}

// The keyboard's own lighting bytes and every key's own colour have been read.
bool knows_own_lighting(const Hero68HeState& hero) {
    return hero.saved_info && hero.saved_colours.size() == kHero68KeyIds.size();
}

bool ready_for_software_lighting(const ProtocolState& state) {
    return state.verified && knows_own_lighting(family_state<Hero68HeState>(state));
}

HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool) {
    auto& hero = family_state<Hero68HeState>(state);
    const auto refused = std::unexpected(HidError::CommandNotAllowed);
    if (report_id != kReportId || body.size() != kBodyLength) return refused;
    const std::size_t length = body[5];
    if (length > kMaxPayload || body[4] >= body[3] || byte_sum(body) != kBodySum ||
        !zero_between(body, kPayloadStart + length, kChecksumByte)) {
        return refused;
    }
    const Bytes payload = body.subspan(kPayloadStart, length);
    const auto accept = [&] { return prefix_report_id(kReportId, body); };
    // Packet `index` of `count` in a group: it starts the group or follows the one before.
    const auto accept_in_group = [&]() -> HidResult<Report> {
        const std::uint8_t count = body[3], index = body[4];
        if (index == 0) {
            hero.group_count = count;
        } else if (count != hero.group_count || index != hero.group_sent) {
            return refused;
        }
        hero.group_sent = static_cast<std::uint8_t>(index + 1);
        return accept();
    };
    const auto accept_request = [&] {
        hero.pending_request = std::vector<std::uint8_t>(body.begin(), body.end());
        return accept();
    };

    switch (command_of(body)) {
        case 0x8201:  // identity read
            if (length == 6 && zero_from(payload, 0)) return accept_request();
            return refused;
        case 0x8401:  // lighting read
            if (length == 0) return accept_request();
            return refused;
        case 0x8600:  // colour read
            if (length <= kMaxColourReadPayload && length % 2 == 0 && !any_bad_key_pair(payload)) {
                return accept_request();
            }
            return refused;
        case 0x0180:  // the three packets that switch to software lighting
        case 0x0402:
        case 0x0404:
            if (!is_software_lighting_step(command_of(body), payload) || !ready_for_software_lighting(state)) {
                return refused;
            }
            state.live_mode = true;
            return accept();
        case 0x0801:  // colour packet
            if (!is_colour_packet_payload(payload) || !state.verified || !state.live_mode) return refused;
            if (auto report = accept_in_group(); !report) return report;
            state.live_mode = true;
            return prefix_report_id(kReportId, body);
        case 0x0600:  // colour restore
            if (length % 5 != 0 || any_bad_restore_entry(payload, hero.saved_colours) || !state.verified) {
                return refused;
            }
            return accept_in_group();
        case 0x0401:  // lighting restore
            if (!state.verified || !hero.saved_info || !same_bytes(payload, *hero.saved_info)) return refused;
            state.live_mode = false;
            return accept();
        case 0x0100:  // commit
            // Committing part of a group would show a frame with keys missing.
            if (length != 0 || !state.verified || hero.group_sent != hero.group_count) return refused;
            hero.group_count = hero.group_sent = 0;
            return accept();
        default: return refused;
    }
}

void observe(ProtocolState& state, Bytes body) {
    auto& hero = family_state<Hero68HeState>(state);
    if (!hero.pending_request) return;
    const Bytes request = *hero.pending_request;
    if (body.size() != kBodyLength || request.size() != kBodyLength) return;
    if (body[5] > kMaxPayload || body[0] != request[0] || body[1] != request[1] || body[3] != request[3] ||
        body[4] != request[4] || byte_sum(body) != kBodySum) {
        return;
    }
    const std::uint16_t command = command_of(request);
    if (command == 0x8201) {
        state.verified = body[5] == 0x06 && starts_with(body.subspan(6), {0x11, 0x00, 0x00, 0x00, 0x00, 0x03});
    }
    // What is saved must be the keyboard's own lighting, never ours.
    if (state.verified && !state.live_mode) {
        if (command == 0x8401 && body[5] == 0x07 && body[6] <= 0x13) {
            const Bytes info = body.subspan(kPayloadStart, 7);
            hero.saved_info = std::vector<std::uint8_t>(info.begin(), info.end());
        } else if (command == 0x8600) {
            const std::size_t pairs = std::min<std::size_t>(request[5], kMaxColourReadPayload) / 2;
            if (body[5] == pairs * 5) {
                for (std::size_t i = 0; i < pairs; ++i) {
                    const Bytes entry = body.subspan(kPayloadStart + 5 * i, 5);
                    const Bytes pair = request.subspan(kPayloadStart + 2 * i, 2);
                    // A mismatched entry leaves the read pending: it is asked again.
                    if (entry[0] != pair[0] || entry[1] != pair[1]) return;
                    hero.saved_colours[pair[1]] = {entry[2], entry[3], entry[4]};
                }
            }
        }
    }
    hero.pending_request.reset();
}

// Output report 9: the header, the payload, zeros, and the checksum that makes the body sum
// to F6 (the whole report to FF).
Report sealed_packet(std::uint8_t command, std::uint8_t sub_command, Bytes payload, std::uint8_t count = 1,
                     std::uint8_t index = 0) {
    Report report(1 + kBodyLength, 0x00);
    report[0] = kReportId;
    const std::span<std::uint8_t> body = std::span(report).subspan(1);
    const std::uint8_t head[] = {command, sub_command, 0x00, count, index, static_cast<std::uint8_t>(payload.size())};
    std::copy(std::begin(head), std::end(head), body.begin());
    std::copy(payload.begin(), payload.end(), body.begin() + kPayloadStart);
    body[kChecksumByte] = static_cast<std::uint8_t>(kBodySum - byte_sum(body.first(kChecksumByte)));
    return report;
}

// A page that goes away while the keyboard streams (reloaded, closed, crashed) never sends
// the restore its stop would have: the keyboard would stay in software lighting showing our
// colours, and the next page would read those as the keyboard's own. So the session's end
// sends that restore itself, from what was read before software lighting began: the saved
// colours in seven restores of eleven keys (key-list order), the saved lighting bytes, and the
// commit that shows them.
std::vector<ReleaseReport> release(const ProtocolState& state, const HidCollection&) {
    const auto& hero = family_state<Hero68HeState>(state);
    if (!knows_own_lighting(hero)) return {};
    constexpr std::size_t kKeysPerRestore = 11;  // keys 11k .. 11k + 10 of the key list, as they were read
    constexpr std::size_t kRestores = (kHero68KeyIds.size() + kKeysPerRestore - 1) / kKeysPerRestore;
    std::vector<ReleaseReport> reports;
    for (std::size_t restore = 0; restore < kRestores; ++restore) {
        std::vector<std::uint8_t> entries;
        const std::size_t first = restore * kKeysPerRestore;
        for (std::size_t key = first; key < std::min(first + kKeysPerRestore, kHero68KeyIds.size()); ++key) {
            const std::uint8_t id = kHero68KeyIds[key];
            const auto colour = hero.saved_colours.find(id);
            if (colour == hero.saved_colours.end()) return {};
            entries.insert(entries.end(), {0x00, id, colour->second[0], colour->second[1], colour->second[2]});
        }
        reports.push_back({false, sealed_packet(0x06, 0x00, entries, static_cast<std::uint8_t>(kRestores),
                                                static_cast<std::uint8_t>(restore))});
    }
    reports.push_back({false, sealed_packet(0x04, 0x01, *hero.saved_info)});
    reports.push_back({false, sealed_packet(0x01, 0x00, {})});
    return reports;
}

}  // namespace

bool any_bad_key_pair(std::span<const std::uint8_t> payload) {
    if (payload.size() % 2 != 0) return true;  // a half pair names no key
    for (std::size_t i = 0; i < payload.size(); i += 2) {
        if (payload[i] != 0x00 || !is_hero68_key(payload[i + 1])) return true;
    }
    return false;
}

bool any_bad_restore_entry(std::span<const std::uint8_t> payload,
                           const std::map<std::uint8_t, std::array<std::uint8_t, 3>>& saved_colours) {
    if (payload.size() % 5 != 0) return true;  // a partial entry restores nothing
    for (std::size_t i = 0; i < payload.size(); i += 5) {
        if (payload[i] != 0x00) return true;
        const auto saved = saved_colours.find(payload[i + 1]);
        if (saved == saved_colours.end()) return true;
        const auto& [r, g, b] = saved->second;
        if (payload[i + 2] != r || payload[i + 3] != g || payload[i + 4] != b) return true;
    }
    return false;
}

extern const FamilyRules kHero68HeRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .awaits_answer = awaits_answer_to<Hero68HeState, &Hero68HeState::pending_request>,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = release,
};

}  // namespace corvessa
