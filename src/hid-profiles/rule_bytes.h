#pragma once

// Small byte tests shared by the report rules. None of them reads past the end of
// the span it is given.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace corvessa::rule_bytes {

using Bytes = std::span<const std::uint8_t>;

// True when `bytes` is at least as long as `prefix` and begins with it.
inline bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (const auto value : prefix) {
        if (bytes[i++] != value) return false;
    }
    return true;
}

// True when every byte in [from, to) that exists is 0.
inline bool zero_between(Bytes bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// True when every byte from `from` to the end is 0 (also when `from` is past the end).
inline bool zero_from(Bytes bytes, std::size_t from) { return zero_between(bytes, from, bytes.size()); }

// `prefix` followed by nothing but zero bytes.
inline bool is_prefix_then_zero(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
    return starts_with(bytes, prefix) && zero_from(bytes, prefix.size());
}

inline std::uint8_t byte_sum(Bytes bytes) {
    unsigned sum = 0;
    for (const auto value : bytes) sum += value;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

inline bool same_bytes(Bytes a, Bytes b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace corvessa::rule_bytes
