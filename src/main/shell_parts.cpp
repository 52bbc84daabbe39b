/*
 * Builds the shell's two parts from one window, HID state and link opener: a ShellLogic, and a
 * CommandDispatcher that is handed that same logic alongside the HID commands.
 */
#include "main/command_dispatcher.h"
#include "main/shell_logic.h"
#include "shell/program.h"

namespace corvessa {

ShellParts make_shell_parts(std::shared_ptr<WindowShell> window, HidState state, std::shared_ptr<HidCommands> hid,
                            LinkOpener open_link) {
    auto logic = std::make_shared<ShellLogic>(std::move(window), std::move(state), std::move(open_link));
    auto commands = std::make_shared<CommandDispatcher>(std::move(hid), logic);
    return {std::move(logic), std::move(commands)};
}

}  // namespace corvessa
