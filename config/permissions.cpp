/*
 * Defines the program's own command permissions and checks each command invocation against them.
 * The manifest holds an "allow-" and a "deny-" permission for each own command, plus two grouped
 * permissions. Resolving the allowlist reads only the per-command allow permissions and then
 * appends the platform operations. check_invocation requires three things in order: the operation
 * and everything it implies must be allowed and not denied, the call must come from the
 * allowlist's window, and the page's origin must match the program's own.
 */
#include "config/permissions.h"

#include <algorithm>
#include <cctype>

namespace corvessa {

namespace {

// Command names use underscores and permission identifiers use hyphens, so "hid_open" gives
// "allow-hid-open".
std::string hyphenated(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

std::vector<std::string> names(std::initializer_list<std::string_view> list) {
    return {list.begin(), list.end()};
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const Permission* PermissionManifest::find(std::string_view identifier) const noexcept {
    // A linear search by identifier in which the first match wins.
    const auto it = std::ranges::find(permissions, identifier, &Permission::identifier);
    return it == permissions.end() ? nullptr : &*it;
}

PermissionManifest make_own_permission_manifest() {
    PermissionManifest manifest{.key = "__app-acl__", .permissions = {}, .default_permission = std::nullopt};
    for (const auto command : own_commands) {
        manifest.permissions.push_back({"allow-" + hyphenated(command), {std::string(command)}, {}});
        // A deny permission lists its command in its deny set and allows nothing.
        manifest.permissions.push_back({"deny-" + hyphenated(command), {}, {std::string(command)}});
    }
    // The grouped permissions sit in the manifest, but resolve_command_allowlist looks up only
    // per-command allow identifiers, so they add nothing to the allowlist.
    manifest.permissions.push_back({"hid-streaming",
                                    names({"hid_list", "hid_open", "hid_write", "hid_close", "hid_write_feature",
                                           "hid_write_nova_frame", "hid_write_paced", "hid_read_feature",
                                           "hid_stop_stream"}),
                                    {}});
    manifest.permissions.push_back({"hid-diagnostics", names({"hid_diagnostic_list", "hid_diagnostic_descriptor"}), {}});
    return manifest;
}

CommandAllowlist resolve_command_allowlist(const PermissionManifest& own) {
    // denied starts empty, and nothing in this function fills it.
    CommandAllowlist allowlist{.allowed = {}, .denied = {}, .window_label = "main"};
    for (const auto command : own_commands) {
        if (const auto* permission = own.find("allow-" + hyphenated(command))) {
            for (const auto& operation : permission->allow) {
                // A command is added to allowed only once, even if several permissions grant it.
                if (!contains(allowlist.allowed, operation)) allowlist.allowed.push_back(operation);
            }
        }
    }
    for (const auto operation : platform_operations) allowlist.allowed.emplace_back(operation);
    return allowlist;
}

std::string_view to_string(PermissionRefusal refusal) noexcept {
    switch (refusal) {
        case PermissionRefusal::UnknownOperation: return "operation not allowed";
        case PermissionRefusal::WrongWindow: return "operation not allowed from this window";
        case PermissionRefusal::ForeignOrigin: return "operation not allowed from this page";
    }
    return "operation not allowed";
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    // No "://", or a scheme of zero length, gives an empty origin, which check_invocation refuses.
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const auto authority_start = scheme_end + 3;
    auto authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    if (authority_end == authority_start) return {};
    // Lower-casing the authority also lower-cases any user information, which only makes an
    // origin carrying some (never ours) differ the more.
    return lower(url.substr(0, authority_end));
}

std::vector<std::string_view> implied_operations(std::string_view operation, const nlohmann::json& args) {
    // Only hid_write_paced implies other operations: the write kind selected by its "feature"
    // flag.
    if (operation != "hid_write_paced") return {};
    const auto feature = args.is_object() ? args.find("feature") : args.end();
    // Without a boolean "feature", both write kinds are required, because the arguments cannot
    // tell which one will be used.
    if (feature == args.end() || !feature->is_boolean()) return {"hid_write", "hid_write_feature"};
    if (feature->get<bool>()) return {"hid_write_feature"};
    return {"hid_write"};
}

std::expected<void, PermissionRefusal> check_invocation(const CommandAllowlist& allowlist,
                                                        std::string_view operation,
                                                        const nlohmann::json& args,
                                                        const InvocationSource& source,
                                                        std::string_view own_origin) {
    const auto granted = [&](std::string_view name) {
        // An empty name is never granted, and a denied name is refused even when it is also
        // allowed.
        return !name.empty() && contains(allowlist.allowed, name) && !contains(allowlist.denied, name);
    };
    // A refusal of the operation or of any implied operation is reported as UnknownOperation,
    // before the window and origin are checked.
    if (!granted(operation) || !std::ranges::all_of(implied_operations(operation, args), granted)) {
        return std::unexpected(PermissionRefusal::UnknownOperation);
    }
    if (source.window_label != allowlist.window_label) return std::unexpected(PermissionRefusal::WrongWindow);
    const auto origin = origin_of(source.page_url);
    // own_origin is only lower-cased, so it matches only when given as scheme and authority
    // without a path.
    if (origin.empty() || origin != lower(own_origin)) return std::unexpected(PermissionRefusal::ForeignOrigin);
    return {};
}

}  // namespace corvessa
