#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace corvessa {

// Every failure of the core's HID layer is one of these codes; the text form is
// what crosses the command boundary.
enum class HidError : std::uint8_t {
    Io,
    Busy,
    DeviceUnavailable,
    StaleSession,
    WriteTimeout,
    QueueUnavailable,
    InvalidReport,
    CommandNotAllowed,
    FrameDeadline,
    PlaybackInterrupted,
    DescriptorUnsupported,
    ProtocolUnsupported,
};

std::string_view to_string(HidError error) noexcept;
std::optional<HidError> hid_error_from_string(std::string_view text) noexcept;

template <typename T>
using HidResult = std::expected<T, HidError>;

using HidStatus = std::expected<void, HidError>;

}  // namespace corvessa
