// Feeds arbitrary text to the release-feed parser. Besides not crashing, whatever it
// accepts must hold what the updater relies on: a semantic version, an https package
// address with no NUL in it and a signature.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/semver.h"
#include "updater/update_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvessa;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto offer = parse_update_feed(text, kUpdatePlatformKey);
    if (offer) {
        const auto version = parse_semantic_version(offer->version);
        if (!version || !offer->url.starts_with("https://") || offer->signature.empty()) std::abort();
        if (offer->url.find('\0') != std::string::npos) std::abort();
        if (compare_precedence(*version, *version) != std::strong_ordering::equal) std::abort();
    }
    // The version parser on its own, on the input's first line.
    const auto line = text.substr(0, text.find('\n'));
    if (const auto version = parse_semantic_version(line)) {
        const auto again = parse_semantic_version(line);
        if (!again || compare_precedence(*version, *again) != std::strong_ordering::equal) std::abort();
    }
    return 0;
}
