#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// The product string split at Unicode white space, rejoined with single spaces and
// ASCII-lower-cased. Invalid UTF-8 counts as no name at all.
std::string normalized_name(std::string_view product);
std::string alphanumeric_only(std::string_view text);
std::vector<std::string> name_words(std::string_view text);

}  // namespace corvessa
