#pragma once

// One row of rules per keyboard family: which reports may reach the keyboard, what its
// answers change, how a stream may stop and what gives the keyboard its lighting back.
// A session looks its row up once, from the profile it was opened with.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_backend.h"
#include "hid-io/hid_error.h"
#include "hid-io/monotonic_clock.h"
#include "hid-profiles/protocol_state.h"

namespace corvessa {

using Report = std::vector<std::uint8_t>;  // report id byte first

struct ReleaseReport {
    bool feature = false;  // false: output report
    Report bytes;          // report id first
    // How long the keyboard needs after the report before (or the last transfer)
    // before it takes this one.
    std::chrono::milliseconds wait_before{0};
};

// A report the family's protocol needs, with its declared length.
struct RequiredReport {
    ReportKind kind;
    std::uint8_t report_id;
    std::size_t length;
    bool optional;
};

struct FamilyRules {
    using Bytes = std::span<const std::uint8_t>;

    // In the order they are checked; the first missing or mis-sized one decides.
    std::span<const RequiredReport> required_reports;
    // The family's state at open, before its keyboard has answered anything.
    ProtocolState (*initial_state)(std::uint16_t product_id);
    // Asks the keyboard which one it is before its session starts, on the opened device.
    HidStatus (*probe)(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                       const MonotonicClock& clock);
    // An output report's body, its declared length already checked; an accepted
    // report is the id followed by the body.
    HidResult<Report> (*check_output)(ProtocolState& state, std::uint8_t report_id, Bytes body, bool live_at_start);
    // A body read on the input report.
    void (*observe_input)(ProtocolState& state, Bytes body);
    // Whether the rules still wait for the keyboard's answer to `body`, the output report body
    // accepted last: what may follow it is decided on that answer.
    bool (*awaits_answer)(const ProtocolState& state, Bytes body);
    // A feature report's body, its declared length already checked.
    HidStatus (*check_feature)(ProtocolState& state, std::uint8_t report_id, Bytes body);
    bool (*feature_readable)(std::uint8_t report_id);
    // A feature report as the device returned it, report id first.
    void (*observe_feature)(ProtocolState& state, std::uint8_t report_id, Bytes bytes);
    // Whether the stream may stop now (stopping then ends software lighting). A family
    // may leave a wait that a stop ends; a refusal changes nothing.
    HidStatus (*check_stop)(ProtocolState& state);
    // What the end of a session sends while the keyboard is in software lighting.
    std::vector<ReleaseReport> (*release)(const ProtocolState& state, const HidCollection& collection);
};

const FamilyRules& family_rules(DeviceProfile profile);

// The family's part of the state; the state was made for that family (initial_state).
template <typename FamilyStateT>
FamilyStateT& family_state(ProtocolState& state) {
    return std::get<FamilyStateT>(state.family);
}
template <typename FamilyStateT>
const FamilyStateT& family_state(const ProtocolState& state) {
    return std::get<FamilyStateT>(state.family);
}

// For a family that keeps the request it waits on, until its answer comes, in `Pending`.
template <typename FamilyStateT, std::optional<std::vector<std::uint8_t>> FamilyStateT::*Pending>
bool awaits_answer_to(const ProtocolState& state, FamilyRules::Bytes body) {
    const auto& pending = family_state<FamilyStateT>(state).*Pending;
    return pending && std::ranges::equal(*pending, body);
}

// What a family has when it does not take part in a kind of report.
namespace family_defaults {

using Bytes = FamilyRules::Bytes;

inline HidStatus no_probe(ProtocolState&, HidDevice&, const HidInterfaceInfo&, const MonotonicClock&) { return {}; }
inline HidResult<Report> refuse_output(ProtocolState&, std::uint8_t, Bytes, bool) {
    return std::unexpected(HidError::CommandNotAllowed);
}
inline void ignore_input(ProtocolState&, Bytes) {}
inline bool awaits_nothing(const ProtocolState&, Bytes) { return false; }
inline HidStatus refuse_feature(ProtocolState&, std::uint8_t, Bytes) {
    return std::unexpected(HidError::CommandNotAllowed);
}
inline bool no_feature_reads(std::uint8_t) { return false; }
inline void ignore_feature(ProtocolState&, std::uint8_t, Bytes) {}
inline HidStatus stop_any_time(ProtocolState&) { return {}; }
inline std::vector<ReleaseReport> no_release(const ProtocolState&, const HidCollection&) { return {}; }

}  // namespace family_defaults
}  // namespace corvessa
