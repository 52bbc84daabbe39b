/*
 * Derives a 16-digit lower-case hex id from an interface path by hashing a length-prefixed,
 * NUL-terminated copy of it. SipState holds four 64-bit lanes that absorb mixes one little-endian
 * word at a time. siphash13_zero_key feeds whole words, then a tail word carrying the length, then
 * runs three more rounds and folds the lanes together.
 */
#include "hid-descriptor/device_id.h"

#include <array>
#include <bit>
#include <vector>

#include "hid-io/hid_backend.h"

namespace corvessa {
namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t m) noexcept {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
};

// Packs up to 8 bytes little-endian and leaves missing high bytes zero: {0x01, 0x02} gives 0x0201,
// and an empty span gives 0.
std::uint64_t load_le(std::span<const std::uint8_t> bytes) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

}  // namespace

std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> bytes) noexcept {
    SipState state;  // keys are zero, so the initial constants stand unmodified
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) state.absorb(load_le(bytes.subspan(i, 8)));
    // The tail word holds the length mod 256 in its top byte and the 0 to 7 leftover bytes below
    // it. For 10 bytes, bytes 8 and 9 fill the low two bytes and 10 sits on top. An empty input
    // hashes only this word.
    std::uint64_t last = std::uint64_t{bytes.size() & 0xFF} << 56;
    last |= load_le(bytes.subspan(whole));
    state.absorb(last);
    state.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) state.round();  // three finalisation rounds
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::string device_id_for_path(std::string_view path) {
    std::vector<std::uint8_t> message;
    message.reserve(8 + path.size() + 1);
    const std::uint64_t length = path.size() + 1;
    // For the path "ab" the length is 3, so the message is 03 followed by seven zero bytes, then
    // 'a', 'b' and 0, eleven bytes in all.
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    message.insert(message.end(), path.begin(), path.end());
    message.push_back(0);
    const std::uint64_t hash = siphash13_zero_key(message);
    static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string text(16, '0');
    // Nibble i goes to position 15 - i, so the most significant nibble comes first and leading
    // zeros are kept.
    for (int i = 0; i < 16; ++i) text[static_cast<std::size_t>(15 - i)] = kHex[(hash >> (4 * i)) & 0xF];
    return text;
}

std::string device_id(const HidInterfaceInfo& info) { return device_id_for_path(info.path); }

}  // namespace corvessa
