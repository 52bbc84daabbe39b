/*
 * Parses a HID report descriptor's short items into a coarse model that records only the total
 * byte size of each report id for each kind (input, output, feature). While walking the items, the
 * parser keeps the current size, count and id, a push/pop stack of those three values, and a
 * collection depth. Each main item adds size × count bits to its kind's BitMap under the current
 * id. At the end, every id's total must be a whole number of bytes. The to_json overloads
 * serialise the model, keeping keys in insertion order.
 */
#include "hid-descriptor/report_model.h"

#include <limits>
#include <map>

namespace corvessa {
namespace {

// Cap on the accumulated bits of one id within one kind, 1024 bytes; exceeding it rejects the
// whole descriptor.
constexpr std::uint32_t kMaxReportBits = 8192;

struct SavedGlobals {
    std::uint32_t report_size;
    std::uint32_t report_count;
    std::uint8_t report_id;
};

using BitMap = std::map<std::uint8_t, std::uint32_t>;

// Works in 64-bit so neither the product nor the running total can wrap. It fails when the product
// or the total exceeds 32 bits, and also when the total is 0, so a zero-sized main item for an id
// with no bits yet rejects the descriptor.
bool add_bits(BitMap& map, std::uint8_t report_id, std::uint32_t size, std::uint32_t count) {
    const std::uint64_t product = std::uint64_t{size} * count;
    if (product > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto found = map.find(report_id);
    const std::uint64_t total = (found == map.end() ? 0u : found->second) + product;
    if (total > std::numeric_limits<std::uint32_t>::max()) return false;
    if (total < 1 || total > kMaxReportBits) return false;
    map[report_id] = static_cast<std::uint32_t>(total);
    return true;
}

// std::map iterates by ascending id, so the reports come out sorted by id. A total that is not a
// multiple of 8, such as 12 bits, fails the parse.
bool to_reports(const BitMap& map, std::vector<HidReport>& out) {
    for (const auto& [id, bits] : map) {
        if (bits % 8 != 0) return false;
        // Each report collapses to a single item of byte-sized fields: two main items of size 8
        // and count 7 on id 1 sum to 112 bits and become {8, 14}.
        out.push_back(HidReport{id, {HidReportItem{8, bits / 8}}});
    }
    return true;
}

nlohmann::ordered_json reports_json(const std::vector<HidReport>& reports) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& report : reports) list.push_back(to_json(report));
    return list;
}

}  // namespace

// The final nullptr is reached only for a value outside the three enumerators, for example one
// cast from a raw number.
const std::vector<HidReport>* reports_of_kind(const HidCollection& collection, ReportKind kind) noexcept {
    switch (kind) {
        case ReportKind::Input: return &collection.input_reports;
        case ReportKind::Output: return &collection.output_reports;
        case ReportKind::Feature: return &collection.feature_reports;
    }
    return nullptr;
}

std::size_t report_byte_length(const HidReport& report) noexcept {
    std::uint32_t bits = 0;
    // The sum is 32-bit and the division truncates, so 12 bits gives 1 byte.
    for (const auto& item : report.items) bits += item.report_size * item.report_count;
    return bits / 8;
}

std::optional<std::size_t> report_length(const HidCollection& collection, ReportKind kind,
                                         std::uint8_t report_id) noexcept {
    const auto* reports = reports_of_kind(collection, kind);
    if (reports == nullptr) return std::nullopt;
    for (const auto& report : *reports) {
        if (report.report_id == report_id) return report_byte_length(report);
    }
    return std::nullopt;
}

std::optional<std::size_t> report_length(const HidCollection& collection, unsigned kind,
                                         std::uint8_t report_id) noexcept {
    // Numbers above 2 are turned away before the cast, so the switch never sees an unnamed kind.
    if (kind > 2) return std::nullopt;
    return report_length(collection, static_cast<ReportKind>(kind), report_id);
}

HidResult<HidCollection> parse_report_descriptor(std::span<const std::uint8_t> bytes, std::uint16_t usage_page,
                                                 std::uint16_t usage) {
    // Every rejection returns this same error, whatever the cause.
    const auto unsupported = std::unexpected(HidError::DescriptorUnsupported);
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint8_t report_id = 0;
    std::size_t depth = 0;
    std::vector<SavedGlobals> stack;
    BitMap input;
    BitMap output;
    BitMap feature;

    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::uint8_t prefix = bytes[position];
        if (prefix == 0xFE) return unsupported;
        const std::size_t size_bits = prefix & 0x03u;
        // The low two prefix bits give the payload length, with 3 meaning 4 bytes: prefix 0x75 has
        // size bits 1 and carries one data byte.
        const std::size_t data_size = size_bits == 3 ? 4 : size_bits;
        // Rejects an item whose payload would run past the end of the buffer.
        if (position + 1 + data_size > bytes.size()) return unsupported;
        std::uint32_t data = 0;
        for (std::size_t i = 0; i < data_size; ++i) {
            // Payloads are read little-endian and unsigned, with no sign extension: 0x95 followed
            // by 0x08 sets report_count to 8.
            data |= std::uint32_t{bytes[position + 1 + i]} << (8 * i);
        }
        // Masking off the size bits leaves the tag. Unlisted tags, usages among them, are skipped,
        // so usage_page and usage come only from the caller.
        switch (prefix & 0xFCu) {
            case 0x74: report_size = data; break;
            case 0x94: report_count = data; break;
            case 0x84:
                // Ids must fit in 1..255. Bits counted before any id item stay under id 0.
                if (data < 1 || data > 255) return unsupported;
                report_id = static_cast<std::uint8_t>(data);
                break;
            case 0x80:
                if (!add_bits(input, report_id, report_size, report_count)) return unsupported;
                break;
            case 0x90:
                if (!add_bits(output, report_id, report_size, report_count)) return unsupported;
                break;
            case 0xB0:
                if (!add_bits(feature, report_id, report_size, report_count)) return unsupported;
                break;
            case 0xA0: ++depth; break;
            case 0xC0:
                if (depth == 0) return unsupported;
                --depth;
                break;
            case 0xA4: stack.push_back({report_size, report_count, report_id}); break;
            case 0xB4:
                if (stack.empty()) return unsupported;
                report_size = stack.back().report_size;
                report_count = stack.back().report_count;
                report_id = stack.back().report_id;
                stack.pop_back();
                break;
            default: break;
        }
        position += 1 + data_size;
    }
    // Unbalanced collections or an unpopped push reject the descriptor even if every item parsed.
    if (depth != 0 || !stack.empty()) return unsupported;

    HidCollection collection{usage_page, usage, {}, {}, {}};
    if (!to_reports(input, collection.input_reports) || !to_reports(output, collection.output_reports) ||
        !to_reports(feature, collection.feature_reports)) {
        return unsupported;
    }
    return collection;
}

std::vector<std::uint8_t> prefix_report_id(std::uint8_t report_id, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> report;
    report.reserve(data.size() + 1);
    report.push_back(report_id);
    report.insert(report.end(), data.begin(), data.end());
    return report;
}

std::vector<std::vector<std::uint8_t>> split_report_chunks(std::span<const std::uint8_t> data,
                                                           std::size_t chunk_size) {
    std::vector<std::vector<std::uint8_t>> chunks;
    if (chunk_size == 0) return chunks;
    // Only full chunks are emitted: 10 bytes in chunks of 4 give two 5-byte reports, and the last
    // 2 bytes are dropped.
    for (std::size_t start = 0; start + chunk_size <= data.size(); start += chunk_size) {
        chunks.push_back(prefix_report_id(0, data.subspan(start, chunk_size)));
    }
    return chunks;
}

// ordered_json keeps keys in the order they are assigned, so every object here serialises in the
// order written.
nlohmann::ordered_json to_json(const HidReportItem& item) {
    nlohmann::ordered_json json;
    json["reportSize"] = item.report_size;
    json["reportCount"] = item.report_count;
    return json;
}

nlohmann::ordered_json to_json(const HidReport& report) {
    nlohmann::ordered_json json;
    json["reportId"] = report.report_id;
    auto items = nlohmann::ordered_json::array();
    for (const auto& item : report.items) items.push_back(to_json(item));
    json["items"] = std::move(items);
    return json;
}

nlohmann::ordered_json to_json(const HidCollection& collection) {
    nlohmann::ordered_json json;
    json["usagePage"] = collection.usage_page;
    json["usage"] = collection.usage;
    json["inputReports"] = reports_json(collection.input_reports);
    json["outputReports"] = reports_json(collection.output_reports);
    json["featureReports"] = reports_json(collection.feature_reports);
    return json;
}

nlohmann::ordered_json to_json(const HidDeviceEntry& entry) {
    nlohmann::ordered_json json;
    json["id"] = entry.id;
    json["productName"] = entry.product_name;
    json["vendorId"] = entry.vendor_id;
    json["productId"] = entry.product_id;
    auto collections = nlohmann::ordered_json::array();
    for (const auto& collection : entry.collections) collections.push_back(to_json(collection));
    json["collections"] = std::move(collections);
    return json;
}

}  // namespace corvessa
