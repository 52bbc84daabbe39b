#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa {

// The release manifest ("latest.json") is read whole into memory; one larger than this is
// refused while it is read.
inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

// The key of this build's entry under "platforms". Releases publish one binary per
// operating system and processor: "linux-x86_64", "linux-aarch64".
#if defined(__x86_64__)
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatformKey = "linux-aarch64";
#else
#error "no update platform key for this processor"
#endif

// What a manifest offers this platform. The manifest itself is not signed: `version`
// is trusted only once the package's signed trusted comment names it too.
struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;  // plain text
    std::string url;                   // https://
    std::string signature;             // Base64 of the minisign signature file
};

// Parses a manifest strictly:
//   {"version": "X.Y.Z", "notes": "text" (optional), "pub_date": "text" (optional),
//    "platforms": {"<platform key>": {"url": "https://...", "signature": "<Base64>"}, ...}}
// No other keys; `version` a semantic version. Newer or not is the caller's question.
// The error is a short text naming what is wrong.
std::expected<UpdateOffer, std::string> parse_update_feed(std::string_view text, std::string_view platform_key);

}  // namespace corvessa
