#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

namespace corvessa {

// minisign's public key: algorithm "Ed", an 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
    Pure,       // "Ed": Ed25519 over the file itself
    Prehashed,  // "ED": Ed25519 over the file's BLAKE2b-512 digest
};

// A minisign signature file: an untrusted comment line, the signature line, the
// "trusted comment: " line and the global signature over signature and trusted comment.
struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// The public key as configured: one line of standard Base64 of the two-line key file
// (an untrusted comment and the key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view configured);

// The signature as a release feed carries it: standard Base64 of the signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file);

// Incremental check of one file's bytes against a parsed signature: the key id must be
// the key's, the global signature must hold over signature and trusted comment, and the
// file's signature over what was fed. Pure signatures need the whole file at once, so
// they are checked over the bytes handed to `finish`; prehashed ones are fed chunk by chunk.
class MinisignVerifier {
public:
    MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
    // Checks key id and global signature before any byte is read.
    std::expected<void, std::string> check_header() const;
    void update(std::span<const std::uint8_t> chunk);
    // `whole_file`: the complete file for a pure signature (ignored when prehashed).
    std::expected<void, std::string> finish(std::span<const std::uint8_t> whole_file);

private:
    MinisignPublicKey key_;
    MinisignSignature signature_;
    crypto_generichash_state hash_state_{};
};

// The trusted comment binds the signature to one release of one platform: among its
// space-separated tokens (minisign writes "timestamp:... file:..." there by default) it
// holds exactly one "version:X.Y.Z" equal to `version` and exactly one
// "platform:linux-<processor>" equal to `platform`. The error names what is missing.
std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view platform);

}  // namespace corvessa
