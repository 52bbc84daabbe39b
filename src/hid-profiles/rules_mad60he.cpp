// MAD60 HE: 32-byte bodies; reads are answered on the input report and the
// lighting information must be saved before software lighting can be switched on.

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;

constexpr std::uint8_t kReportId = 0;
constexpr std::size_t kAnswerLength = 32;
constexpr std::size_t kColoursAt = 5;  // a block's colours from body byte 5, in answers and writes
constexpr std::size_t kColourWriteEnd = kColoursAt + kMad60BlockColourBytes;
constexpr std::chrono::milliseconds kPacketGap{2};
constexpr std::array<RequiredReport, 2> kRequired{
    {{ReportKind::Output, kReportId, kAnswerLength, false}, {ReportKind::Input, kReportId, kAnswerLength, false}}};

ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::Mad60He, .family = Mad60HeState{}};
}

bool is_block_address(Bytes body) {
    // Row block below 5, column block 00 or 07, block size 07.
    return body.size() >= 5 && body[2] < 5 && (body[3] == 0x00 || body[3] == 0x07) && body[4] == 0x07;
}

bool is_protocol_read(Bytes body) { return is_prefix_then_zero(body, {0x01}); }
bool is_information_read(Bytes body) { return is_prefix_then_zero(body, {0x08, 0x41}); }
bool is_colour_read(Bytes body) {
    return starts_with(body, {0x08, 0x45}) && is_block_address(body) && zero_from(body, 5);
}

// A block's place in block order: two blocks per row, column 00 before column 07.
std::size_t block_index(Bytes body) { return body[2] * 2u + (body[3] == 0x07 ? 1u : 0u); }

// The information write that puts the saved lighting back as it was read.
std::vector<std::uint8_t> restore_form(const std::vector<std::uint8_t>& saved_info) {
    std::vector<std::uint8_t> form = saved_info;
    form[0] = 0x07;
    return form;
}

HidResult<Report> check_information_write(ProtocolState& state, std::uint8_t report_id, Bytes body) {
    const auto& saved_info = family_state<Mad60HeState>(state).saved_info;
    if (!saved_info || saved_info->empty()) return std::unexpected(HidError::CommandNotAllowed);
    const std::vector<std::uint8_t> restore = restore_form(*saved_info);
    std::vector<std::uint8_t> live_form = restore;
    const bool has_live_form = live_form.size() > 8;
    if (has_live_form) {
        live_form[2] = 0x01;
        live_form[8] = 0xC8;
    }
    const bool is_restore = same_bytes(body, restore);
    const bool is_live = has_live_form && same_bytes(body, live_form);
    if (is_restore && is_live) {
        // The saved lighting already was software lighting: the same packet toggles.
        state.live_mode = !state.live_mode;
    } else if (is_restore) {
        state.live_mode = false;
    } else if (is_live) {
        state.live_mode = true;
    } else {
        return std::unexpected(HidError::CommandNotAllowed);
    }
    return prefix_report_id(report_id, body);
}

HidResult<Report> check_write(ProtocolState& state, std::uint8_t report_id, Bytes body, bool live_at_start) {
    if (is_protocol_read(body) || is_colour_read(body) || is_information_read(body)) {
        family_state<Mad60HeState>(state).pending_request = std::vector<std::uint8_t>(body.begin(), body.end());
        return prefix_report_id(report_id, body);
    }
    if (!state.verified) return std::unexpected(HidError::CommandNotAllowed);
    if (starts_with(body, {0x07, 0x42})) {
        // Colour writes only continue software lighting; the information write starts it.
        if (body.size() < kColourWriteEnd || !is_block_address(body) || !zero_from(body, kColourWriteEnd) ||
            !live_at_start) {
            return std::unexpected(HidError::CommandNotAllowed);
        }
        state.live_mode = true;
        return prefix_report_id(report_id, body);
    }
    if (starts_with(body, {0x07, 0x41})) return check_information_write(state, report_id, body);
    return std::unexpected(HidError::CommandNotAllowed);
}

void observe(ProtocolState& state, Bytes body) {
    auto& mad60 = family_state<Mad60HeState>(state);
    if (body.size() != kAnswerLength || !mad60.pending_request) return;
    const Bytes request = *mad60.pending_request;
    if (request.empty()) return;
    std::size_t echoed = 5;
    if (request[0] == 0x01) {
        echoed = 1;
    } else if (request.size() > 1 && request[1] == 0x41) {
        echoed = 2;
    }
    if (request.size() < echoed || !same_bytes(body.first(echoed), request.first(echoed))) return;

    if (is_protocol_read(request)) {
        state.verified = body[1] == 0x00 && body[2] == 0x09;
    } else if (state.verified && !state.live_mode) {
        // Only the keyboard's own lighting is worth restoring later.
        if (is_information_read(request)) {
            mad60.saved_info = std::vector<std::uint8_t>(body.begin(), body.end());
        } else if (is_colour_read(request)) {
            auto& colours = mad60.saved_colours[block_index(request)].emplace();
            std::copy_n(body.begin() + kColoursAt, colours.size(), colours.begin());
        }
    }
    mad60.pending_request.reset();
}

// A page that goes away while the keyboard streams (reloaded, closed, crashed) never sends
// the restore its stop would have: the keyboard would keep software lighting, and the next
// page would read the streamed colours as the keyboard's own. So the session's end sends that
// restore itself, from what was read before software lighting began: the saved colours of
// every block, then the saved information, each after the 2 ms the keyboard needs between
// packets. Without every block's colours, the information alone still ends software lighting.
std::vector<ReleaseReport> release(const ProtocolState& state, const HidCollection&) {
    const auto& mad60 = family_state<Mad60HeState>(state);
    if (!mad60.saved_info || mad60.saved_info->size() != kAnswerLength) return {};
    std::vector<ReleaseReport> reports;
    const bool every_block = std::all_of(mad60.saved_colours.begin(), mad60.saved_colours.end(),
                                         [](const auto& colours) { return colours.has_value(); });
    for (std::size_t block = 0; every_block && block < kMad60Blocks; ++block) {
        Report report(1 + kAnswerLength, 0x00);
        const std::uint8_t head[] = {kReportId, 0x07, 0x42, static_cast<std::uint8_t>(block / 2),
                                     static_cast<std::uint8_t>(block % 2 * 7), 0x07};
        std::copy(std::begin(head), std::end(head), report.begin());
        const auto& colours = *mad60.saved_colours[block];
        std::copy(colours.begin(), colours.end(), report.begin() + 1 + kColoursAt);
        reports.push_back({false, std::move(report), kPacketGap});
    }
    reports.push_back({false, prefix_report_id(kReportId, restore_form(*mad60.saved_info)), kPacketGap});
    return reports;
}

}  // namespace

extern const FamilyRules kMad60HeRules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = no_probe,
    .check_output = check_write,
    .observe_input = observe,
    .awaits_answer = awaits_answer_to<Mad60HeState, &Mad60HeState::pending_request>,
    .check_feature = refuse_feature,
    .feature_readable = no_feature_reads,
    .observe_feature = ignore_feature,
    .check_stop = stop_any_time,
    .release = release,
};

}  // namespace corvessa
