#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// One top-level collection of a hidraw node's report descriptor, cut out so that it
// parses on its own: the global state in force where it starts (report size, count
// and id) is written in front of its bytes.
struct TopLevelCollection {
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    std::vector<std::uint8_t> descriptor;
};

std::vector<TopLevelCollection> split_top_level_collections(std::span<const std::uint8_t> descriptor);

// "/dev/hidrawN" when the node has one collection, "/dev/hidrawN#K" (K counted from
// 0) when it has several, so that every collection has a path and id of its own.
std::string collection_path(std::string_view node_path, std::size_t index, std::size_t count);

struct CollectionPath {
    std::string node_path;       // "/dev/hidrawN"
    std::string node_name;       // "hidrawN"
    std::optional<std::size_t> index;
};

// Accepts only "/dev/hidraw<digits>" with an optional "#<digits>"; anything else is
// refused so that no other path reaches the file system.
std::optional<CollectionPath> parse_collection_path(std::string_view path);

}  // namespace corvessa
