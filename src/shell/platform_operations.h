#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hid/hid_commands.h"

namespace corvessa {

// Start at login, as the platform provides it.
class StartAtLogin {
public:
    virtual ~StartAtLogin() = default;
    virtual bool is_enabled() const = 0;
    virtual std::expected<void, std::string> enable() const = 0;
    virtual std::expected<void, std::string> disable() const = 0;
};

// What answers the platform operations of a page: the program's version and start at login.
struct PlatformServices {
    std::string_view version;
    const StartAtLogin* start_at_login = nullptr;
};

// The answer to one platform operation that the permission check has let through, other
// than the updater's (`UpdaterSteps::run`, which answers off the caller's thread). The
// desktop shell and the devhost both answer through here, so a page sees the same values
// and texts from either.
CommandOutcome answer_platform_operation(std::string_view operation, const PlatformServices& services);

}  // namespace corvessa
