#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_backend.h"

namespace corvessa {

inline constexpr std::size_t kDiagnosticInterfaceLimit = 256;
inline constexpr std::size_t kDiagnosticNameLimit = 120;

struct HidDiagnosticEntry {
    HidDeviceEntry entry;
    std::string descriptor_status;  // "not-read", "read", "unavailable", "protected-interface"
};

// Drops control characters (U+0000-U+001F, U+007F-U+009F) and keeps the first 120
// characters (code points) that remain.
std::string clean_product_name(std::string_view text);

HidDiagnosticEntry build_diagnostic_entry(const HidInterfaceInfo& info);
std::vector<HidDiagnosticEntry> collect_diagnostic_entries(const std::vector<HidInterfaceInfo>& interfaces);

// Read-only: lists the first 256 HID interfaces; nothing is opened.
HidResult<std::vector<HidDiagnosticEntry>> list_interfaces(HidBackend& backend);
// Reads and parses one vendor-defined interface's descriptor, without profile rules.
HidResult<HidDiagnosticEntry> read_interface_descriptor(HidBackend& backend, std::string_view device_id);

nlohmann::ordered_json to_json(const HidDiagnosticEntry& entry);

}  // namespace corvessa
