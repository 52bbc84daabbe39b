/*
 * Maps HidError codes to their text names and back through a single fixed table, using a linear
 * search in each direction. Both lookups are exact, case-sensitive matches, so a name from
 * to_string parses back to the same code.
 */
#include "hid-io/hid_error.h"

#include <array>
#include <utility>

namespace corvessa {
namespace {

constexpr std::array<std::pair<HidError, std::string_view>, 12> kNames{{
    {HidError::Io, "HID_IO"},
    {HidError::Busy, "HID_BUSY"},
    {HidError::DeviceUnavailable, "HID_DEVICE_UNAVAILABLE"},
    {HidError::StaleSession, "HID_STALE_SESSION"},
    {HidError::WriteTimeout, "HID_WRITE_TIMEOUT"},
    {HidError::QueueUnavailable, "HID_QUEUE_UNAVAILABLE"},
    {HidError::InvalidReport, "HID_INVALID_REPORT"},
    {HidError::CommandNotAllowed, "HID_COMMAND_NOT_ALLOWED"},
    {HidError::FrameDeadline, "HID_FRAME_DEADLINE"},
    {HidError::PlaybackInterrupted, "HID_PLAYBACK_INTERRUPTED"},
    {HidError::DescriptorUnsupported, "HID_DESCRIPTOR_UNSUPPORTED"},
    {HidError::ProtocolUnsupported, "HID_PROTOCOL_UNSUPPORTED"},
}};

}  // namespace

std::string_view to_string(HidError error) noexcept {
    for (const auto& [code, name] : kNames) {
        if (code == error) return name;
    }
    // A value absent from the table is reported as "HID_IO".
    return "HID_IO";
}

std::optional<HidError> hid_error_from_string(std::string_view text) noexcept {
    for (const auto& [code, name] : kNames) {
        if (name == text) return code;
    }
    // Unknown or differently cased text gives no code.
    return std::nullopt;
}

}  // namespace corvessa
