/*
 * Parses and orders semantic versions. parse_semantic_version peels the text from the right: build
 * data after the first '+', then the prerelease after the first '-', then exactly three
 * dot-separated numbers, each part checked with the helpers below. compare_precedence compares the
 * three numbers and then the prerelease identifiers through compare_identifiers.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace corvessa {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // Rejects empty text, non-digits and leading zeros ("01"; a lone "0" passes). from_chars also
    // fails past the 64-bit range, e.g. "18446744073709551616".
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept, not dropped: "1..2" gives "1", "", "2", and "" gives one empty piece, so
// callers reject them through their non-empty checks.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_number = is_digits(a);
    const bool b_number = is_digits(b);
    if (a_number && b_number) {
        // Numeric identifiers have no leading zeros, so the longer one is larger.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // In a mixed pair the numeric identifier sorts lower, so "1" < "alpha".
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // '+' is cut first so that a '-' inside build data is not taken for a prerelease:
    // "1.2.3+build-7" has no prerelease, while "1.2.3-rc-1" has the single identifier "rc-1".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = text.substr(plus + 1);
        for (const auto part : split_dots(build)) {
            if (!is_identifier(part)) return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto part : split_dots(text.substr(dash + 1))) {
            // Numeric prerelease identifiers may not have leading zeros ("rc.01" fails), while
            // alphanumeric ones may ("0a" passes).
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // When either side has no prerelease, two releases are equal; otherwise the release wins, so
    // 1.0.0 > 1.0.0-alpha.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        return b.prerelease.size() == a.prerelease.size() ? std::strong_ordering::equal
               : a.prerelease.empty()                     ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
    }
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
    }
    // When all shared identifiers are equal, more identifiers sort higher, so 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace corvessa
