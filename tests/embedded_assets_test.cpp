/*
 * Tests build_asset_pack, brotli blob expansion and serve_asset, first over a small pack built in
 * memory from fixture files, then over the table generated from the interface build. The pack
 * stores each distinct file once and records the script hashes the policy lists; serve_asset
 * resolves a request path, expands its blob, and for HTML pages swaps the style-nonce placeholder
 * for a fresh nonce that it also writes into the Content-Security-Policy. The built-table tests
 * pin the program's served paths, content types, shared blobs and policy order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/asset_pack.h"
#include "config/embedded_assets.h"

namespace corvessa {
namespace {

// Both conversions copy char for char with no encoding, so bodies can be compared with the fixture
// strings.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The next search starts after the inserted text, so a replacement that contains from cannot loop,
// and an empty from leaves the text unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A runtime table over an in-memory pack, as the generated source lays it out.
struct PackTable {
    // Views only: each EmbeddedBlob points into the pack's compressed vector and each hash view
    // into its strings, so the pack must outlive this object and stay unchanged.
    explicit PackTable(const AssetPack& pack) {
        for (const auto& asset : pack.assets) assets.push_back({asset.path, asset.blob});
        for (const auto& blob : pack.blobs) blobs.push_back({blob.compressed.data(), blob.compressed.size(), blob.expanded_size});
        for (const auto& hash : pack.script_hashes) hashes.emplace_back(hash);
    }
    // The returned table refers to these three vectors, so the PackTable must stay alive while it
    // is used.
    EmbeddedAssetTable table() const { return {assets, blobs, hashes}; }
    std::vector<EmbeddedAsset> assets;
    std::vector<EmbeddedBlob> blobs;
    std::vector<std::string_view> hashes;
};

// Two style elements carry the placeholder; page_nonce then requires both to receive one and the
// same nonce.
constexpr std::string_view entry_page =
    "<!doctype html><html lang=\"vi\"><head><style nonce=\"__CORVESSA_STYLE_NONCE__\">:root{background:#111113}"
    "</style><style nonce=\"__CORVESSA_STYLE_NONCE__\">p{margin:0}</style></head>"
    "<body><div id=\"root\">Corvessa</div></body></html>";

// The worker scripts are stored with CR LF line ends; the bundle with LF.
std::vector<SourceFile> fixture_files() {
    using namespace std::string_literals;
    // The same bytes go to two paths, so the pack holds 15 assets but 14 blobs.
    const auto gif = "GIF89a\x01\x00\x01\x00rainbow"s;
    return {
        {"/index.html", bytes_of(entry_page)},
        {"/assets/index-T3st.js", bytes_of("abc")},
        {"/assets/index-T3st.css", bytes_of("body{color:red}")},
        {"/keyboard-config/playback-clock.js", bytes_of("x\r\ny\r\n")},
        {"/keyboard-config/hid-pacer.js", bytes_of("self.onmessage = () => {};\r\nconsole.log(1);\r\n")},
        {"/keyboard-config/demo_rainbow.gif", bytes_of(gif)},
        {"/keyboard-config/gifs/cau-vong.gif", bytes_of(gif)},
        {"/keyboard-config/gifs/kiem-tra-mau copy.gif", bytes_of("GIF89a copy")},
        {"/keyboard-config/gifs/catalog.json", bytes_of("{\"items\":[]}")},
        {"/keyboard-config/win60he-grid-900x300.png", bytes_of("\x89PNG")},
        {"/keyboard-config/win60he-grid-900x300.svg", bytes_of("<svg/>")},
        {"/keyboard-config/win60he-ai-prompt.txt", bytes_of("prompt")},
        {"/docs.html", bytes_of("<p>docs</p>")},
        {"/guide/index.html", bytes_of("<p>guide</p>")},
        {"/empty.bin", {}},
    };
}

class FixtureTable : public ::testing::Test {
protected:
    // Building here rather than in a constructor lets ASSERT_TRUE stop the test with the build
    // error. view is made only after pack holds its final value, since it points into pack.
    void SetUp() override {
        auto built = build_asset_pack(fixture_files());
        ASSERT_TRUE(built) << built.error();
        pack = std::move(*built);
        view = std::make_unique<PackTable>(pack);
    }
    EmbeddedAssetTable table() const { return view->table(); }
    AssetPack pack;
    std::unique_ptr<PackTable> view;
};

// The hash is taken after each CR LF becomes LF, so both newline forms give one source, while a
// lone CR is hashed as is. Every source is 53 characters: two quotes, "sha256-" and 44 Base64
// characters for the 32-byte digest.
TEST(ScriptHash, SourceOfSha256OverTextWithLineFeeds) {
    struct Case {
        std::string_view text;
        std::string_view source;
    };
    const Case cases[] = {
        {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
        {"x\ny\n", "'sha256-CYNNSIAI9fHvWJotfO3FJCW+6d0jsiEuTB1nPFy7VOQ='"},
        {"x\r\ny\r\n", "'sha256-CYNNSIAI9fHvWJotfO3FJCW+6d0jsiEuTB1nPFy7VOQ='"},  // not atwSnCA4...
        {"a\rb", "'sha256-r5CBZy3V7zJHowwttbDa/Mm8+YGiau+zxV0hDUP8wU4='"},       // a lone CR stays
    };
    for (const auto& c : cases) {
        const auto source = csp_script_hash(bytes_of(c.text));
        EXPECT_EQ(source, c.source) << c.text;
        EXPECT_EQ(source.size(), 53u);
    }
}

// Policy order is playback clock, bundle, pacer, and both workers are hashed over their LF form
// although they are stored with CR LF.
TEST_F(FixtureTable, ScriptHashesInPolicyOrderOverNormalisedText) {
    EXPECT_EQ(pack.script_hashes, (std::vector<std::string>{
                                      "'sha256-CYNNSIAI9fHvWJotfO3FJCW+6d0jsiEuTB1nPFy7VOQ='",  // playback clock
                                      "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='",  // bundle
                                      "'sha256-oEbHQSJCN9690NFwiUpHYHSI5QkSkxiCNqmPR5q9Ra0='",  // pacer
                                  }));
    // The served worker keeps its stored line ends.
    EXPECT_EQ(text_of(serve_asset(table(), "/keyboard-config/playback-clock.js").body), "x\r\ny\r\n");
}

// demo_rainbow.gif and cau-vong.gif have equal bytes, so both records hold the same blob index.
TEST_F(FixtureTable, IdenticalFilesShareOneBlob) {
    EXPECT_EQ(pack.assets.size(), 15u);
    EXPECT_EQ(pack.blobs.size(), 14u);
    const auto* rainbow = table().find("/keyboard-config/demo_rainbow.gif");
    const auto* cau_vong = table().find("/keyboard-config/gifs/cau-vong.gif");
    ASSERT_TRUE(rainbow && cau_vong);
    EXPECT_EQ(rainbow->blob, cau_vong->blob);
    EXPECT_EQ(serve_asset(table(), "/keyboard-config/demo_rainbow.gif").body,
              serve_asset(table(), "/keyboard-config/gifs/cau-vong.gif").body);
}

// Responses that are not pages carry no policy, and the empty file shows a zero-length blob still
// serves with 200.
TEST_F(FixtureTable, EveryPathServesItsFileExactly) {
    for (const auto& file : fixture_files()) {
        if (file.path.ends_with(".html")) continue;  // pages get a nonce
        const auto response = serve_asset(table(), file.path);
        EXPECT_EQ(response.status, 200) << file.path;
        EXPECT_EQ(response.body, file.bytes) << file.path;
        EXPECT_EQ(response.csp, "") << file.path;
    }
}

// An empty path, "/" or a bare query give the entry page; query and fragment are cut; a missing
// leading slash is added; "/docs" finds docs.html, and "/guide" or "/guide/" find
// guide/index.html. Matching is exact and case-sensitive, and anything not found falls back to
// /index.html, so here resolve_asset never returns null.
TEST_F(FixtureTable, LookupDropsQueryAndFallsBackToTheEntryPage) {
    struct Case {
        std::string_view request;
        std::string_view served;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"?x=1", "/index.html"},
        {"/index.html", "/index.html"},
        {"/keyboard-config/hid-pacer.js?v=2", "/keyboard-config/hid-pacer.js"},
        {"/assets/index-T3st.css#top", "/assets/index-T3st.css"},
        {"assets/index-T3st.js", "/assets/index-T3st.js"},
        {"/keyboard-config/gifs/kiem-tra-mau copy.gif", "/keyboard-config/gifs/kiem-tra-mau copy.gif"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/Docs", "/index.html"},  // case-sensitive
        {"/keyboard-config/gifs/missing.gif", "/index.html"},
        {"/keyboard-config/gifs/kiem-tra-mau%20copy.gif", "/index.html"},  // no percent-decoding
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto* asset = resolve_asset(table(), c.request);
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.served) << c.request;
    }
}

// Only the part before ';' is compared, since responses may add a charset. An unknown extension
// gives application/octet-stream, while a missing path gives text/html because the entry page
// answers it.
TEST_F(FixtureTable, ContentTypeByExtension) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/keyboard-config/hid-pacer.js?v=2", "text/javascript"},
        {"/assets/index-T3st.css", "text/css"},
        {"/keyboard-config/gifs/catalog.json", "application/json"},
        {"/keyboard-config/demo_rainbow.gif", "image/gif"},
        {"/keyboard-config/win60he-grid-900x300.png", "image/png"},
        {"/keyboard-config/win60he-grid-900x300.svg", "image/svg+xml"},
        {"/keyboard-config/win60he-ai-prompt.txt", "text/plain"},
        {"/empty.bin", "application/octet-stream"},
        {"/no/such/file.gif", "text/html"},  // answered with the entry page
    };
    for (const auto& c : cases) {
        const auto response = serve_asset(table(), c.path);
        EXPECT_EQ(response.content_type.substr(0, response.content_type.find(';')), c.type) << c.path;
    }
}

// The nonce the page's style elements carry; fails the test when they differ or are absent.
std::string page_nonce(const std::string& page) {
    // Each match contributes the text up to the next quote; the search resumes one past the last
    // match, and with no match the result is empty.
    constexpr std::string_view open = "<style nonce=\"";
    std::set<std::string> nonces;
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const auto start = at + open.size();
        nonces.insert(page.substr(start, page.find('"', start) - start));
    }
    EXPECT_EQ(nonces.size(), 1u) << page;
    return nonces.empty() ? std::string() : *nonces.begin();
}

// Two loads, one through "/" and one through a missing path that falls back, must each get their
// own nonce: the placeholder is gone, the nonce is 24 characters (16 bytes, Base64 with padding)
// and sits in style-src, and script-src ends with the three fixture hashes in policy order.
TEST_F(FixtureTable, EntryPageCarriesAFreshNonceAndTheCompletedPolicy) {
    const auto first = serve_asset(table(), "/");
    const auto second = serve_asset(table(), "/no/such/page");
    ASSERT_EQ(first.status, 200);
    const auto first_page = text_of(first.body);
    const auto second_page = text_of(second.body);
    EXPECT_EQ(first_page.find(style_nonce_placeholder), std::string::npos);

    const auto nonce = page_nonce(first_page);
    EXPECT_EQ(nonce.size(), 24u);  // 16 random bytes, Base64
    EXPECT_EQ(first.csp,
              "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                  "'; worker-src 'self'; connect-src 'self'; script-src 'self' "
                  "'sha256-CYNNSIAI9fHvWJotfO3FJCW+6d0jsiEuTB1nPFy7VOQ=' "
                  "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=' "
                  "'sha256-oEbHQSJCN9690NFwiUpHYHSI5QkSkxiCNqmPR5q9Ra0='");

    const auto other = page_nonce(second_page);
    EXPECT_NE(nonce, other);
    EXPECT_NE(second.csp.find("'nonce-" + other + "'"), std::string::npos);
    // Apart from the nonce the two loads are the same page.
    EXPECT_EQ(replaced(first_page, nonce, "N"), replaced(second_page, other, "N"));
}

// docs.html, served for "/docs", gets the policy as well and keeps its stored body.
TEST_F(FixtureTable, OtherPagesGetThePolicyToo) {
    const auto response = serve_asset(table(), "/docs");
    EXPECT_EQ(text_of(response.body), "<p>docs</p>");
    EXPECT_TRUE(response.csp.starts_with("default-src 'self';")) << response.csp;
}

// A repeat among 64 draws would shrink the set below 64.
TEST(StyleNonce, FreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) seen.insert(make_style_nonce());
    EXPECT_EQ(seen.size(), 64u);
}

// The first built blob serves as a known-good stream, and each case changes one thing: recorded
// size off by one either way, the stream short by its last byte, or bytes that are not brotli. All
// give CorruptBlob; only the unchanged record expands to its size.
TEST(ExpandBlob, RefusesStreamsThatDoNotMatchTheirRecord) {
    auto built = build_asset_pack(fixture_files());
    ASSERT_TRUE(built) << built.error();
    const auto& good = built->blobs.front();
    const auto size = good.compressed.size();
    struct Case {
        const char* what;
        EmbeddedBlob blob;
    };
    const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Case cases[] = {
        {"recorded size too small", {good.compressed.data(), size, good.expanded_size - 1}},
        {"recorded size too large", {good.compressed.data(), size, good.expanded_size + 1}},
        {"truncated stream", {good.compressed.data(), size - 1, good.expanded_size}},
        {"not brotli", {garbage, sizeof garbage, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_blob(c.blob), std::unexpected(AssetError::CorruptBlob)) << c.what;
    }
    EXPECT_EQ(expand_blob({good.compressed.data(), size, good.expanded_size})->size(), good.expanded_size);
}

// A blob that fails to expand gives 500, and a table without /index.html answers an unknown path
// with 500 and an empty body.
TEST(ServeAsset, BrokenTablesAnswer500) {
    const std::uint8_t garbage[] = {0xFF, 0xFF};
    const EmbeddedBlob blobs[] = {{garbage, sizeof garbage, 10}};
    const EmbeddedAsset with_entry[] = {{"/index.html", 0}};
    const EmbeddedAsset without_entry[] = {{"/a.js", 0}};
    EXPECT_EQ(serve_asset(EmbeddedAssetTable{with_entry, blobs, {}}, "/").status, 500);
    EXPECT_EQ(serve_asset(EmbeddedAssetTable{without_entry, blobs, {}}, "/b.js").status, 500);
    EXPECT_TRUE(serve_asset(EmbeddedAssetTable{without_entry, blobs, {}}, "/b.js").body.empty());
}

// A pack is refused without /index.html or without the placeholder in it, when /assets/ holds
// other than one script and one stylesheet, or when a path appears twice.
TEST(BuildAssetPack, RefusesAnOutputTheProgramCannotServe) {
    struct Case {
        const char* what;
        std::vector<std::string> drop;
        std::vector<SourceFile> add;
    };
    const Case cases[] = {
        {"no entry page", {"/index.html"}, {}},
        {"no style-nonce placeholder", {"/index.html"}, {{"/index.html", bytes_of("<style>p{}</style>")}}},
        {"two scripts", {}, {{"/assets/chunk-2.js", bytes_of("1")}}},
        {"no script", {"/assets/index-T3st.js"}, {}},
        {"no stylesheet", {"/assets/index-T3st.css"}, {}},
        {"a path twice", {}, {{"/docs.html", bytes_of("again")}}},
    };
    for (const auto& c : cases) {
        auto files = fixture_files();
        std::erase_if(files, [&](const SourceFile& f) { return std::ranges::find(c.drop, f.path) != c.drop.end(); });
        files.insert(files.end(), c.add.begin(), c.add.end());
        EXPECT_FALSE(build_asset_pack(std::move(files))) << c.what;
    }
}

// With both /keyboard-config/ scripts removed the pack still builds and lists only the bundle's
// hash.
TEST(BuildAssetPack, WorkersAreHashedOnlyWhenPresent) {
    auto files = fixture_files();
    std::erase_if(files, [](const SourceFile& f) { return f.path.starts_with("/keyboard-config/") && f.path.ends_with(".js"); });
    auto built = build_asset_pack(std::move(files));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->script_hashes, std::vector<std::string>{"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"});
}

// The table generated from this build's interface output.
class BuiltTable : public ::testing::Test {
protected:
    // The table compiled into the program; these tests read paths from it and serve them with the
    // serve_asset that takes only a path.
    static const EmbeddedAssetTable& table() { return embedded_asset_table(); }
};

// collect_asset_files must yield the same paths in the same order as the table, and each file is
// served byte for byte; pages are compared after their nonce is turned back into the placeholder.
TEST_F(BuiltTable, HoldsExactlyTheInterfaceBuildOutput) {
    auto files = collect_asset_files(CORVESSA_UI_DIST_DIR);
    ASSERT_TRUE(files) << files.error();
    ASSERT_EQ(table().assets.size(), files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        const auto& file = (*files)[i];
        EXPECT_EQ(table().assets[i].path, file.path);
        const auto response = serve_asset(file.path);
        ASSERT_EQ(response.status, 200) << file.path;
        if (file.path.ends_with(".html")) {
            const auto page = text_of(response.body);
            EXPECT_EQ(replaced(page, page_nonce(page), style_nonce_placeholder), text_of(file.bytes));
        } else {
            EXPECT_EQ(response.body, file.bytes) << file.path;
        }
    }
}

// Every path the program serves, besides the bundle's script and stylesheet (whose names follow
// the interface build), with the content type it is served with.
constexpr std::string_view served_paths[] = {
    "/index.html",
    "/orvane-logo-p-transparent.svg",
    "/donation-qr.png",
    "/keyboard-config/hid-pacer.js",
    "/keyboard-config/playback-clock.js",
    "/keyboard-config/decode-worker.js",
    "/keyboard-config/aula-f75-grid-900x341.png",
    "/keyboard-config/aula-nova75-grid-900x352.png",
    "/keyboard-config/aula-s75-pro-grid-900x341.png",
    "/keyboard-config/gravastar-k1-grid-900x350.png",
    "/keyboard-config/hero68-he-grid-900x281.png",
    "/keyboard-config/mad60-he-grid-900x300.png",
    "/keyboard-config/mad60-he-v2-grid-900x300.png",
    "/keyboard-config/win60he-grid-900x300.png",
    "/keyboard-config/aula-f75-ai-prompt.txt",
    "/keyboard-config/aula-nova75-ai-prompt.txt",
    "/keyboard-config/aula-s75-pro-ai-prompt.txt",
    "/keyboard-config/gravastar-k1-ai-prompt.txt",
    "/keyboard-config/hero68-he-ai-prompt.txt",
    "/keyboard-config/mad60-he-ai-prompt.txt",
    "/keyboard-config/mad60-he-v2-ai-prompt.txt",
    "/keyboard-config/win60he-ai-prompt.txt",
    "/keyboard-config/aula-f75-grid-900x341.svg",
    "/keyboard-config/aula-s75-pro-grid-900x341.svg",
    "/keyboard-config/gravastar-k1-grid-900x350.svg",
    "/keyboard-config/hero68-he-grid-900x281.svg",
    "/keyboard-config/mad60-he-grid-900x300.svg",
    "/keyboard-config/mad60-he-v2-grid-900x300.svg",
    "/keyboard-config/win60he-grid-900x300.svg",
    "/keyboard-config/aula-f75-layout-900x341.json",
    "/keyboard-config/aula-s75-pro-layout-900x341.json",
    "/keyboard-config/gravastar-k1-layout-900x350.json",
    "/keyboard-config/hero68-he-layout-900x281.json",
    "/keyboard-config/mad60-he-layout-900x300.json",
    "/keyboard-config/mad60-he-v2-layout-900x300.json",
    "/keyboard-config/win60he-layout-900x300.json",
    "/keyboard-config/demo_color_test.gif",
    "/keyboard-config/demo_position.gif",
    "/keyboard-config/demo_rainbow.gif",
    "/keyboard-config/gifs/catalog.json",
    "/keyboard-config/gifs/metadata.json",
    "/keyboard-config/gifs/HUONG_DAN.txt",
    "/keyboard-config/gifs/AULA_F75_02_Space_Invaders_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_03_Domino_Cascade_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_04_Fire_and_Ice_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_12_Thunderbolt_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_14_Neon_Butterfly_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_15_Cosmic_Portal_GIF_Light.gif",
    "/keyboard-config/gifs/AULA_F75_16_Heartbeat_ECG_V4.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_16_Heartbeat_ECG_V4.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_17_Neon_Serpent.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_18_Aurora_Borealis.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_19_Matrix_Rain.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_20_Supernova.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_21_Fire_and_Ice.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_22_Sakura_Bloom.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_23_Thunderstorm.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_24_Pixel_Invader.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_25_Ocean_Tide.gif",
    "/keyboard-config/gifs/AULA_S75_PRO_26_Fireworks_Festival.gif",
    "/keyboard-config/gifs/Cyber_Heartbeat_V2_AULA_F75_Infinite.gif",
    "/keyboard-config/gifs/Cyber_Heartbeat_V2_HERO68_HE_Infinite.gif",
    "/keyboard-config/gifs/Cyber_Heartbeat_V2_WIN60_HE_Infinite.gif",
    "/keyboard-config/gifs/HERO68_HE_05_Ocean_Tide.gif",
    "/keyboard-config/gifs/HERO68_HE_Cyber_Heartbeat_V2.gif",
    "/keyboard-config/gifs/HERO68_HE_HeartBeat_ECG.gif",
    "/keyboard-config/gifs/WIN60HE_Crimson_Protocol_GIF_Light.gif",
    "/keyboard-config/gifs/WIN60HE_Galaxy_Core_GIF_Light.gif",
    "/keyboard-config/gifs/WIN60HE_Neon_Rift_GIF_Light.gif",
    "/keyboard-config/gifs/WIN60HE_Pixel_Heartbeat_GIF_Light.gif",
    "/keyboard-config/gifs/WIN60HE_Pixel_Tetris_Max_900x300.gif",
    "/keyboard-config/gifs/WIN60HE_Thunder_Storm_GIF_Light.gif",
    "/keyboard-config/gifs/WIN60_HE_16_Heartbeat_ECG_V4.gif",
    "/keyboard-config/gifs/WIN60_HE_Fireworks_Festival_V2.gif",
    "/keyboard-config/gifs/cau-vong.gif",
    "/keyboard-config/gifs/kiem-tra-mau.gif",
    "/keyboard-config/gifs/kiem-tra-vi-tri.gif",
    "/keyboard-config/gifs/xoan-oc-trai-tim.gif",
    "/keyboard-config/gifs/xoan-oc-trang-trai-tim-do.gif",
    "/keyboard-config/gifs/Cyber_Heartbeat_V2_MAD60_HE_V2_Infinite.gif",
    "/keyboard-config/gifs/GravaStar_K1_Cyber_Heartbeat_V2.gif",
    "/keyboard-config/gifs/GravaStar_K1_Heartbeat_ECG_V2.gif",
    "/keyboard-config/gifs/MAD60_HE_V2_Heartbeat_ECG_V4.gif",
    "/keyboard-config/gifs/kiem-tra-mau copy.gif",
};

// "?" matches no content type, so a path with an unlisted extension fails the type check.
std::string_view expected_type(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Type types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".json", "application/json"},
        {".gif", "image/gif"},  {".png", "image/png"},        {".svg", "image/svg+xml"}, {".txt", "text/plain"},
    };
    for (const auto& t : types) {
        if (path.ends_with(t.extension)) return t.type;
    }
    return "?";
}

// The 84 listed paths plus the two bundle files under /assets/index- make up all 86 assets; any
// other asset would push the bundle set past two.
TEST_F(BuiltTable, ServesEveryPathOfTheProgramWithItsContentType) {
    std::set<std::string_view> expected(std::begin(served_paths), std::end(served_paths));
    ASSERT_EQ(expected.size(), 84u);
    std::set<std::string_view> bundle;
    for (const auto& asset : table().assets) {
        if (!expected.contains(asset.path)) bundle.insert(asset.path);
    }
    // The rest is the bundle: one script and one stylesheet under /assets/.
    // Their names carry content hashes, so either may sort first.
    ASSERT_EQ(bundle.size(), 2u);
    const auto bundled = [&](std::string_view extension) {
        return std::ranges::count_if(bundle, [&](std::string_view path) {
            return path.starts_with("/assets/index-") && path.ends_with(extension);
        });
    };
    EXPECT_EQ(bundled(".css"), 1);
    EXPECT_EQ(bundled(".js"), 1);
    EXPECT_EQ(table().assets.size(), 86u);

    // Each listed path must be present, non-empty and typed by its extension; the last check shows
    // a query string leaves the type unchanged.
    for (const auto path : served_paths) {
        ASSERT_NE(table().find(path), nullptr) << path;
        const auto response = serve_asset(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_FALSE(response.body.empty()) << path;
        EXPECT_EQ(response.content_type.substr(0, response.content_type.find(';')), expected_type(path)) << path;
    }
    EXPECT_TRUE(serve_asset("/keyboard-config/hid-pacer.js?v=2").content_type.starts_with("text/javascript"));
}

TEST_F(BuiltTable, IdenticalFilesAreStoredOnce) {
    // Paths sharing one blob. The two MAD60 boards have one key list and one canvas, so their
    // layout files are the same bytes as well.
    const std::vector<std::vector<std::string_view>> groups = {
        {"/keyboard-config/demo_rainbow.gif", "/keyboard-config/gifs/cau-vong.gif"},
        {"/keyboard-config/demo_color_test.gif", "/keyboard-config/gifs/kiem-tra-mau.gif",
         "/keyboard-config/gifs/kiem-tra-mau copy.gif"},
        {"/keyboard-config/demo_position.gif", "/keyboard-config/gifs/kiem-tra-vi-tri.gif"},
        {"/keyboard-config/gifs/WIN60_HE_16_Heartbeat_ECG_V4.gif", "/keyboard-config/gifs/MAD60_HE_V2_Heartbeat_ECG_V4.gif"},
        {"/keyboard-config/mad60-he-grid-900x300.png", "/keyboard-config/mad60-he-v2-grid-900x300.png"},
        {"/keyboard-config/mad60-he-layout-900x300.json", "/keyboard-config/mad60-he-v2-layout-900x300.json"},
    };
    // Groups paths by blob index; every group of more than one path must be exactly one of the
    // expected groups.
    std::map<std::uint32_t, std::set<std::string_view>> paths_of_blob;
    for (const auto& asset : table().assets) paths_of_blob[asset.blob].insert(asset.path);
    std::set<std::set<std::string_view>> shared;
    for (const auto& [blob, paths] : paths_of_blob) {
        if (paths.size() > 1) shared.insert(paths);
    }
    std::set<std::set<std::string_view>> expected;
    for (const auto& group : groups) expected.emplace(group.begin(), group.end());
    EXPECT_EQ(shared, expected);
    // The six groups cover 13 paths with 6 blobs, 7 fewer, so 86 assets need 79 blobs.
    EXPECT_EQ(table().blobs.size(), 86u - 7u);
    // Equal counts mean every blob is used by some path.
    EXPECT_EQ(paths_of_blob.size(), table().blobs.size());
    EXPECT_EQ(serve_asset("/keyboard-config/demo_rainbow.gif").body, serve_asset("/keyboard-config/gifs/cau-vong.gif").body);
}

TEST_F(BuiltTable, EveryBlobExpandsToItsRecordedSize) {
    // An empty table would pass the loop without checking anything.
    ASSERT_FALSE(table().blobs.empty());
    for (std::size_t i = 0; i < table().blobs.size(); ++i) {
        const auto expanded = expand_blob(table().blobs[i]);
        ASSERT_TRUE(expanded) << "blob " << i;
        EXPECT_EQ(expanded->size(), table().blobs[i].expanded_size);
    }
    // Sorted and unique: the lookup is a binary search.
    EXPECT_EQ(std::ranges::adjacent_find(table().assets, std::ranges::greater_equal{}, &EmbeddedAsset::path),
              table().assets.end());
}

// For "/", "" and a missing path the answer is the start-up page with charset utf-8, its title,
// status element and text, no style attribute, and the colour #111113 after the nonce'd style
// opening.
TEST_F(BuiltTable, EntryPageIsTheStartUpPlaceholderUnderTheNonce) {
    for (const auto* request : {"/", "", "/keyboard-config/gifs/nothing-here.gif"}) {
        const auto response = serve_asset(request);
        EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << request;
        const auto page = text_of(response.body);
        EXPECT_NE(page.find("<strong>Corvessa</strong>"), std::string::npos);
        EXPECT_NE(page.find("Đang mở ứng dụng…"), std::string::npos);
        EXPECT_NE(page.find("<title>Corvessa</title>"), std::string::npos);
        EXPECT_NE(page.find("id=\"startup\" role=\"status\" aria-live=\"polite\""), std::string::npos);
        // The root colours live in the nonce'd element: a nonce voids 'unsafe-inline', so a
        // style attribute would be blocked.
        const auto nonce = page_nonce(page);
        const auto style = page.find("<style nonce=\"" + nonce + "\">");
        EXPECT_LT(style, page.find("#111113", style));
        EXPECT_EQ(page.find(" style=\""), std::string::npos);
        EXPECT_NE(response.csp.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"), std::string::npos);
    }
}

// The generated table holds one script and one stylesheet under /assets/, and the entry page loads
// each by an exact tag.
TEST_F(BuiltTable, BundleIsOneScriptAndOneStylesheetTheEntryPageNames) {
    std::vector<std::string_view> scripts;
    std::vector<std::string_view> styles;
    for (const auto& asset : table().assets) {
        if (asset.path.starts_with("/assets/") && asset.path.ends_with(".js")) scripts.push_back(asset.path);
        if (asset.path.starts_with("/assets/") && asset.path.ends_with(".css")) styles.push_back(asset.path);
    }
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(styles.size(), 1u);
    const auto page = text_of(serve_asset("/").body);
    EXPECT_NE(page.find("<script type=\"module\" crossorigin src=\"" + std::string(scripts[0]) + "\">"), std::string::npos);
    EXPECT_NE(page.find("<link rel=\"stylesheet\" crossorigin href=\"" + std::string(styles[0]) + "\">"), std::string::npos);

    // The bundle's hash is in the policy, computed over what is served.
    const auto bundle = serve_asset(std::string(scripts[0]) + "?v=1");
    // The bundle is fetched with "?v=1" and must still be served as a script; its served bytes
    // must hash to a source found in both the policy and script_hashes.
    EXPECT_TRUE(bundle.content_type.starts_with("text/javascript"));
    const auto csp = serve_asset("/").csp;
    EXPECT_NE(csp.find("script-src 'self' "), std::string::npos);
    EXPECT_NE(csp.find(csp_script_hash(bundle.body)), std::string::npos) << csp;
    EXPECT_NE(std::ranges::find(table().script_hashes, csp_script_hash(bundle.body)), table().script_hashes.end());
}

// script-src must end with clock, bundle and pacer, each hashed from its served body, and the
// table lists exactly three hashes.
TEST_F(BuiltTable, PolicyListsTheTwoWorkersAndTheBundleByTheirServedBytes) {
    std::string bundle_path;
    for (const auto& asset : table().assets) {
        if (asset.path.starts_with("/assets/") && asset.path.ends_with(".js")) bundle_path = asset.path;
    }
    const auto clock = serve_asset("/keyboard-config/playback-clock.js");
    const auto pacer = serve_asset("/keyboard-config/hid-pacer.js?v=2");
    ASSERT_EQ(clock.status, 200);
    ASSERT_EQ(pacer.status, 200);
    // Both workers are stored with CR LF line ends; their hashes are taken over LF.
    EXPECT_NE(text_of(clock.body).find("\r\n"), std::string::npos);
    // The clock is served with CR LF, so its matching hash shows the line ends are changed only
    // inside csp_script_hash.
    const auto csp = serve_asset("/").csp;
    const auto expected = "script-src 'self' " + csp_script_hash(clock.body) + ' ' +
                          csp_script_hash(serve_asset(bundle_path).body) + ' ' + csp_script_hash(pacer.body);
    ASSERT_GE(csp.size(), expected.size());
    EXPECT_EQ(csp.substr(csp.size() - expected.size()), expected) << csp;
    EXPECT_EQ(table().script_hashes.size(), 3u);
}

}  // namespace
}  // namespace corvessa
