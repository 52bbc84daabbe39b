/*
 * Splits a hidraw node's HID report descriptor into its top-level collections and builds and
 * parses the per-collection device paths. The splitter walks the descriptor item by item and
 * tracks the global state (usage page, report size, count and id) plus the first usage before each
 * main item. At each depth-zero Collection it snapshots that state into a prelude of synthesized
 * items. At the matching End Collection it stores prelude plus the collection's own bytes, so each
 * piece parses alone. The path helpers give every collection of a node a distinct name, and
 * parsing rebuilds the node path only from its digits.
 */
#include "hid-io/hidraw_collections.h"

#include <charconv>

namespace corvessa {
namespace {

// Writes a short item with size code 3, so the value always takes four little-endian bytes
// whatever its size; for example tag 0x74 with value 8 gives 77 08 00 00 00.
void append_item(std::vector<std::uint8_t>& out, std::uint8_t tag, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(tag | 0x03));  // four data bytes
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Accepts one to nine ASCII digits, so any accepted number is below 10^9 and fits the integer it
// is parsed into; the empty string is refused.
bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<TopLevelCollection> split_top_level_collections(std::span<const std::uint8_t> bytes) {
    std::vector<TopLevelCollection> collections;
    std::uint32_t usage_page = 0;
    std::uint32_t usage = 0;
    bool has_usage = false;
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint32_t report_id = 0;
    std::size_t depth = 0;
    std::size_t start = 0;
    std::vector<std::uint8_t> prelude;

    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::uint8_t prefix = bytes[position];
        std::size_t item_size = 1;
        // A long item carries its data length in the byte after the prefix, and the item is
        // prefix, size, tag and data, hence 3 plus that length; all three header bytes must be
        // present. Its data is never decoded.
        if (prefix == 0xFE) {  // long item: skip it whole
            if (position + 2 >= bytes.size()) break;
            item_size = 3 + std::size_t{bytes[position + 1]};
        } else {
            // The low two prefix bits give the data size, with code 3 meaning four bytes: prefix
            // 0x95 is a two-byte item, and 0x97 is a five-byte item.
            const std::size_t data_size = (prefix & 0x03u) == 3 ? 4 : (prefix & 0x03u);
            item_size = 1 + data_size;
        }
        // A truncated item ends parsing; everything from it on is ignored.
        if (position + item_size > bytes.size()) break;
        std::uint32_t data = 0;
        const std::size_t data_size = prefix == 0xFE ? 0 : item_size - 1;
        for (std::size_t i = 0; i < data_size; ++i) data |= std::uint32_t{bytes[position + 1 + i]} << (8 * i);

        // Masking off the size bits leaves type and tag: Usage Page, Usage, Report Size, Report
        // Count, Report ID, Collection and End Collection are followed; everything else only
        // advances the position.
        switch (prefix & 0xFCu) {
            case 0x04: usage_page = data; break;
            case 0x08:
                // A four-byte usage carries its own page in the high 16 bits and overrides any
                // earlier usage; a shorter one is kept only if no usage has been seen since the
                // last main item, so the first usage wins.
                if (data_size == 4) {
                    usage_page = data >> 16;
                    usage = data & 0xFFFF;
                    has_usage = true;
                } else if (!has_usage) {
                    usage = data;
                    has_usage = true;
                }
                break;
            case 0x74: report_size = data; break;
            case 0x94: report_count = data; break;
            case 0x84: report_id = data; break;
            case 0xA0:
                // Only an outermost Collection opens a new entry; its prelude records the report
                // size and count in force, and the report id only when one was set. The descriptor
                // stays empty until the matching End Collection.
                if (depth == 0) {
                    start = position;
                    prelude.clear();
                    append_item(prelude, 0x74, report_size);
                    append_item(prelude, 0x94, report_count);
                    if (report_id != 0) append_item(prelude, 0x84, report_id);
                    collections.push_back({static_cast<std::uint16_t>(usage_page),
                                           static_cast<std::uint16_t>(has_usage ? usage : 0), {}});
                }
                ++depth;
                break;
            case 0xC0:
                // An End Collection with nothing open is ignored. When depth returns to zero, the
                // piece is the prelude followed by the bytes from the opening Collection through
                // this End Collection inclusive.
                if (depth > 0 && --depth == 0 && !collections.empty()) {
                    auto& piece = collections.back().descriptor;
                    piece = prelude;
                    piece.insert(piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(position + item_size));
                }
                break;
            default: break;
        }
        // Local items (usages) belong to the next main item only.
        if ((prefix & 0x0Cu) == 0x00) has_usage = false;
        position += item_size;
    }
    // An unterminated last collection keeps everything from its start, so that the
    // parser sees (and refuses) it rather than it vanishing.
    if (depth > 0 && !collections.empty() && collections.back().descriptor.empty()) {
        auto& piece = collections.back().descriptor;
        piece = prelude;
        piece.insert(piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    }
    return collections;
}

// Example: ("/dev/hidraw3", 1, 3) gives "/dev/hidraw3#1". With a count of 1 the node path is
// returned unchanged and the index is not used.
std::string collection_path(std::string_view node_path, std::size_t index, std::size_t count) {
    std::string path(node_path);
    if (count > 1) path.append(1, '#').append(std::to_string(index));
    return path;
}

// Example: "/dev/hidraw3#1" gives node name "hidraw3", node path "/dev/hidraw3" and index 1.
// "/dev/hidraw3#", "/dev/hidraw3#1#2" and "/dev/hidraw/3" are refused. Leading zeros are kept as
// written in the node name.
std::optional<CollectionPath> parse_collection_path(std::string_view path) {
    constexpr std::string_view kPrefix = "/dev/hidraw";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = path.substr(kPrefix.size());
    std::optional<std::size_t> index;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view number = rest.substr(hash + 1);
        if (!all_digits(number)) return std::nullopt;
        std::size_t value = 0;
        // The digit check before this guarantees the conversion succeeds without overflow, so its
        // result is not inspected.
        std::from_chars(number.data(), number.data() + number.size(), value);
        index = value;
        rest = rest.substr(0, hash);
    }
    if (!all_digits(rest)) return std::nullopt;
    CollectionPath parsed;
    parsed.node_name.append("hidraw").append(rest);
    parsed.node_path.append("/dev/").append(parsed.node_name);
    parsed.index = index;
    return parsed;
}

}  // namespace corvessa
