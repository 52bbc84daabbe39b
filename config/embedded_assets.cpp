/*
 * Serves the program's embedded interface files to the webview. A request path is normalised and
 * then resolved against the sorted asset table, with fallbacks that end at the entry page. The
 * matching Brotli blob is expanded into the response body. An HTML response also gets a fresh
 * random style nonce in place of the placeholder, plus a content security policy completed with
 * that same nonce and the table's script hashes, so body and header agree within one response.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "config/app_config.h"

namespace corvessa {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const noexcept {
    // The binary search relies on the table being sorted by path in byte order; lower_bound
    // returns the first entry not less than path, which counts as a hit only when equal.
    const auto it = std::ranges::lower_bound(assets, path, {}, &EmbeddedAsset::path);
    return it != assets.end() && it->path == path ? &*it : nullptr;
}

std::expected<std::vector<std::uint8_t>, AssetError> expand_blob(const EmbeddedBlob& blob) {
    std::vector<std::uint8_t> out(blob.expanded_size);
    // A null blob pointer or an empty output buffer is replaced by this byte's address, so the
    // decoder is never handed a null pointer.
    std::uint8_t none = 0;
    std::size_t size = out.size();
    // An output buffer of exactly the recorded size: a stream that would expand further fails.
    const auto result = BrotliDecoderDecompress(blob.size, blob.data ? blob.data : &none, &size,
                                                out.empty() ? &none : out.data());
    // A decode failure and a stream shorter than the recorded size are both reported as
    // CorruptBlob.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != blob.expanded_size) {
        return std::unexpected(AssetError::CorruptBlob);
    }
    return out;
}

std::string_view content_type_for(std::string_view path) noexcept {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr std::array<Type, 8> types = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".gif", "image/gif"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const auto slash = path.rfind('/');
    // The extension comes from the last path segment only, so "/a.b/readme" has none and gets
    // octet-stream; matching is case-sensitive, so ".HTML" is not text/html.
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = name.substr(dot);
        for (const auto& type : types) {
            if (type.extension == extension) return type.content_type;
        }
    }
    return "application/octet-stream";
}

std::string make_style_nonce() {
    // sodium_init is idempotent and thread-safe; it fails only without a random source, in
    // which case no nonce can be made that a page could trust.
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // The encoded length includes the terminating NUL: 16 bytes encode to 24 padded characters in
    // a 25-byte string, and the resize at the first NUL drops the terminator.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

std::string request_lookup_path(std::string_view request_path) {
    // For example, "app?x=1#top" becomes "app" and then "/app", while "?x" becomes empty and maps
    // to the entry page.
    request_path = request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
    if (request_path.empty()) return "/index.html";
    std::string path;
    if (request_path.front() != '/') path += '/';
    path += request_path;
    return path;
}

const EmbeddedAsset* resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
    const auto path = request_lookup_path(request_path);
    if (const auto* hit = table.find(path)) return hit;
    if (const auto* hit = table.find(path + ".html")) return hit;
    // For "/docs" the lookups are "/docs", "/docs.html" and "/docs/index.html"; for "/docs/" the
    // third is "/docs/index.html", with no doubled slash.
    if (const auto* hit = table.find(path + (path.ends_with('/') ? "index.html" : "/index.html"))) return hit;
    // As a last fallback, any unknown path is answered with the entry page.
    return table.find("/index.html");
}

namespace {

// Builds a new buffer, replacing non-overlapping occurrences from left to right; inserted text is
// never searched again.
void replace_all(std::vector<std::uint8_t>& body, std::string_view from, std::string_view to) {
    std::vector<std::uint8_t> out;
    out.reserve(body.size());
    auto rest = body.begin();
    while (true) {
        const auto hit = std::search(rest, body.end(), from.begin(), from.end());
        out.insert(out.end(), rest, hit);
        if (hit == body.end()) break;
        out.insert(out.end(), to.begin(), to.end());
        rest = hit + static_cast<std::ptrdiff_t>(from.size());
    }
    body = std::move(out);
}

}  // namespace

AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
    const auto* asset = resolve_asset(table, request_path);
    const AssetResponse failure{.status = 500, .content_type = {}, .csp = {}, .body = {}};
    // A blob index past the end of the table is answered with 500 instead of being used.
    if (!asset || asset->blob >= table.blobs.size()) return failure;
    auto body = expand_blob(table.blobs[asset->blob]);
    if (!body) return failure;

    AssetResponse response{.status = 200,
                           .content_type = std::string(content_type_for(asset->path)),
                           .csp = {},
                           .body = std::move(*body)};
    // The nonce is made per response, so every load of an HTML page gets a different one in both
    // body and header.
    if (asset->path.ends_with(".html")) {
        const auto nonce = make_style_nonce();
        replace_all(response.body, style_nonce_placeholder, nonce);
        response.csp = complete_content_security_policy(configured_content_security_policy, table.script_hashes, nonce);
    }
    return response;
}

AssetResponse serve_asset(std::string_view request_path) {
    return serve_asset(embedded_asset_table(), request_path);
}

}  // namespace corvessa
