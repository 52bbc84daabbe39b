/*
 * Before a K1/F75 session starts, asks the keyboard through feature report 6 which board it is and
 * cross-checks the answer against the product name and id. On agreement it sets identity_variant
 * and verified. Other profiles pass through untouched.
 */
#include "hid-profiles/identity_probe.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace corvessa {
namespace {

constexpr std::uint8_t kReportId = 6;
// The body length excludes the report id, so full reports are one byte longer.
constexpr std::size_t kBodyLength = 519;
constexpr std::array<std::uint8_t, 7> kIdentityHeader{0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00};
constexpr std::array<std::uint8_t, 7> kConfigHeader{0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00};
// The wait between sending a request and reading its answer, and the number of identity requests
// before giving up on a recognized answer.
constexpr auto kAnswerDelay = std::chrono::milliseconds(20);
constexpr int kTries = 3;

enum class Identity { F75, K1 };

// Builds a full-length report: id, then the seven header bytes, then zeros.
std::vector<std::uint8_t> request(const std::array<std::uint8_t, 7>& header) {
    std::vector<std::uint8_t> report(kBodyLength + 1, 0);
    report[0] = kReportId;
    std::copy(header.begin(), header.end(), report.begin() + 1);
    return report;
}

// Answers may arrive with or without the id byte; one leading id is removed when present.
std::span<const std::uint8_t> skip_report_id(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && bytes[0] == kReportId) return bytes.subspan(1);
    return bytes;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Accepts a full 519-byte body or a 17-byte one. Both must carry the identity header and fixed
// bytes 7 to 10, and bytes 11 and 12 then pick the model.
std::optional<Identity> identity_of(std::span<const std::uint8_t> answer) {
    if (answer.size() != kBodyLength && answer.size() != 17) return std::nullopt;
    if (!starts_with(answer, kIdentityHeader) || answer[7] != 0x03 || answer[8] != 0 || answer[9] != 0 ||
        answer[10] != 0) {
        return std::nullopt;
    }
    if (answer[11] == 0x00 && answer[12] == 0xCD) return Identity::F75;
    if (answer[11] == 0x01 && answer[12] == 0xB4) return Identity::K1;
    return std::nullopt;
}

// One request and its answer; none on a device failure (the caller answers HID_IO).
std::optional<std::vector<std::uint8_t>> exchange(HidDevice& device, const std::array<std::uint8_t, 7>& header,
                                                  const MonotonicClock& clock) {
    // A negative return from either call is a failure. The buffer is cut to the byte count read,
    // so a zero count yields an empty answer rather than a failure.
    if (device.send_feature_report(request(header)) < 0) return std::nullopt;
    clock.sleep_for(kAnswerDelay);
    std::vector<std::uint8_t> buffer(kBodyLength + 1, 0);
    buffer[0] = kReportId;
    const int read = device.get_feature_report(buffer);
    if (read < 0) return std::nullopt;
    buffer.resize(std::min(buffer.size(), static_cast<std::size_t>(read)));
    return buffer;
}

}  // namespace

// Accepts the reply with or without its id, at 519 or 135 bytes, with the config header and the
// two fixed bytes at offsets 133 and 134.
bool is_f75_config_reply(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return false;
    const auto answer = skip_report_id(bytes);
    if (answer.size() != kBodyLength && answer.size() != 135) return false;
    return starts_with(answer, kConfigHeader) && answer[133] == 0x5A && answer[134] == 0xA5;
}

HidStatus probe_protocol(ProtocolState& state, HidDevice& device, const HidInterfaceInfo& info,
                         const MonotonicClock& clock) {
    if (state.device_profile != DeviceProfile::K1F75) return {};

    std::optional<Identity> identity;
    // Stops at the first recognized answer or after three tries. A transfer failure ends the probe
    // with Io at once; an empty or unrecognized answer is retried.
    for (int attempt = 0; attempt < kTries && !identity; ++attempt) {
        const auto read = exchange(device, kIdentityHeader, clock);
        if (!read) return std::unexpected(HidError::Io);
        if (!read->empty()) identity = identity_of(skip_report_id(*read));
    }

    const std::string name = info.product ? normalized_name(*info.product) : std::string{};
    const std::string alnum = alphanumeric_only(name);
    const auto unsupported = std::unexpected(HidError::ProtocolUnsupported);
    // A keyboard answering as K1 is refused under an F75 name. One answering as F75 is refused
    // under a K1 name or the listed product id.
    if (identity == Identity::K1) {
        if (is_f75_name(name)) return unsupported;
        state.identity_variant = 1;
        state.verified = true;
        return {};
    }
    if (identity == Identity::F75) {
        if (alnum == "k1" || alnum == "mercuryk1" || alnum == "gravastark1" || alnum == "gravastarmercuryk1" ||
            info.product_id == 0x0294) {
            return unsupported;
        }
        state.identity_variant = 0;
        state.verified = true;
        return {};
    }
    // Without a recognized answer, only product id 0x010C with an F75 name gets a second chance
    // through the config request, and passing it also sets config_verified.
    if (info.product_id != 0x010C || !is_f75_name(name)) return unsupported;
    const auto read = exchange(device, kConfigHeader, clock);
    if (!read) return std::unexpected(HidError::Io);
    if (!is_f75_config_reply(*read)) return unsupported;
    state.identity_variant = 0;
    state.verified = true;
    state.config_verified = true;
    return {};
}

}  // namespace corvessa
