#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// One stored file content: a Brotli stream and the size it expands to.
struct EmbeddedBlob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t expanded_size = 0;
};

// One served path. Several paths may share a blob when their files are identical.
struct EmbeddedAsset {
    std::string_view path;  // absolute, beginning with "/"
    std::uint32_t blob = 0;
};

// Everything the webview is served, fixed when the program is built.
struct EmbeddedAssetTable {
    std::span<const EmbeddedAsset> assets;  // sorted by path (byte order), no duplicates
    std::span<const EmbeddedBlob> blobs;
    // Content-security-policy sources, one per script asset, in policy order.
    std::span<const std::string_view> script_hashes;

    const EmbeddedAsset* find(std::string_view path) const noexcept;
};

// The table generated from the interface build; defined in the generated source.
const EmbeddedAssetTable& embedded_asset_table() noexcept;

// Written in the entry page's inline style element; replaced by a fresh nonce per response.
inline constexpr std::string_view style_nonce_placeholder = "__CORVESSA_STYLE_NONCE__";

struct AssetResponse {
    int status = 0;
    std::string content_type;
    std::string csp;  // the Content-Security-Policy header; empty: send none
    std::vector<std::uint8_t> body;
};

enum class AssetError : std::uint8_t {
    CorruptBlob,  // a stored stream does not expand to its recorded size: a build fault
};

std::expected<std::vector<std::uint8_t>, AssetError> expand_blob(const EmbeddedBlob& blob);

// The content type of a path, by its extension.
std::string_view content_type_for(std::string_view path) noexcept;

// A fresh nonce from the system's secure random source (16 bytes, standard Base64).
std::string make_style_nonce();

// The path to look up for a request target: query and fragment dropped, a leading "/"
// implied, "" naming the entry page.
std::string request_lookup_path(std::string_view request_path);

// The entry found for a request: the path itself, then path + ".html", path + "/index.html",
// and last the entry page, so every path of the origin is answered. Null only when the table
// has no entry page.
const EmbeddedAsset* resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path);

// Answers one request of the webview for the program's own origin: 200 with the expanded file
// and its type; an HTML file gets a fresh style nonce and the policy completed for it. A table
// without an entry page or a blob that does not expand answers 500 with an empty body.
AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view request_path);
AssetResponse serve_asset(std::string_view request_path);

}  // namespace corvessa
