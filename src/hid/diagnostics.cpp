/*
 * Builds read-only diagnostic entries for the HID interfaces a backend enumerates. A listing caps
 * the count and opens nothing. Each entry carries a cleaned product name, the enumerated usage
 * page and usage, and a descriptor status. Only an interface on a vendor-defined page (0xFF00 and
 * up) is opened to read and parse its descriptor, and a failure there becomes a status rather than
 * an error.
 */
#include "hid/diagnostics.h"

#include "hid-descriptor/device_id.h"
#include "hid-io/text.h"
#include "hid-profiles/device_profile.h"
#include "hid/listing.h"

namespace corvessa {
namespace {

constexpr std::uint16_t kFirstVendorPage = 0xFF00;

// Gives the length of a UTF-8 sequence from its lead byte. Callers check the text as valid UTF-8
// first, so every position reached is a lead byte and the fall-through case is a four-byte lead.
std::size_t code_point_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

bool is_control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead <= 0x1F || lead == 0x7F;
    // U+0080..U+009F are C2 80 .. C2 9F in UTF-8.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::string clean_product_name(std::string_view text) {
    std::string cleaned;
    // Invalid UTF-8 yields an empty name rather than a partial one.
    if (!is_valid_utf8(text)) return cleaned;
    std::size_t kept = 0;
    // The limit counts kept code points, not bytes: a name of 200 two-byte characters keeps 120 of
    // them, which is 240 bytes, and dropped control characters do not use up the limit.
    for (std::size_t pos = 0; pos < text.size() && kept < kDiagnosticNameLimit;) {
        const std::size_t length = code_point_length(static_cast<unsigned char>(text[pos]));
        const std::string_view character = text.substr(pos, length);
        if (!is_control(character)) {
            cleaned.append(character);
            ++kept;
        }
        pos += length;
    }
    return cleaned;
}

HidDiagnosticEntry build_diagnostic_entry(const HidInterfaceInfo& info) {
    const bool has_text = info.product && is_valid_utf8(*info.product);
    // A missing product string, or one that is not valid UTF-8, falls back to the name USB HID.
    HidDeviceEntry entry{device_id(info), clean_product_name(has_text ? *info.product : "USB HID"), info.vendor_id,
                         info.product_id, {HidCollection{info.usage_page, info.usage, {}, {}, {}}}};
    return {std::move(entry), "not-read"};
}

std::vector<HidDiagnosticEntry> collect_diagnostic_entries(const std::vector<HidInterfaceInfo>& interfaces) {
    std::vector<HidDiagnosticEntry> entries;
    const std::size_t count = std::min(interfaces.size(), kDiagnosticInterfaceLimit);
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) entries.push_back(build_diagnostic_entry(interfaces[i]));
    return entries;
}

HidResult<std::vector<HidDiagnosticEntry>> list_interfaces(HidBackend& backend) {
    auto interfaces = backend.enumerate();
    if (!interfaces) return std::unexpected(HidError::Io);
    return collect_diagnostic_entries(*interfaces);
}

HidResult<HidDiagnosticEntry> read_interface_descriptor(HidBackend& backend, std::string_view id) {
    auto interfaces = backend.enumerate();
    if (!interfaces) return std::unexpected(HidError::Io);
    for (const auto& info : *interfaces) {
        if (device_id(info) != id) continue;
        HidDiagnosticEntry diagnostic = build_diagnostic_entry(info);
        // Interfaces below the vendor-defined range are reported as protected without being
        // opened.
        if (info.usage_page < kFirstVendorPage) {
            diagnostic.descriptor_status = "protected-interface";
            return diagnostic;
        }
        // This is set before opening, so an open, read or parse failure returns the entry with
        // this status instead of an error.
        diagnostic.descriptor_status = "unavailable";
        const auto device = backend.open(info);
        if (!device) return diagnostic;
        auto collection = read_and_parse_descriptor(*device, info);
        if (!collection) return diagnostic;  // neither the read nor the parse error is passed on
        diagnostic.entry.collections = {std::move(*collection)};
        diagnostic.descriptor_status = "read";
        return diagnostic;
    }
    return std::unexpected(HidError::DeviceUnavailable);
}

nlohmann::ordered_json to_json(const HidDiagnosticEntry& diagnostic) {
    auto json = to_json(diagnostic.entry);
    json["descriptorStatus"] = diagnostic.descriptor_status;
    return json;
}

}  // namespace corvessa
