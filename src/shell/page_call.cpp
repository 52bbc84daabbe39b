/*
 * Turns a page's JSON text into a command name and an argument value. Oversized text is rejected
 * by length and deep nesting by a plain character scan, both before the full parse, so the parser
 * never sees input past either limit.
 */
#include "shell/page_call.h"

#include <algorithm>

namespace corvessa {
namespace {

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it
// (brackets inside strings do not count); stops as soon as `limit` is passed.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    // depth is the current number of open brackets and deepest the most seen, which the caller
    // compares to the limit.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::expected<PageCall, std::string_view> parse_page_call(std::string_view text) {
    if (text.size() > kMaxCallBytes) return std::unexpected(kCallTooLarge);
    // With the limit at 32, the scan stops at the 33rd nested opener and returns 33, which fails
    // here.
    if (nesting_depth(text, kMaxCallDepth) > kMaxCallDepth) return std::unexpected(kCallTooDeep);
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return std::unexpected(kMalformedCall);
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return std::unexpected(kMalformedCall);
    PageCall call{command->get<std::string>(), nlohmann::json::object()};
    // "args" is moved as it is and may be any JSON type; without it the call gets an empty object.
    if (const auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
    return call;
}

}  // namespace corvessa
