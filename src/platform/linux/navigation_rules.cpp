#include "platform/linux/navigation_rules.h"

namespace corvessa::linux_platform {

NavigationVerdict classify_navigation(std::string_view uri, std::string_view own_origin, std::string_view entry_path) {
    const std::string own_prefix = std::string(own_origin) + "/";
    // A blob the page made (an export) belongs to our origin: "blob:" + origin + "/" + id.
    if (uri.starts_with("blob:") && uri.substr(5).starts_with(own_prefix)) return NavigationVerdict::Download;
    if (uri == own_origin) return NavigationVerdict::Load;
    if (!uri.starts_with(own_prefix)) return NavigationVerdict::Refuse;
    std::string_view path = uri.substr(own_origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/" || path == entry_path) return NavigationVerdict::Load;
    return NavigationVerdict::Download;
}

std::string safe_file_name(std::string_view suggested) {
    constexpr std::size_t kMaxNameBytes = 255;
    if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    for (const char c : suggested) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;  // no control characters
        if (name.empty() && (c == '.' || c == ' ')) continue;              // no hidden or blank-led names
        name.push_back(c);
    }
    if (name.size() > kMaxNameBytes) {
        // Cut before the character that crosses the limit, never inside it.
        std::size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name.empty() ? "download" : name;
}

}  // namespace corvessa::linux_platform
