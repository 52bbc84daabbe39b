#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvessa {

// The largest call a page may send, as JSON text: sixteen times the largest call the
// interface makes (a frame of eight 65-byte packets), and small enough that reading it
// never holds up the program's main thread.
inline constexpr std::size_t kMaxCallBytes = 64 * 1024;
// Arrays and objects inside one another; a real call has three levels.
inline constexpr std::size_t kMaxCallDepth = 32;

inline constexpr std::string_view kCallTooLarge = "call too large";
inline constexpr std::string_view kCallTooDeep = "call nested too deeply";
inline constexpr std::string_view kMalformedCall = "malformed call";

// One call from a page: {"cmd": NAME, "args": OBJECT}, "args" optional.
struct PageCall {
    std::string command;
    nlohmann::json args;
};

// Reads a call's JSON text. Its size and its nesting are checked before the text is
// parsed; the error is one of the texts above.
std::expected<PageCall, std::string_view> parse_page_call(std::string_view text);

}  // namespace corvessa
