/*
 * Manages an XDG autostart entry for the program: it builds the entry's text with a quoted Exec
 * line, finds the autostart folder from the environment, and reads, writes or removes the entry
 * file. Autostart holds the folder, product name and executable. is_enabled parses the file's
 * [Desktop Entry] group. enable writes a temporary file and renames it over the target, and
 * disable deletes the entry.
 */
#include "platform/linux/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvessa::linux_platform {
namespace fs = std::filesystem;

// Example: /opt/a b$1%x becomes "/opt/a b\$1%%x" after the first pass, and the second pass doubles
// the backslash, giving "/opt/a b\\$1%%x".
std::string quote_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The Exec value is a string value too: its backslashes are escaped once more.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

std::string autostart_entry_text(std::string_view product_name, const fs::path& executable) {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.0\n"
         << "Name=" << product_name << "\n"
         << "Exec=" << quote_exec_argument(executable.string()) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

Autostart::Autostart(fs::path autostart_dir, std::string product_name, fs::path executable)
    : directory_(std::move(autostart_dir)), product_name_(std::move(product_name)), executable_(std::move(executable)) {}

fs::path Autostart::default_directory() {
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to the home
    // folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return fs::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    // Without HOME the entry goes under /.config/autostart.
    return fs::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

fs::path Autostart::entry_path() const { return directory_ / (product_name_ + ".desktop"); }

bool Autostart::is_enabled() const {
    std::ifstream file(entry_path());
    if (!file) return false;
    std::string line;
    bool in_main_group = false;
    while (std::getline(file, line)) {
        // Lines with CRLF endings are compared without their carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Keys count only inside [Desktop Entry]; any other group header turns reading off
            // until that header appears again.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Hidden" && value == "true") return false;
    }
    // An entry that opens and has no Hidden=true counts as enabled, whatever else it holds.
    return true;
}

std::expected<void, std::string> Autostart::enable() const {
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error) return std::unexpected("Unable to create " + directory_.string() + ": " + error.message());
    // Written beside and renamed over, so a reader never sees half an entry.
    const fs::path target = entry_path();
    // The temporary sits in the same folder, so the rename stays within one filesystem.
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << autostart_entry_text(product_name_, executable_);
        // flush reports any earlier write failure; the file closes at the end of this block,
        // before the rename.
        if (!file.flush()) return std::unexpected("Unable to write " + temporary.string());
    }
    fs::rename(temporary, target, error);
    if (error) {
        // The leftover temporary is removed; its error code replaces the rename's, which the
        // message does not carry anyway.
        fs::remove(temporary, error);
        return std::unexpected("Unable to write " + target.string());
    }
    return {};
}

std::expected<void, std::string> Autostart::disable() const {
    std::error_code error;
    // A missing entry is not an error: std::filesystem::remove returns false without setting the
    // code.
    fs::remove(entry_path(), error);
    if (error) return std::unexpected("Unable to remove " + entry_path().string() + ": " + error.message());
    return {};
}

}  // namespace corvessa::linux_platform
