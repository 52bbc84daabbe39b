#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// A semantic version (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]), parsed strictly: no
// leading "v", no leading zeros in numbers, no empty identifiers.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers, none for a release
    std::string build;                    // ignored by precedence
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence as semantic versioning defines it: the numbers, then a prerelease sorts
// before its release, identifier by identifier (numbers below words); build data ignored.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace corvessa
