#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hid-io/hid_error.h"

namespace corvessa {

struct HidReportItem {
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
};

struct HidReport {
    std::uint8_t report_id = 0;
    std::vector<HidReportItem> items;
};

struct HidCollection {
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    std::vector<HidReport> input_reports;
    std::vector<HidReport> output_reports;
    std::vector<HidReport> feature_reports;
};

struct HidDeviceEntry {
    std::string id;
    std::string product_name;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::vector<HidCollection> collections;
};

// Report kinds as the length lookup numbers them.
enum class ReportKind : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

const std::vector<HidReport>* reports_of_kind(const HidCollection& collection, ReportKind kind) noexcept;

// Byte length of the first declared report of that kind and id (items summed in
// 32-bit arithmetic, divided by 8, rounded down); none when it is not declared.
std::optional<std::size_t> report_length(const HidCollection& collection, ReportKind kind,
                                         std::uint8_t report_id) noexcept;
// The same lookup with a raw kind number: any number other than 0, 1, 2 finds nothing.
std::optional<std::size_t> report_length(const HidCollection& collection, unsigned kind,
                                         std::uint8_t report_id) noexcept;
std::size_t report_byte_length(const HidReport& report) noexcept;

// Parses a report descriptor into the coarse per-kind report model.
HidResult<HidCollection> parse_report_descriptor(std::span<const std::uint8_t> descriptor,
                                                 std::uint16_t usage_page, std::uint16_t usage);

std::vector<std::uint8_t> prefix_report_id(std::uint8_t report_id, std::span<const std::uint8_t> data);
// Consecutive chunks of exactly chunk_size bytes (a shorter tail is dropped), each
// prefixed with report id 0. chunk_size must not be 0.
std::vector<std::vector<std::uint8_t>> split_report_chunks(std::span<const std::uint8_t> data,
                                                           std::size_t chunk_size);

nlohmann::ordered_json to_json(const HidReportItem& item);
nlohmann::ordered_json to_json(const HidReport& report);
nlohmann::ordered_json to_json(const HidCollection& collection);
nlohmann::ordered_json to_json(const HidDeviceEntry& entry);

}  // namespace corvessa
