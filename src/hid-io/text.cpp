/*
 * Validates and decodes UTF-8 and reduces product strings to the forms that name matching
 * compares. normalized_name validates first and then decodes code point by code point, collapsing
 * white space. The ASCII filters then either strip all punctuation or split at it.
 */
#include "hid-io/text.h"

namespace corvessa {
namespace {

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one code point at `pos`; returns its length in bytes, 0 when malformed.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out) noexcept {
    // The caller must pass a pos below text.size(). Lead bytes 0xC0, 0xC1 and above 0xF4 are
    // refused outright. The minimum catches overlong forms: E0 80 80 decodes to 0, which is below
    // 0x800, so it is rejected.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Example: ED A0 80 decodes to U+D800, a surrogate, and F4 90 80 80 decodes to 0x110000; both
    // return 0.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    out = value;
    return length;
}

bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Steps one whole sequence at a time, so continuation bytes are never taken as leads; the empty
// string is valid.
bool is_valid_utf8(std::string_view text) noexcept {
    char32_t ignored = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decode_utf8(text, pos, ignored);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string normalized_name(std::string_view product) {
    std::string name;
    if (!is_valid_utf8(product)) return name;
    bool pending_space = false;
    for (std::size_t pos = 0; pos < product.size();) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(product, pos, c);
        if (is_white_space(c)) {
            pending_space = !name.empty();
        } else {
            if (pending_space) name.push_back(' ');
            pending_space = false;
            for (std::size_t i = 0; i < length; ++i) {
                char ch = product[pos + i];
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                name.push_back(ch);
            }
        }
        pos += length;
    }
    return name;
}

// Keeps only ASCII letters and digits with their case unchanged, so every byte of a multibyte
// character is dropped.
std::string alphanumeric_only(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (is_ascii_alnum(c)) result.push_back(c);
    }
    return result;
}

// Splits at every run of bytes that are not ASCII letters or digits, so no word is empty; for
// example "s75 pro-he" gives {"s75", "pro", "he"}.
std::vector<std::string> name_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (is_ascii_alnum(c)) {
            current.push_back(c);
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

}  // namespace corvessa
