#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvessa {

struct HidInterfaceInfo;

// SipHash-1-3 with keys k0 = k1 = 0.
std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> bytes) noexcept;

// The stable textual id of an interface path: SipHash-1-3 over the path length + 1
// (8 bytes little-endian), the path bytes and a NUL, as 16 lower-case hex digits.
std::string device_id_for_path(std::string_view path);
std::string device_id(const HidInterfaceInfo& info);

}  // namespace corvessa
