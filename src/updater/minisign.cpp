/*
 * Parses minisign public keys and signature files, each given as Base64 of the whole text file,
 * and verifies a package against them with libsodium. The two parsers decode the outer Base64,
 * split the text into lines and decode the binary line into algorithm, key id and key or signature
 * bytes. `MinisignVerifier` takes the package piece by piece through `update`, then `finish`
 * checks the key id and the trusted comment's global signature before the package's own.
 * `check_trusted_comment` requires the signed comment to name the expected version and platform.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvessa {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// A signature file is four short lines; anything much larger is not one.
constexpr std::size_t kMaxSignatureFileBytes = 4096;

void ensure_sodium() {
    static std::once_flag once;
    // sodium_init only fails where no random source exists; verification needs none.
    std::call_once(once, [] {
        if (sodium_init() < 0) return;
    });
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text, std::string_view what) {
    // Every 4 characters decode to at most 3 bytes, plus slack: an 8-character text gets 9 bytes
    // of room and decodes to at most 6.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored and `end` must reach the text's end, so trailing whitespace or
    // garbage fails instead of being dropped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected(std::string(what) + " is not standard Base64");
    }
    out.resize(length);
    return out;
}

// The file's lines, each without its line end ("\n", or "\r\n" as some editors leave).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a line end is kept, and a final line end adds no empty line:
        // "a\nb\n" gives two lines.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view configured) {
    if (configured.size() > kMaxSignatureFileBytes) return std::unexpected(std::string("the public key is too long"));
    const auto file = decode_base64(configured, "the public key");
    if (!file) return std::unexpected(file.error());
    const auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return std::unexpected(std::string("the public key is not a minisign key file"));
    }
    const auto line = decode_base64(lines[1], "the public key line");
    if (!line) return std::unexpected(line.error());
    // 42 bytes: the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 public key, copied
    // out below from offsets 2 and 10.
    if (line->size() != 42 || (*line)[0] != 'E' || (*line)[1] != 'd') {
        return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
    }
    MinisignPublicKey key;
    std::copy_n(line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(line->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file) {
    // The limit is on the Base64 text: 4096 bytes encode to 5464 characters, and 4096 * 4 / 3 + 4
    // is 5465.
    if (base64_file.size() > kMaxSignatureFileBytes * 4 / 3 + 4) {
        return std::unexpected(std::string("the signature is too long"));
    }
    const auto file = decode_base64(base64_file, "the signature");
    if (!file) return std::unexpected(file.error());
    const auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    }
    const auto line = decode_base64(lines[1], "the signature line");
    if (!line) return std::unexpected(line.error());
    // 74 bytes: "Ed" (signed over the file itself) or "ED" (signed over its hash), an 8-byte key
    // id, then the 64-byte signature.
    if (line->size() != 74 || (*line)[0] != 'E' || ((*line)[1] != 'd' && (*line)[1] != 'D')) {
        return std::unexpected(std::string("the signature is not an Ed25519 minisign signature"));
    }
    const auto global = decode_base64(lines[3], "the global signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != 64) return std::unexpected(std::string("the global signature has the wrong length"));
    MinisignSignature signature;
    signature.algorithm = (*line)[1] == 'd' ? MinisignAlgorithm::Pure : MinisignAlgorithm::Prehashed;
    std::copy_n(line->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(line->begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

MinisignVerifier::MinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature)
    : key_(key), signature_(signature) {
    ensure_sodium();
    // Started for every signature, though only a prehashed one is fed; the 64-byte BLAKE2b digest
    // is what the prehashed form signs.
    crypto_generichash_init(&hash_state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

std::expected<void, std::string> MinisignVerifier::check_header() const {
    if (signature_.key_id != key_.key_id) {
        return std::unexpected(std::string("the signature was made with another key"));
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment's text,
    // so an altered comment fails here even when the package's signature holds.
    std::vector<std::uint8_t> global_message(signature_.signature.begin(), signature_.signature.end());
    global_message.insert(global_message.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
    if (crypto_sign_verify_detached(signature_.global_signature.data(), global_message.data(), global_message.size(),
                                    key_.key.data()) != 0) {
        return std::unexpected(std::string("the trusted comment's signature is invalid"));
    }
    return {};
}

void MinisignVerifier::update(std::span<const std::uint8_t> chunk) {
    // A pure signature is checked over `whole_file` in `finish`, so its pieces are not kept here.
    if (signature_.algorithm == MinisignAlgorithm::Prehashed) {
        crypto_generichash_update(&hash_state_, chunk.data(), chunk.size());
    }
}

std::expected<void, std::string> MinisignVerifier::finish(std::span<const std::uint8_t> whole_file) {
    if (auto header = check_header(); !header) return header;
    int verdict = -1;
    // For a prehashed signature `whole_file` is ignored, and every piece must have passed through
    // `update` in order.
    if (signature_.algorithm == MinisignAlgorithm::Prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&hash_state_, digest.data(), digest.size());
        verdict = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data());
    } else {
        verdict = crypto_sign_verify_detached(signature_.signature.data(), whole_file.data(), whole_file.size(),
                                              key_.key.data());
    }
    if (verdict != 0) return std::unexpected(std::string("the package's signature is invalid"));
    return {};
}

namespace {

// True when exactly one token of `comment` starts with `name` and its value is `value`; two
// tokens of one name are ambiguous, so they are refused rather than one picked.
bool names_exactly_once(std::string_view comment, std::string_view name, std::string_view value) {
    int named = 0;
    bool equal = false;
    // Tokens split at each space or tab; two in a row give an empty token, which never starts with
    // a nonempty name.
    while (!comment.empty()) {
        const auto space = comment.find_first_of(" \t");
        const auto token = comment.substr(0, space);
        // Example: in "file:app version:1.4.0 platform:linux", the name "version:" matches one
        // token with value "1.4.0"; a second "version:" token makes `named` 2 and the check fails.
        if (token.starts_with(name)) {
            ++named;
            equal = token.substr(name.size()) == value;
        }
        if (space == std::string_view::npos) break;
        comment.remove_prefix(space + 1);
    }
    return named == 1 && equal;
}

}  // namespace

std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view platform) {
    if (!names_exactly_once(comment, "version:", version)) {
        return std::unexpected("the signed comment does not name version " + std::string(version));
    }
    if (!names_exactly_once(comment, "platform:", platform)) {
        return std::unexpected("the signed comment does not name platform " + std::string(platform));
    }
    return {};
}

}  // namespace corvessa
