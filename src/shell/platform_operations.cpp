/*
 * Maps one platform operation name to a CommandOutcome. The version and the event listen calls
 * always succeed. The three start-at-login operations go to the StartAtLogin object when one is
 * given. Any other name, or start-at-login without that object, fails with "<operation> is not
 * available".
 */
#include "shell/platform_operations.h"

#include "config/permissions.h"

namespace corvessa {

namespace {

CommandOutcome not_available(std::string_view operation) {
    return CommandOutcome::failure(std::string(operation) + " is not available");
}

CommandOutcome done(const std::expected<void, std::string>& result) {
    // A void success becomes a null result; a failure carries the error text unchanged.
    return result ? CommandOutcome::success(nullptr) : CommandOutcome::failure(result.error());
}

}  // namespace

CommandOutcome answer_platform_operation(std::string_view operation, const PlatformServices& services) {
    namespace op = platform_operation;
    if (operation == op::app_version) return CommandOutcome::success(std::string(services.version));
    if (operation == op::event_listen || operation == op::event_unlisten) {
        return CommandOutcome::success(nullptr);  // every event reaches the page; it filters its own
    }
    if (services.start_at_login != nullptr) {
        if (operation == op::autostart_is_enabled) return CommandOutcome::success(services.start_at_login->is_enabled());
        if (operation == op::autostart_enable) return done(services.start_at_login->enable());
        if (operation == op::autostart_disable) return done(services.start_at_login->disable());
    }
    return not_available(operation);
}

}  // namespace corvessa
