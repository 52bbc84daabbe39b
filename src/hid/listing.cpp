/*
 * Builds the device list. Each enumerated interface with a supported profile is opened, its report
 * descriptor is read and parsed against the enumerated usage page and usage, and then it is
 * checked for the reports its profile requires. list_devices runs this for each interface through
 * read_device_descriptor, which wraps read_and_parse_descriptor. An interface that fails at any
 * step is left out; the listing goes on without it.
 */
#include "hid/listing.h"

#include <array>
#include <optional>

#include "hid-descriptor/device_id.h"
#include "hid-io/text.h"

namespace corvessa {

std::string display_product_name(const HidInterfaceInfo& info) {
    if (!info.product || !is_valid_utf8(*info.product)) return "USB Keyboard";
    return *info.product;
}

HidResult<HidCollection> read_and_parse_descriptor(HidDevice& device, const HidInterfaceInfo& info) {
    std::array<std::uint8_t, kDescriptorBufferSize> buffer{};
    const int read = device.get_report_descriptor(buffer);
    if (read < 0) return std::unexpected(HidError::Io);
    // A backend that reports more bytes than the buffer holds, say 5000, is cut to 4096, so the
    // span stays inside the buffer.
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(read), buffer.size());
    return parse_report_descriptor(std::span(buffer).first(length), info.usage_page, info.usage);
}

HidResult<HidCollection> read_device_descriptor(HidDevice& device, const HidInterfaceInfo& info,
                                                DeviceProfile profile) {
    auto collection = read_and_parse_descriptor(device, info);
    if (!collection) return collection;
    if (auto checked = required_reports(profile, *collection); !checked) return std::unexpected(checked.error());
    return collection;
}

HidResult<std::vector<HidDeviceEntry>> list_devices(HidBackend& backend) {
    auto interfaces = backend.enumerate();
    if (!interfaces) return std::unexpected(interfaces.error());

    std::vector<HidDeviceEntry> entries;
    std::optional<HidError> last_error;
    for (const auto& info : *interfaces) {
        const DeviceProfile profile = classify_device(info);
        // Unsupported interfaces are never opened and leave no error behind.
        if (profile == DeviceProfile::Unsupported) continue;
        auto device = backend.open(info);  // closed when it leaves scope, on every path
        if (!device) {
            last_error = HidError::Io;
            continue;
        }
        auto collection = read_device_descriptor(*device, info, profile);
        if (!collection) {
            last_error = collection.error();
            continue;
        }
        entries.push_back(HidDeviceEntry{device_id(info), display_product_name(info), info.vendor_id,
                                         info.product_id, {std::move(*collection)}});
    }
    // Only the last failure is kept. An empty enumeration, or one with no supported interface,
    // yields an empty list rather than an error.
    if (entries.empty() && last_error) return std::unexpected(*last_error);
    return entries;
}

}  // namespace corvessa
