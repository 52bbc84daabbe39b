#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hid/hid_commands.h"

namespace corvessa {

// One call from the webview, as the window shell hands it over.
struct CommandCall {
    std::string name;
    nlohmann::json args;  // the argument object, as parsed (number kinds kept)
    std::string window;   // label of the calling window
    Responder respond;
};

// The window and system operations the four shell commands need. The desktop
// program implements them for its real window; the devhost records them.
class ShellOperations {
public:
    virtual ~ShellOperations() = default;
    // Sets `closing` and asks the event loop to end with exit code 0.
    virtual void request_exit() = 0;
    // Hides the window and announces "desktop-visibility" false.
    virtual std::expected<void, std::string> desktop_hide(std::string_view window) = 0;
    // Starts the system's URL handler; "Unable to open external link" on failure.
    virtual std::expected<void, std::string> open_external_link(std::string_view url) = 0;
};

inline constexpr std::string_view kUnknownContactLink = "Unknown contact link";
inline constexpr std::string_view kUnableToOpenLink = "Unable to open external link";

// The contact link of a kind ("email", "website", "tiktok"), compared exactly.
std::optional<std::string_view> contact_link(std::string_view kind);
std::string_view report_issue_link();

class CommandDispatcher {
public:
    CommandDispatcher(std::shared_ptr<HidCommands> hid, std::shared_ptr<ShellOperations> shell);

    // True when the name is one of the fourteen commands (the call is then
    // answered, now or later); false leaves the call unanswered for the shell to
    // reject as not found.
    bool dispatch_command(CommandCall call);

private:
    std::shared_ptr<HidCommands> hid_;
    std::shared_ptr<ShellOperations> shell_;
};

}  // namespace corvessa
