#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hid/hid_commands.h"
#include "shell/shell_operations.h"

namespace corvessa {

// The contact link of a kind ("email", "website", "tiktok"), compared exactly.
std::optional<std::string_view> contact_link(std::string_view kind);
std::string_view report_issue_link();

class CommandDispatcher final : public CommandHandler {
public:
    CommandDispatcher(std::shared_ptr<HidCommands> hid, std::shared_ptr<ShellOperations> shell);

    // True when the name is one of the fourteen commands (the call is then
    // answered, now or later); false leaves the call unanswered for the shell to
    // reject as not found.
    bool dispatch_command(CommandCall call) override;

private:
    std::shared_ptr<HidCommands> hid_;
    std::shared_ptr<ShellOperations> shell_;
};

}  // namespace corvessa
