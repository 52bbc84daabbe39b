#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace corvessa {

// The one window of the program.
struct WindowSettings {
    std::string label;
    std::string url;  // resolved against the embedded assets
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::uint32_t background_rgba = 0;  // 0xRRGGBBAA, shown before the page paints
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // release manifests (HTTPS, path ending in /latest.json)
    std::string pubkey;                  // minisign public key file, standard Base64 of both lines
    std::string install_mode;
};

// Every setting of the application itself; nothing is read from a file or the command line.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string content_security_policy;  // as configured; completed per HTML response
    UpdaterSettings updater;
};

// What the platform's application queries answer.
struct AppIdentity {
    std::string name;
    std::string version;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::string author;
    std::string description;
};

inline constexpr std::string_view product_name = "Corvessa";
inline constexpr std::string_view app_version = "0.1.8";
inline constexpr std::string_view app_identifier = "app.corvessa.desktop";
inline constexpr std::string_view main_window_label = "main";

// The policy the interface runs under. The command channel is a script message handler in the
// desktop shell and same-origin HTTP in the devhost, so "connect-src" needs no other origin.
inline constexpr std::string_view configured_content_security_policy =
    "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
    "worker-src 'self'; connect-src 'self'";

AppConfig make_app_config();
AppIdentity make_app_identity();

// The policy for one HTML response: a nonce source appended to "style-src" (which voids
// 'unsafe-inline' there) and a "script-src" of 'self' followed by the script hashes.
std::string complete_content_security_policy(std::string_view configured,
                                             std::span<const std::string_view> script_hashes,
                                             std::string_view style_nonce);

}  // namespace corvessa
