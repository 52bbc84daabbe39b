#include <gtest/gtest.h>

#include <vector>

#include "hid-descriptor/report_model.h"

namespace corvessa {
namespace {

using Bytes = std::vector<std::uint8_t>;

HidResult<HidCollection> parse(const Bytes& bytes) { return parse_report_descriptor(bytes, 0xFF1B, 0x0091); }

// Report Size 8, Report Count `count` as a two-byte item, then one main item.
Bytes sized_main(std::uint8_t main, std::uint16_t count) {
    return {0x75, 0x08, 0x96, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), main, 0x02};
}

TEST(ReportDescriptor, Win60HeVendorInterface) {
    const Bytes bytes{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08,
                      0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    const auto collection = parse(bytes);
    ASSERT_TRUE(collection);
    EXPECT_EQ(report_length(*collection, ReportKind::Input, 1), 63u);
    EXPECT_EQ(report_length(*collection, ReportKind::Output, 1), 63u);
    EXPECT_TRUE(collection->feature_reports.empty());
    EXPECT_EQ(to_json(*collection).dump(),
              R"({"usagePage":65307,"usage":145,"inputReports":[{"reportId":1,"items":[{"reportSize":8,"reportCount":63}]}],)"
              R"("outputReports":[{"reportId":1,"items":[{"reportSize":8,"reportCount":63}]}],"featureReports":[]})");
}

TEST(ReportDescriptor, RejectedDescriptors) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes too_long = sized_main(0x81, 1025);
    const Case cases[] = {
        {"12-bit input report", {0xA1, 0x01, 0x75, 0x04, 0x95, 0x03, 0x81, 0x02, 0xC0}},
        {"report id 0", {0x85, 0x00}},
        {"report id above 255", {0x86, 0x00, 0x01}},
        {"end collection without collection", {0xC0}},
        {"pop on an empty stack", {0xB4}},
        {"unclosed collection", {0xA1, 0x01}},
        {"push without pop", {0xA4}},
        {"item data past the end", {0x75, 0x08, 0x96, 0x01}},
        {"long item", {0xFE, 0x00, 0x00}},
        {"1025 bytes", too_long},
        {"zero bits to a new id", {0x75, 0x08, 0x95, 0x00, 0x81, 0x02}},
        {"size x count beyond 32 bits", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.bytes);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), HidError::DescriptorUnsupported) << c.what;
    }
}

TEST(ReportDescriptor, AcceptedShapes) {
    // 1024 bytes is the largest report.
    const auto largest = parse(sized_main(0xB1, 1024));
    ASSERT_TRUE(largest);
    EXPECT_EQ(report_length(*largest, ReportKind::Feature, 0), 1024u);

    // Reports before any Report ID item are report 0; two Input items add up; an
    // Output item of the same id is its own report; constant fields count.
    const Bytes mixed{0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x95, 0x03, 0x81, 0x03, 0x95, 0x04, 0x91, 0x02};
    const auto collection = parse(mixed);
    ASSERT_TRUE(collection);
    EXPECT_EQ(report_length(*collection, ReportKind::Input, 0), 5u);
    EXPECT_EQ(report_length(*collection, ReportKind::Output, 0), 4u);

    // Push/Pop restores the report id (and size and count).
    const Bytes pushed{0x85, 0x06, 0x75, 0x08, 0x95, 0x10, 0xA4, 0x85, 0x39, 0x95, 0x20,
                       0xB1, 0x02, 0xB4, 0xB1, 0x02};
    const auto restored = parse(pushed);
    ASSERT_TRUE(restored);
    EXPECT_EQ(report_length(*restored, ReportKind::Feature, 0x39), 32u);
    EXPECT_EQ(report_length(*restored, ReportKind::Feature, 6), 16u);
}

TEST(ReportDescriptor, ReportsAscendingById) {
    const Bytes bytes{0x75, 0x08, 0x95, 0x01, 0x85, 0x09, 0x81, 0x02, 0x85, 0x02, 0x81, 0x02, 0x85, 0x05, 0x81, 0x02};
    const auto collection = parse(bytes);
    ASSERT_TRUE(collection);
    ASSERT_EQ(collection->input_reports.size(), 3u);
    EXPECT_EQ(collection->input_reports[0].report_id, 2);
    EXPECT_EQ(collection->input_reports[1].report_id, 5);
    EXPECT_EQ(collection->input_reports[2].report_id, 9);
}

TEST(ReportDescriptor, ReportLengthLookup) {
    HidCollection collection;
    collection.feature_reports.push_back({0, {{8, 64}}});
    collection.feature_reports.push_back({7, {}});
    collection.feature_reports.push_back({0, {{8, 2}}});
    EXPECT_EQ(report_length(collection, 2u, 0), 64u);  // the first report of an id counts
    EXPECT_EQ(report_length(collection, 2u, 7), 0u);   // no items: length 0
    EXPECT_EQ(report_length(collection, 2u, 1), std::nullopt);
    EXPECT_EQ(report_length(collection, 3u, 0), std::nullopt);
    EXPECT_EQ(report_length(collection, 0u, 0), std::nullopt);
}

TEST(ReportDescriptor, ChunksAndPrefix) {
    std::vector<std::uint8_t> block(512);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    const auto chunks = split_report_chunks(block, 64);
    ASSERT_EQ(chunks.size(), 8u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i].size(), 65u);
        EXPECT_EQ(chunks[i][0], 0);
        EXPECT_EQ(chunks[i][1], static_cast<std::uint8_t>(64 * i));
        EXPECT_EQ(chunks[i][64], static_cast<std::uint8_t>(64 * i + 63));
    }
    EXPECT_EQ(split_report_chunks(std::vector<std::uint8_t>(130, 1), 64).size(), 2u);
    EXPECT_EQ(prefix_report_id(9, std::vector<std::uint8_t>{1, 2}), (std::vector<std::uint8_t>{9, 1, 2}));
}

TEST(ReportDescriptor, DeviceEntryJson) {
    HidDeviceEntry entry{"00ec5fda83166c45", "AULA WIN60 HE", 0x2E3C, 0xC365, {HidCollection{0xFF1B, 0x91, {}, {}, {}}}};
    EXPECT_EQ(to_json(entry).dump(),
              R"({"id":"00ec5fda83166c45","productName":"AULA WIN60 HE","vendorId":11836,"productId":50021,)"
              R"("collections":[{"usagePage":65307,"usage":145,"inputReports":[],"outputReports":[],"featureReports":[]}]})");
}

}  // namespace
}  // namespace corvessa
