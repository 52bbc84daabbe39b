#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/platform_operations.h"

namespace corvessa::linux_platform {

// One argument of an Exec line, quoted by the desktop-entry rules: inside double
// quotes '"', '`', '$' and '\' are escaped, '%' is doubled (it starts field codes),
// and then the string-value escape doubles every backslash once more.
std::string quote_exec_argument(std::string_view argument);

// The autostart entry that starts the program at login: the product name, the
// program's absolute path, no arguments.
std::string autostart_entry_text(std::string_view product_name, const std::filesystem::path& executable);

// Start at login through an XDG autostart entry "<product name>.desktop".
class Autostart final : public StartAtLogin {
public:
    Autostart(std::filesystem::path autostart_dir, std::string product_name, std::filesystem::path executable);

    // The default folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static std::filesystem::path default_directory();

    bool is_enabled() const override;  // the entry exists and is not Hidden=true
    std::expected<void, std::string> enable() const override;
    std::expected<void, std::string> disable() const override;

    std::filesystem::path entry_path() const;

private:
    std::filesystem::path directory_;
    std::string product_name_;
    std::filesystem::path executable_;
};

}  // namespace corvessa::linux_platform
