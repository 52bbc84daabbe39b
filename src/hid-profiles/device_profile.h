#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_error.h"
#include "hid-io/text.h"

namespace corvessa {

enum class DeviceProfile : std::uint8_t {
    Win60He = 0,
    NewStar = 1,
    K1F75 = 2,
    S75Pro = 3,
    Nova75 = 4,
    Mad60He = 5,
    Hero68He = 6,
    Win60Se = 7,
    Unsupported = 8,
};

struct HidInterfaceInfo;

bool is_generic_keyboard_name(std::string_view name);
bool is_f75_name(std::string_view name);
// One of the K1's own names (normalized, compared without spaces and punctuation).
bool is_k1_name(std::string_view name);

DeviceProfile classify_device(std::uint16_t vendor_id, std::uint16_t product_id, std::uint16_t usage_page,
                              std::uint16_t usage, const std::optional<std::string>& product);
DeviceProfile classify_device(const HidInterfaceInfo& info);

// Checks the reports the profile's protocol needs, in their fixed order.
HidStatus required_reports(DeviceProfile profile, const HidCollection& collection);

}  // namespace corvessa
