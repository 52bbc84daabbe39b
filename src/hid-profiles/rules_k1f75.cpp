// GravaStar Mercury K1 and AULA F75 (one interface kind): 519-byte feature reports.
// Which keyboard it is was found at open; an answer that disagrees withdraws trust.

#include <array>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/k1f75_layout.h"
#include "hid-profiles/rule_bytes.h"

namespace corvessa {
namespace {

using namespace rule_bytes;
using namespace family_defaults;
using namespace k1f75;

// A frame on the F75 may carry nonzero bytes only before body byte 373; zero_from in
// check_command_report requires every byte from here on to be zero.
constexpr std::size_t kF75FrameEnd = 373;
// The K1's frame limit: its frames may carry nonzero bytes up to byte 384, twelve more than the
// F75.
constexpr std::size_t kK1FrameEnd = 385;

// Every lighting frame on the command report begins with these seven bytes; only the bytes between
// them and the family's frame end may vary.
constexpr std::initializer_list<std::uint8_t> kFrameHeader{0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};

// All three are feature reports of kReportLength bytes, and the command report alone has false in
// the last field.
constexpr std::array<RequiredReport, 3> kRequired{{{ReportKind::Feature, kCommandReport, kReportLength, false},
                                                   {ReportKind::Feature, kModeReportA, kReportLength, true},
                                                   {ReportKind::Feature, kModeReportB, kReportLength, true}}};

// A body shorter than the header fails; otherwise it must match the header exactly and be all zero
// after it.
bool is_header_then_zero(Bytes body, const Header& header) {
    return body.size() >= header.size() && same_bytes(body.first(header.size()), header) &&
           zero_from(body, header.size());
}

// The product id is ignored: both keyboards start from the same default family state.
ProtocolState initial_state(std::uint16_t) {
    return {.device_profile = DeviceProfile::K1F75, .family = K1F75State{}};
}

// Identity queries pass at any time, configuration queries only on the F75, and frames only once
// verified. Any other body is refused.
HidStatus check_command_report(ProtocolState& state, Bytes body) {
    const auto& k1f75 = family_state<K1F75State>(state);
    const bool f75 = k1f75.identity == K1F75Identity::F75;
    // Allowed before verification so that the identity answer can reach observe_read.
    if (is_header_then_zero(body, kIdentityHeader)) return {};
    if (f75 && is_header_then_zero(body, kConfigurationHeader)) return {};
    if (starts_with(body, kFrameHeader) && state.verified) {
        bool allowed = false;
        switch (k1f75.identity) {
            // On the F75, a frame also waits for the configuration answer seen by observe_read.
            case K1F75Identity::F75: allowed = k1f75.config_verified && zero_from(body, kF75FrameEnd); break;
            case K1F75Identity::K1: allowed = zero_from(body, kK1FrameEnd); break;
            // With no identity, allowed stays false and the frame falls through to the refusal.
            case K1F75Identity::Unknown: break;
        }
        if (allowed) {
            // A frame only sets live mode; on this report nothing clears it.
            state.live_mode = true;
            return {};
        }
    }
    return std::unexpected(HidError::CommandNotAllowed);
}

HidStatus check_write(ProtocolState& state, std::uint8_t report_id, Bytes body) {
    if (report_id == kCommandReport) return check_command_report(state, body);
    // The mode reports exist on the F75 only, and only after its configuration answer.
    const auto& k1f75 = family_state<K1F75State>(state);
    if (!state.verified || k1f75.identity != K1F75Identity::F75 || !k1f75.config_verified) {
        return std::unexpected(HidError::CommandNotAllowed);
    }
    // Mode report A is 20 06, a byte of 0 or 1, then 01 00 and zeros; either value of that byte
    // sets live mode.
    if (report_id == kModeReportA && starts_with(body, {0x20, 0x06}) && body.size() >= 5 && body[2] <= 1 &&
        body[3] == 0x01 && body[4] == 0x00 && zero_from(body, 5)) {
        state.live_mode = true;
        return {};
    }
    if (report_id == kModeReportB && starts_with(body, {0x20}) && body.size() >= 3 && body[1] <= 1 &&
        body[2] == 0x00 && zero_from(body, 3)) {
        // Byte 1 chooses the mode: 20 01 00… turns live mode on and 20 00 00… turns it off.
        state.live_mode = body[1] == 0x01;
        return {};
    }
    return std::unexpected(HidError::CommandNotAllowed);
}

// Only the command report can be read back; the mode reports are write-only here.
bool feature_readable(std::uint8_t report_id) { return report_id == kCommandReport; }

void observe_read(ProtocolState& state, std::uint8_t, Bytes bytes) {
    auto& k1f75 = family_state<K1F75State>(state);
    // A leading byte equal to the command report id is stripped, so the identity test sees the
    // answer alone.
    const Bytes answer = !bytes.empty() && bytes[0] == kCommandReport ? bytes.subspan(1) : bytes;
    // An identity answer never sets verified here; it can only withdraw trust when it names the
    // other keyboard.
    if (const auto identity = identity_of(answer)) {
        if (k1f75.identity != *identity) {  // also when nothing was identified at open
            state.verified = false;
            k1f75.config_verified = false;
        }
        return;
    }
    // The configuration test takes the bytes as read: it skips the report id itself,
    // and a second 06 in front of the header is no configuration answer.
    if (k1f75.identity == K1F75Identity::F75 && is_f75_config_reply(bytes)) k1f75.config_verified = true;
}

// Only the F75 gets a release, and only when the opened collection declares mode report B at the
// expected length.
std::vector<ReleaseReport> release(const ProtocolState& state, const HidCollection& collection) {
    if (family_state<K1F75State>(state).identity != K1F75Identity::F75 ||
        report_length(collection, ReportKind::Feature, kModeReportB) != kReportLength) {
        return {};
    }
    // Mode report B with software lighting off.
    Report report(1 + kReportLength, 0x00);
    report[0] = kModeReportB;
    report[1] = 0x20;
    // The true first field marks this as a feature report.
    return {ReleaseReport{true, std::move(report)}};
}

}  // namespace

// Output reports are refused and input is ignored: the family speaks only through feature reports,
// and it may be stopped at any moment.
extern const FamilyRules kK1F75Rules{
    .required_reports = kRequired,
    .initial_state = initial_state,
    .probe = probe_k1f75,
    .check_output = refuse_output,
    .observe_input = ignore_input,
    .awaits_answer = awaits_nothing,
    .check_feature = check_write,
    .feature_readable = feature_readable,
    .observe_feature = observe_read,
    .check_stop = stop_any_time,
    .release = release,
};

}  // namespace corvessa
