/*
 * Builds K1/F75 command-report requests and recognises the keyboard's identity and configuration
 * answers by their fixed bytes. A request is report id 6, a seven-byte header, then zeros. An
 * answer has any leading id 6 removed by skip_report_id. It is then accepted only at the full
 * 519-byte length or one shorter length, and only with the expected header and marker bytes.
 */
#include "hid-profiles/k1f75_layout.h"

#include <algorithm>

namespace corvessa::k1f75 {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The short answer some firmware gives instead of a whole report.
constexpr std::size_t kShortIdentityLength = 17;
constexpr std::size_t kShortConfigurationLength = 135;

}  // namespace

// The result is kReportLength + 1 = 520 bytes: id 6 at index 0, the header in indices 1..7, zeros
// after.
std::vector<std::uint8_t> request(const Header& header) {
    std::vector<std::uint8_t> report(kReportLength + 1, 0);
    report[0] = kCommandReport;
    std::copy(header.begin(), header.end(), report.begin() + 1);
    return report;
}

std::span<const std::uint8_t> skip_report_id(std::span<const std::uint8_t> bytes) {
    // Both answer headers begin with 0x82 or 0x84, so a first byte of 6 can only be the report id.
    if (!bytes.empty() && bytes[0] == kCommandReport) return bytes.subspan(1);
    return bytes;
}

std::optional<K1F75Identity> identity_of(std::span<const std::uint8_t> answer) {
    // A shorter 17-byte answer still reaches indices 7..12, the ones checked below.
    if (answer.size() != kReportLength && answer.size() != kShortIdentityLength) return std::nullopt;
    if (!starts_with(answer, kIdentityHeader) || answer[7] != 0x03 || answer[8] != 0 || answer[9] != 0 ||
        answer[10] != 0) {
        return std::nullopt;
    }
    // Bytes 11 and 12 pick the model: 00 CD gives F75, 01 B4 gives K1, and any other pair gives
    // none.
    if (answer[11] == 0x00 && answer[12] == 0xCD) return K1F75Identity::F75;
    if (answer[11] == 0x01 && answer[12] == 0xB4) return K1F75Identity::K1;
    return std::nullopt;
}

}  // namespace corvessa::k1f75

namespace corvessa {

bool is_f75_config_reply(std::span<const std::uint8_t> bytes) {
    using namespace k1f75;
    if (bytes.empty()) return false;
    const auto answer = skip_report_id(bytes);
    if (answer.size() != kReportLength && answer.size() != kShortConfigurationLength) return false;
    // In the 135-byte form, indices 133 and 134 are its last two bytes, which must be 5A A5.
    return starts_with(answer, kConfigurationHeader) && answer[133] == 0x5A && answer[134] == 0xA5;
}

}  // namespace corvessa
