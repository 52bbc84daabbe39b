// The K1/F75 open-time probe: which keyboard answers, checked against its name.

#include <algorithm>
#include <optional>
#include <vector>

#include "hid-profiles/family_rules.h"
#include "hid-profiles/k1f75_layout.h"
#include "keyboards/keyboard_facts.h"

namespace corvessa {
namespace {

using namespace k1f75;

constexpr auto kAnswerDelay = std::chrono::milliseconds(20);
constexpr int kTries = 3;

// One request and its answer; none on a device failure (the caller answers HID_IO).
std::optional<std::vector<std::uint8_t>> exchange(HidDevice& device, const Header& header,
                                                  const MonotonicClock& clock) {
    // A failed send gives no answer rather than an empty one, so the probe ends with HID_IO
    // instead of spending another try.
    if (device.send_feature_report(request(header)) < 0) return std::nullopt;
    clock.sleep_for(kAnswerDelay);
    std::vector<std::uint8_t> buffer(kReportLength + 1, 0);
    // The read buffer starts with id 6 so the feature read targets the command report.
    buffer[0] = kCommandReport;
    const int read = device.get_feature_report(buffer);
    if (read < 0) return std::nullopt;
    // The buffer is cut to the count actually read; a read of 0 bytes leaves it empty.
    buffer.resize(std::min(buffer.size(), static_cast<std::size_t>(read)));
    return buffer;
}

void identified(ProtocolState& state, K1F75Identity identity, bool config_verified = false) {
    state.verified = true;
    // Replaces whatever family alternative the state held with a fresh K1F75State.
    family_state<K1F75State>(state) = {.identity = identity, .config_verified = config_verified};
}

}  // namespace

HidStatus probe_k1f75(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                      const MonotonicClock& clock) {
    std::optional<K1F75Identity> identity;
    // Up to three identity requests, stopping at the first recognised answer; an empty or
    // unrecognised answer only uses up a try.
    for (int attempt = 0; attempt < kTries && !identity; ++attempt) {
        const auto read = exchange(device, kIdentityHeader, clock);
        if (!read) return std::unexpected(HidError::Io);
        if (!read->empty()) identity = identity_of(skip_report_id(*read));
    }

    const std::string name = info.product ? normalized_name(*info.product) : std::string{};
    const auto unsupported = std::unexpected(HidError::ProtocolUnsupported);
    // A K1 answer is refused when the product name says F75.
    if (identity == K1F75Identity::K1) {
        if (is_f75_name(name)) return unsupported;
        identified(state, K1F75Identity::K1);
        return {};
    }
    if (identity == K1F75Identity::F75) {
        // An F75 answer is refused when the name says K1 or the product id is the K1 interface's.
        if (is_k1_name(name) || info.product_id == keyboard_facts::kK1Interface.product_id) return unsupported;
        identified(state, K1F75Identity::F75);
        return {};
    }
    // A silent F75 may still show itself by its configuration answer.
    if (info.product_id != keyboard_facts::kF75Interface.product_id || !is_f75_name(name)) return unsupported;
    const auto read = exchange(device, kConfigurationHeader, clock);
    if (!read) return std::unexpected(HidError::Io);
    if (!is_f75_config_reply(*read)) return unsupported;
    // Only this path sets config_verified, since the configuration answer was read here.
    identified(state, K1F75Identity::F75, true);
    return {};
}

}  // namespace corvessa
