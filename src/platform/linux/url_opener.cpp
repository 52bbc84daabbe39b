#include "platform/linux/url_opener.h"

#include <gio/gio.h>

#include "shell/shell_operations.h"

namespace corvessa::linux_platform {

std::expected<void, std::string> open_external_link(std::string_view url) {
    const std::string link(url);
    GError* error = nullptr;
    // GIO starts the handler as a process of its own (URL as one argument, no shell)
    // and reaps it itself; nothing here waits for it.
    const gboolean started = g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (!started) return std::unexpected(std::string(kUnableToOpenLink));
    return {};
}

}  // namespace corvessa::linux_platform
