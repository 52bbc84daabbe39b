#pragma once

// How the program's parts meet: the platform layer builds the window and runs the
// program; the shell's logic and the command dispatcher come from the platform-neutral
// side through make_shell_parts, so that neither side includes the other.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hid/hid_commands.h"
#include "hid/hid_state.h"
#include "shell/shell_operations.h"
#include "shell/window_shell.h"

namespace corvessa {

// The program: one instance with its window "main", tray and command channel.
// Returns only through the event loop's exit request (or a fatal start-up error).
int app_main(int argc, char** argv);

// Starts the system's URL handler for a link.
using LinkOpener = std::function<std::expected<void, std::string>(std::string_view)>;

struct ShellParts {
    std::shared_ptr<ShellEvents> events;          // the window's and tray's reports
    std::shared_ptr<CommandHandler> commands;     // the page's calls
};

ShellParts make_shell_parts(std::shared_ptr<WindowShell> window, HidState state, std::shared_ptr<HidCommands> hid,
                            LinkOpener open_link);

}  // namespace corvessa
