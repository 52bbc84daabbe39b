/*
 * Checks how one node's report descriptor is split into its top-level collections, how collections
 * are named as paths, and what happens on malformed bytes. split_top_level_collections returns
 * pieces that carry a usage page, a usage and their own descriptor slice. Each slice is then
 * passed to parse_report_descriptor and queried with report_length, so the tests follow the whole
 * path from the node's raw bytes to the length of each report. collection_path and
 * parse_collection_path convert between a node path plus an index and a single string.
 */
#include <gtest/gtest.h>

#include "hid-descriptor/report_model.h"
#include "hid-io/hidraw_collections.h"

namespace corvessa {
namespace {

// A boot keyboard collection followed by a vendor collection, as one node carries them.
const std::vector<std::uint8_t> kKeyboardAndVendor{
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08,
    0x95, 0x06, 0x81, 0x00, 0xC0,                                      // keyboard: input report 2
    0x06, 0x1B, 0xFF, 0x09, 0x91, 0xA1, 0x01, 0x85, 0x01, 0x95, 0x3F,  // size 8 carried over
    0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0,
};

TEST(HidrawCollections, EachCollectionParsesAlone) {
    const auto pieces = split_top_level_collections(kKeyboardAndVendor);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].usage_page, 0x0001);
    EXPECT_EQ(pieces[0].usage, 0x0006);
    EXPECT_EQ(pieces[1].usage_page, 0xFF1B);
    EXPECT_EQ(pieces[1].usage, 0x0091);

    // Each piece must parse on its own, with nothing taken from the vendor collection that follows
    // it in the node.
    const auto keyboard = parse_report_descriptor(pieces[0].descriptor, 1, 6);
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(report_length(*keyboard, ReportKind::Input, 2), 7u);

    // The vendor collection carries none of the keyboard's reports, but keeps the
    // report size set before it.
    const auto vendor = parse_report_descriptor(pieces[1].descriptor, 0xFF1B, 0x91);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(report_length(*vendor, ReportKind::Input, 2), std::nullopt);
    // Input and output both come to 63, so the size carried over applies to each kind of report in
    // the vendor slice.
    EXPECT_EQ(report_length(*vendor, ReportKind::Input, 1), 63u);
    EXPECT_EQ(report_length(*vendor, ReportKind::Output, 1), 63u);
}

TEST(HidrawCollections, Paths) {
    // The first collection uses the bare node path; any other collection gets '#' and its index.
    EXPECT_EQ(collection_path("/dev/hidraw3", 0, 1), "/dev/hidraw3");
    EXPECT_EQ(collection_path("/dev/hidraw3", 1, 2), "/dev/hidraw3#1");

    const auto parsed = parse_collection_path("/dev/hidraw12#1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->node_path, "/dev/hidraw12");
    EXPECT_EQ(parsed->node_name, "hidraw12");
    EXPECT_EQ(parsed->index, 1u);
    // A path without a suffix parses with no index at all, which is not the same as index 0.
    EXPECT_EQ(parse_collection_path("/dev/hidraw0")->index, std::nullopt);

    // Rejected forms: a missing or non-numeric node number, an empty or non-numeric suffix, extra
    // path parts, another directory, a sign, and trailing whitespace.
    for (const char* bad : {"/dev/hidraw", "/dev/hidraw1/../../etc", "/dev/hidrawx", "/dev/hidraw1#", "/dev/hidraw1#a",
                            "/sys/class/hidraw/hidraw1", "/dev/hidraw-1", "/dev/hidraw1 "}) {
        EXPECT_FALSE(parse_collection_path(bad)) << bad;
    }
}

TEST(HidrawCollections, MalformedInputNeverThrows) {
    // A collection that is opened but never closed, with bytes that stop partway through:
    // splitting still yields the open piece, and parsing it fails instead of throwing.
    const std::vector<std::uint8_t> truncated{0xA1, 0x01, 0x75, 0x08, 0x96, 0x01};
    const auto pieces = split_top_level_collections(truncated);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(parse_report_descriptor(pieces[0].descriptor, 0, 0));
    // This stray sequence gives an empty list rather than an exception.
    EXPECT_TRUE(split_top_level_collections(std::vector<std::uint8_t>{0xC0, 0xFE, 0x05}).empty());
}

}  // namespace
}  // namespace corvessa
