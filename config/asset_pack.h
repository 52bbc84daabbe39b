#pragma once

// Build-time half of the embedded assets: turns the interface build's output folder into the
// table the program carries. Used by the generator tool and by the tests.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

struct SourceFile {
    std::string path;  // served path, beginning with "/"
    std::vector<std::uint8_t> bytes;
};

struct PackedBlob {
    std::vector<std::uint8_t> compressed;  // Brotli stream
    std::size_t expanded_size = 0;
};

struct PackedAsset {
    std::string path;
    std::uint32_t blob = 0;
};

struct AssetPack {
    std::vector<PackedAsset> assets;  // sorted by path
    std::vector<PackedBlob> blobs;    // one per distinct content, in order of first use
    std::vector<std::string> script_hashes;
};

// Every regular file under `root`, served at its relative path; sorted by path.
std::expected<std::vector<SourceFile>, std::string> collect_asset_files(const std::filesystem::path& root);

// "'sha256-" + Base64(SHA-256(text with every CR LF turned into LF)) + "'".
std::string csp_script_hash(std::span<const std::uint8_t> script);

// Stores each distinct content once and computes the script hashes in policy order: the
// playback clock worker, the application bundle, the pacer worker (workers when present).
// Refuses an output that is not one entry page with the style-nonce placeholder, one script
// and one stylesheet under /assets/.
std::expected<AssetPack, std::string> build_asset_pack(std::vector<SourceFile> files);

// The generated table: `cpp` defines embedded_asset_table(), `bin` holds the blobs it embeds.
std::expected<void, std::string> write_table_source(const AssetPack& pack, const std::filesystem::path& cpp,
                                                    const std::filesystem::path& bin);

}  // namespace corvessa
