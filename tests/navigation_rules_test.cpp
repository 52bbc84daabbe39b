// Where the window may go: only its own page loads; files of ours and the page's blobs are
// saved; everything else is refused.

#include <gtest/gtest.h>

#include "platform/linux/navigation_rules.h"

namespace corvessa::linux_platform {
namespace {

// One URI and the verdict classify_navigation must give for it.
struct NavigationCase {
    const char* uri;
    NavigationVerdict verdict;
};

TEST(NavigationRules, LoadsOnlyTheOwnPageAndSavesFilesOfOurs) {
    // Query and fragment do not change a Load, and the origin alone, with or without a slash,
    // counts as the page. Any other path on our origin, even "/index.html/x", downloads. A blob
    // URL downloads only when its inner origin is exactly ours. The host must match whole, so
    // "app.example.test" is refused.
    const std::vector<NavigationCase> cases = {
        {"corvessa://app/index.html", NavigationVerdict::Load},
        {"corvessa://app/index.html#settings", NavigationVerdict::Load},
        {"corvessa://app/index.html?x=1", NavigationVerdict::Load},
        {"corvessa://app/", NavigationVerdict::Load},
        {"corvessa://app", NavigationVerdict::Load},
        {"corvessa://app/keyboard-config/gifs/x.gif", NavigationVerdict::Download},
        {"corvessa://app/keyboard-config/reference/win60he.png#top", NavigationVerdict::Download},
        {"corvessa://app/other.html", NavigationVerdict::Download},
        {"corvessa://app/index.html/x", NavigationVerdict::Download},
        {"blob:corvessa://app/3f2a9c1e-7b1d-4e0a-9a51-0c6f3f1d2b7e", NavigationVerdict::Download},
        {"blob:https://example.test/3f2a9c1e", NavigationVerdict::Refuse},
        {"blob:corvessa://app.example.test/3f2a9c1e", NavigationVerdict::Refuse},
        {"corvessa://app.example.test/index.html", NavigationVerdict::Refuse},
        {"corvessa://other/index.html", NavigationVerdict::Refuse},
        {"https://example.test/", NavigationVerdict::Refuse},
        {"about:blank", NavigationVerdict::Refuse},
        {"data:text/html,<p>x</p>", NavigationVerdict::Refuse},
        {"", NavigationVerdict::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // Origin and page path are passed in rather than built in, so every verdict here holds for
        // this origin and page only.
        EXPECT_EQ(classify_navigation(c.uri, "corvessa://app", "/index.html"), c.verdict);
    }
}

TEST(NavigationRules, OffersOnlyAPlainFileName) {
    // Directory parts are cut at either kind of slash and leading dots are dropped. A newline is
    // removed, non-ASCII text is kept, and a name that ends up empty becomes "download".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"win60-he-config.json", "win60-he-config.json"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b.json", "b.json"},
        {"..", "download"},
        {"", "download"},
        {"line\nbreak.json", "linebreak.json"},
        {"bàn phím.gif", "bàn phím.gif"},
        {std::string(300, 'a'), std::string(255, 'a')},
        // Cut at 255 bytes, never inside a character: 127 two-byte characters fit.
        {"a" + [] { std::string s; for (int i = 0; i < 200; ++i) s += "é"; return s; }(),
         "a" + [] { std::string s; for (int i = 0; i < 127; ++i) s += "é"; return s; }()},
    };
    for (const auto& [suggested, name] : cases) {
        SCOPED_TRACE(suggested);
        EXPECT_EQ(safe_file_name(suggested), name);
    }
}

}  // namespace
}  // namespace corvessa::linux_platform
