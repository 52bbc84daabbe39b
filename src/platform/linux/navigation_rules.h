#pragma once

#include <string>
#include <string_view>

namespace corvessa::linux_platform {

// What the window does with a navigation of its main frame. It has no address bar and no
// back button: whatever replaced the interface would strand the user.
enum class NavigationVerdict {
    Load,      // the interface's own page (a reload, a fragment of it)
    Download,  // a file of ours or a blob of the page: saved, the page stays
    Refuse,    // anything else
};

// `own_origin` is "scheme://authority"; `entry_path` the page's path ("/index.html").
NavigationVerdict classify_navigation(std::string_view uri, std::string_view own_origin, std::string_view entry_path);

// The last path segment of a name a page or server suggested, safe as a file name in a
// folder: no separators, no leading dots, at most 255 bytes; "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

}  // namespace corvessa::linux_platform
