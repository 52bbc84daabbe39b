#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvessa {

// The program's own commands, as the interface names them.
inline constexpr std::array<std::string_view, 15> own_commands = {
    "desktop_exit",
    "desktop_hide",
    "hid_close",
    "hid_diagnostic_descriptor",
    "hid_diagnostic_list",
    "hid_list",
    "hid_open",
    "hid_read_feature",
    "hid_stop_stream",
    "hid_write",
    "hid_write_feature",
    "hid_write_nova_frame",
    "hid_write_paced",
    "open_contact_link",
    "open_report_issue",
};

// The platform services the interface uses besides its own commands.
namespace platform_operation {
inline constexpr std::string_view app_version = "app:version";
inline constexpr std::string_view autostart_is_enabled = "autostart:is_enabled";
inline constexpr std::string_view autostart_enable = "autostart:enable";
inline constexpr std::string_view autostart_disable = "autostart:disable";
inline constexpr std::string_view updater_check = "updater:check";
inline constexpr std::string_view updater_download = "updater:download";
inline constexpr std::string_view updater_install = "updater:install";
inline constexpr std::string_view resources_close = "resources:close";
inline constexpr std::string_view event_listen = "event:listen";
inline constexpr std::string_view event_unlisten = "event:unlisten";
}  // namespace platform_operation

inline constexpr std::array<std::string_view, 10> platform_operations = {
    platform_operation::app_version,       platform_operation::autostart_is_enabled,
    platform_operation::autostart_enable,  platform_operation::autostart_disable,
    platform_operation::updater_check,     platform_operation::updater_download,
    platform_operation::updater_install,   platform_operation::resources_close,
    platform_operation::event_listen,      platform_operation::event_unlisten,
};

// One named permission: the operations it allows and those it denies. None carries a scope.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionManifest {
    std::string key;
    std::vector<Permission> permissions;
    std::optional<std::string> default_permission;

    const Permission* find(std::string_view identifier) const noexcept;
};

// The grant that is enforced: which operations, for which window, from which origin.
struct CommandAllowlist {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    std::string window_label;
};

// Manifest of the own commands: "allow-" / "deny-" per command (underscores as hyphens), then
// the groups "hid-streaming" and "hid-diagnostics"; no default permission.
PermissionManifest make_own_permission_manifest();

// The own commands (through their allow permissions) and the platform operations above, for the
// window "main"; nothing denied.
CommandAllowlist resolve_command_allowlist(const PermissionManifest& own);

enum class PermissionRefusal : std::uint8_t {
    UnknownOperation,  // not granted at all, or explicitly denied
    WrongWindow,
    ForeignOrigin,
};

std::string_view to_string(PermissionRefusal refusal) noexcept;

// Who is calling: the label of the window whose page sent the call and that page's URL (or
// its origin alone, as an HTTP Origin header gives it).
struct InvocationSource {
    std::string_view window_label;
    std::string_view page_url;
};

// "scheme://authority" of a URL, scheme and host lower-cased; empty when the text has none.
std::string origin_of(std::string_view url);

// What a call needs granted besides its own operation, judged by its arguments: a paced frame
// sends what lone writes of its kind would, so it needs "hid_write_feature" for feature reports
// and "hid_write" for output reports; both while "feature" is not a plain boolean (such a call
// is refused for its arguments anyway, but never on a grant narrower than either).
std::vector<std::string_view> implied_operations(std::string_view operation, const nlohmann::json& args);

// Run for every call from a page before anything of the operation runs. `own_origin` is the
// origin the program serves its pages from: "corvessa://app" in the desktop shell,
// "http://127.0.0.1:PORT" in the devhost.
std::expected<void, PermissionRefusal> check_invocation(const CommandAllowlist& allowlist,
                                                        std::string_view operation,
                                                        const nlohmann::json& args,
                                                        const InvocationSource& source,
                                                        std::string_view own_origin);

}  // namespace corvessa
