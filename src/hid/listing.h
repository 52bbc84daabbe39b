#pragma once

#include <string>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/device_profile.h"
#include "hid-io/hid_backend.h"

namespace corvessa {

inline constexpr std::size_t kDescriptorBufferSize = 4096;

// "USB Keyboard" when the interface has no product string or none that is valid
// text; an empty product string stays empty.
std::string display_product_name(const HidInterfaceInfo& info);

// Reads an opened interface's descriptor (at most 4096 bytes) and parses it with
// the enumerated usage page and usage; no profile rule.
HidResult<HidCollection> read_and_parse_descriptor(HidDevice& device, const HidInterfaceInfo& info);

// Reads and parses the descriptor of an opened interface, then checks the reports
// its profile requires.
HidResult<HidCollection> read_device_descriptor(HidDevice& device, const HidInterfaceInfo& info,
                                                DeviceProfile profile);

// The supported interfaces of the computer with their parsed descriptors. Errors
// of interfaces left out count only when no entry could be built.
HidResult<std::vector<HidDeviceEntry>> list_devices(HidBackend& backend);

}  // namespace corvessa
