#pragma once

// The seam between the window shell and the command side: the calls it hands over,
// the window and system operations the shell commands need, and their texts.

#include <expected>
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

// Where the window shell hands the page's calls.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // True when the name is one of the program's commands (the call is then answered,
    // now or later); false leaves the call unanswered for the shell to reject.
    virtual bool dispatch_command(CommandCall call) = 0;
};

}  // namespace corvessa
