#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvessa::linux_platform {

// Starts the user's default handler for the link (browser, mail program) and
// returns without waiting for it; "Unable to open external link" on failure.
std::expected<void, std::string> open_external_link(std::string_view url);

}  // namespace corvessa::linux_platform
