#include "config/asset_pack.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "config/embedded_assets.h"

namespace corvessa {

namespace fs = std::filesystem;

namespace {

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("cannot read " + file.string());
    return bytes;
}

std::expected<PackedBlob, std::string> compress(const std::vector<std::uint8_t>& bytes) {
    // Best compression for everything but the big pictures, whose GIF data hardly shrinks and
    // whose highest level costs minutes per build.
    const int quality = bytes.size() <= (std::size_t{1} << 20) ? BROTLI_MAX_QUALITY : 9;
    PackedBlob blob;
    blob.expanded_size = bytes.size();
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
    blob.compressed.resize(size);
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                               blob.compressed.data())) {
        return std::unexpected(std::string("brotli compression failed"));
    }
    blob.compressed.resize(size);
    return blob;
}

bool contains(std::span<const std::uint8_t> haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A C++ string literal for any bytes: octal escapes never run into the next character.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            std::array<char, 5> escape{};
            escape[0] = '\\';
            escape[1] = static_cast<char>('0' + ((byte >> 6) & 7));
            escape[2] = static_cast<char>('0' + ((byte >> 3) & 7));
            escape[3] = static_cast<char>('0' + (byte & 7));
            out.append(escape.data(), 4);
        }
    }
    return out + '"';
}

}  // namespace

std::expected<std::vector<SourceFile>, std::string> collect_asset_files(const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return std::unexpected("not a folder: " + root.string());
    std::vector<SourceFile> files;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        auto bytes = read_file(it->path());
        if (!bytes) return std::unexpected(bytes.error());
        SourceFile file{.path = "/", .bytes = std::move(*bytes)};
        file.path.append(it->path().lexically_relative(root).generic_string());
        files.push_back(std::move(file));
    }
    if (error) return std::unexpected("cannot list " + root.string() + ": " + error.message());
    std::ranges::sort(files, {}, &SourceFile::path);
    return files;
}

std::string csp_script_hash(std::span<const std::uint8_t> script) {
    std::vector<std::uint8_t> text;
    text.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        text.push_back(script[i]);
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), text.data(), text.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64.data()) + "'";
}

std::expected<AssetPack, std::string> build_asset_pack(std::vector<SourceFile> files) {
    if (sodium_init() < 0) return std::unexpected(std::string("libsodium failed to start"));
    std::ranges::sort(files, {}, &SourceFile::path);
    if (const auto dup = std::ranges::adjacent_find(files, {}, &SourceFile::path); dup != files.end()) {
        return std::unexpected("two files at " + dup->path);
    }

    const SourceFile* entry = nullptr;
    const SourceFile* playback_clock = nullptr;
    const SourceFile* pacer = nullptr;
    std::vector<const SourceFile*> bundle_scripts;
    std::vector<const SourceFile*> bundle_styles;
    for (const auto& file : files) {
        if (file.path.empty() || file.path.front() != '/') return std::unexpected("not an absolute path: " + file.path);
        if (file.path == "/index.html") entry = &file;
        if (file.path == "/keyboard-config/playback-clock.js") playback_clock = &file;
        if (file.path == "/keyboard-config/hid-pacer.js") pacer = &file;
        if (file.path.starts_with("/assets/") && file.path.ends_with(".js")) bundle_scripts.push_back(&file);
        if (file.path.starts_with("/assets/") && file.path.ends_with(".css")) bundle_styles.push_back(&file);
    }
    if (!entry) return std::unexpected(std::string("no /index.html"));
    if (!contains(entry->bytes, style_nonce_placeholder)) {
        return std::unexpected("/index.html has no " + std::string(style_nonce_placeholder));
    }
    if (bundle_scripts.size() != 1 || bundle_styles.size() != 1) {
        return std::unexpected("expected one script and one stylesheet under /assets/, found " +
                               std::to_string(bundle_scripts.size()) + " and " + std::to_string(bundle_styles.size()));
    }

    AssetPack pack;
    for (const auto* script : {playback_clock, bundle_scripts.front(), pacer}) {
        if (script) pack.script_hashes.push_back(csp_script_hash(script->bytes));
    }

    // Identical files are found by their SHA-256 digest.
    std::map<std::string, std::uint32_t> blob_of_content;
    for (auto& file : files) {
        std::string digest(crypto_hash_sha256_BYTES, '\0');
        crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()), file.bytes.data(), file.bytes.size());
        auto [it, fresh] = blob_of_content.try_emplace(std::move(digest), static_cast<std::uint32_t>(pack.blobs.size()));
        if (fresh) {
            auto blob = compress(file.bytes);
            if (!blob) return std::unexpected(blob.error() + " for " + file.path);
            pack.blobs.push_back(std::move(*blob));
        }
        pack.assets.push_back({file.path, it->second});
    }
    return pack;
}

std::expected<void, std::string> write_table_source(const AssetPack& pack, const fs::path& cpp, const fs::path& bin) {
    const auto bin_path = fs::absolute(bin).generic_string();
    if (bin_path.find_first_of("\"\\\n") != std::string::npos) {
        return std::unexpected("unusable path for the blob file: " + bin_path);
    }

    std::ofstream data(bin, std::ios::binary | std::ios::trunc);
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    for (const auto& blob : pack.blobs) {
        offsets.push_back(offset);
        data.write(reinterpret_cast<const char*>(blob.compressed.data()),
                   static_cast<std::streamsize>(blob.compressed.size()));
        offset += blob.compressed.size();
    }
    data.close();
    if (!data) return std::unexpected("cannot write " + bin.string());

    std::ostringstream out;
    out << "// Generated by corvessa_asset_gen from the interface build: do not edit.\n"
           "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
           "#include \"config/embedded_assets.h\"\n\n"
           "// The Brotli streams, " << offset << " bytes, straight from the blob file into read-only data.\n"
           "__asm__(\n"
           "    \".pushsection .rodata.corvessa_assets,\\\"a\\\",@progbits\\n\"\n"
           "    \".balign 16\\n\"\n"
           "    \".globl corvessa_embedded_asset_data\\n\"\n"
           "    \".hidden corvessa_embedded_asset_data\\n\"\n"
           "    \".type corvessa_embedded_asset_data, @object\\n\"\n"
           "    \"corvessa_embedded_asset_data:\\n\"\n"
           "    \".incbin \\\"" << bin_path << "\\\"\\n\"\n"
           "    \".byte 0\\n\"\n"
           "    \".size corvessa_embedded_asset_data, . - corvessa_embedded_asset_data\\n\"\n"
           "    \".popsection\\n\");\n\n"
           "extern \"C\" const std::uint8_t corvessa_embedded_asset_data[];\n\n"
           "namespace corvessa {\n\n"
           "const EmbeddedAssetTable& embedded_asset_table() noexcept {\n"
           "    using namespace std::string_view_literals;\n"
           "    static constexpr std::array<EmbeddedAsset, " << pack.assets.size() << "> assets = {{\n";
    for (const auto& asset : pack.assets) out << "        {" << literal(asset.path) << "sv, " << asset.blob << "},\n";
    out << "    }};\n"
           "    static const std::array<EmbeddedBlob, " << pack.blobs.size() << "> blobs = {{\n";
    for (std::size_t i = 0; i < pack.blobs.size(); ++i) {
        out << "        {corvessa_embedded_asset_data + " << offsets[i] << ", " << pack.blobs[i].compressed.size() << ", "
            << pack.blobs[i].expanded_size << "},\n";
    }
    out << "    }};\n"
           "    static constexpr std::array<std::string_view, " << pack.script_hashes.size() << "> script_hashes = {{\n";
    for (const auto& hash : pack.script_hashes) out << "        " << literal(hash) << "sv,\n";
    out << "    }};\n"
           "    static const EmbeddedAssetTable table{assets, blobs, script_hashes};\n"
           "    return table;\n"
           "}\n\n"
           "}  // namespace corvessa\n";

    std::ofstream source(cpp, std::ios::binary | std::ios::trunc);
    source << out.str();
    source.close();
    if (!source) return std::unexpected("cannot write " + cpp.string());
    return {};
}

}  // namespace corvessa
