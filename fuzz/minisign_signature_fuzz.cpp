// Feeds arbitrary bytes to the minisign parsers: as the Base64 text a feed carries, and,
// Base64-encoded first, as the signature file itself, so that the line parser is reached.
// A parsed signature is then checked against a fixed key and message: it must be refused
// (no one here holds the key's secret half) without crashing.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {

std::string to_base64(const std::uint8_t* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

void check(const std::string& base64_file) {
    using namespace corvessa;
    const auto signature = parse_minisign_signature(base64_file);
    if (!signature) return;
    MinisignPublicKey key;
    key.key_id = signature->key_id;  // reach the global-signature check too
    key.key.fill(0x42);
    MinisignVerifier verifier(key, *signature);
    const std::array<std::uint8_t, 3> message{1, 2, 3};
    verifier.update(message);
    if (verifier.finish(message)) std::abort();
    (void)check_trusted_comment(signature->trusted_comment, "0.2.0", "linux-x86_64");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    const std::string encoded = to_base64(data, size);
    check(encoded);
    (void)corvessa::parse_minisign_public_key(encoded);
    return 0;
}
