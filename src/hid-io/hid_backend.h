#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid-io/hid_error.h"

namespace corvessa {

// One enumerated HID interface (one top-level collection), as the backend lists it.
struct HidInterfaceInfo {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    // Raw product string bytes (meant to be UTF-8); none when the interface has none.
    std::optional<std::string> product;
};

// An opened interface. Byte counts follow hidapi: a negative value is an error.
// Every report buffer starts with the report id byte (0 for unnumbered reports).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual int write(std::span<const std::uint8_t> report) = 0;
    virtual int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
    virtual int send_feature_report(std::span<const std::uint8_t> report) = 0;
    virtual int get_feature_report(std::span<std::uint8_t> buffer) = 0;
    virtual int get_report_descriptor(std::span<std::uint8_t> buffer) = 0;
};

// The seam between the core and the HID library: hidapi on a real machine, the
// simulated keyboards in tests and in the devhost.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every HID interface of the computer, in enumeration order; "HID_IO" when the
    // library cannot be initialised or cannot enumerate.
    virtual HidResult<std::vector<HidInterfaceInfo>> enumerate() = 0;
    // Opens an interface by its path; nullptr on failure.
    virtual std::unique_ptr<HidDevice> open(const HidInterfaceInfo& info) = 0;
};

}  // namespace corvessa
