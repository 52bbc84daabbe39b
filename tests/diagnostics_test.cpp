/*
 * Runs list_interfaces and read_interface_descriptor against a simulated backend, counting opens
 * to show that listing never opens a device and that a descriptor read opens at most once and
 * closes again. Covers the listing cap, the descriptor status for each usage page and failure, the
 * error codes, and clean_product_name.
 */
#include <gtest/gtest.h>

#include "hid-descriptor/device_id.h"
#include "hid/diagnostics.h"
#include "sim/sim_backend.h"

namespace corvessa {
namespace {

// The descriptor holds feature report 0 of 64 bytes and input report 5 of 8, so a real read can be
// told from the empty not-read collection.
sim::SimInterface interface_at(int index, std::uint16_t usage_page, std::optional<std::string> product) {
    sim::SimInterface interface;
    interface.info = {"/dev/hidraw" + std::to_string(index), 0x0C45, 0x800A, usage_page, 0x0001, std::move(product)};
    interface.descriptor =
        sim::build_descriptor(usage_page, 0x0001, {{ReportKind::Feature, 0, 64}, {ReportKind::Input, 5, 8}});
    return interface;
}

TEST(Diagnostics, ListsTheFirst256WithoutOpening) {
    sim::SimBackend backend;
    // Odd indices get vendor page 0xFF13, even ones page 1; the listed entry at index 1 shows the
    // enumerated page with empty report lists and status not-read.
    for (int i = 0; i < 300; ++i) backend.add(interface_at(i, i % 2 ? 0xFF13 : 0x0001, std::string("Dev")));
    const auto list = list_interfaces(backend);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 256u);
    EXPECT_EQ(backend.open_count(), 0);
    EXPECT_EQ(to_json(list->at(1)).dump(),
              R"({"id":")" + device_id_for_path("/dev/hidraw1") +
                  R"(","productName":"Dev","vendorId":3141,"productId":32778,"collections":[{"usagePage":65299,)"
                  R"("usage":1,"inputReports":[],"outputReports":[],"featureReports":[]}],"descriptorStatus":"not-read"})");

    // The 300th is still found by id.
    const auto last = read_interface_descriptor(backend, device_id_for_path("/dev/hidraw299"));
    // The lookup searches all 300 interfaces, not only the 256 listed, and reads hidraw299 because
    // 0xFF13 is a vendor page.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->descriptor_status, "read");
    EXPECT_EQ(report_length(last->entry.collections[0], ReportKind::Feature, 0), 64u);
    EXPECT_EQ(report_length(last->entry.collections[0], ReportKind::Input, 5), 8u);
}

TEST(Diagnostics, DescriptorStatus) {
    struct Case {
        const char* what;
        std::uint16_t usage_page;
        bool fail_open;
        bool fail_descriptor;
        std::vector<std::uint8_t> descriptor;
        const char* status;
        int opens;
    };
    const std::vector<std::uint8_t> unparsable{0xA1, 0x01};
    // Pages below 0xFF00, even 0xFEFF, are protected and never opened; from 0xFF00 up the device
    // is opened once, and a failed open, failed read or unparsable descriptor all end as
    // unavailable.
    const Case cases[] = {
        {"standard keyboard page", 0x0001, false, false, {}, "protected-interface", 0},
        {"page just below vendor", 0xFEFF, false, false, {}, "protected-interface", 0},
        {"vendor page", 0xFF00, false, false, {}, "read", 1},
        {"open fails", 0xFF00, true, false, {}, "unavailable", 1},
        {"descriptor read fails", 0xFF00, false, true, {}, "unavailable", 1},
        {"descriptor does not parse", 0xFFFF, false, false, unparsable, "unavailable", 1},
    };
    for (const auto& c : cases) {
        sim::SimBackend backend;
        auto interface = interface_at(3, c.usage_page, std::string("X"));
        interface.fail_open = c.fail_open;
        interface.fail_descriptor = c.fail_descriptor;
        if (!c.descriptor.empty()) interface.descriptor = c.descriptor;
        backend.add(interface);
        const auto entry = read_interface_descriptor(backend, device_id_for_path("/dev/hidraw3"));
        ASSERT_TRUE(entry) << c.what;
        EXPECT_EQ(entry->descriptor_status, c.status) << c.what;
        EXPECT_EQ(backend.open_count(), c.opens) << c.what;
        // Whatever the outcome, no case may leave a device open in the backend.
        EXPECT_EQ(backend.open_devices(), 0) << c.what;
        // Without a read the entry falls back to the enumerated collection: usage page kept, no
        // reports.
        if (entry->descriptor_status != "read") {
            const auto& collection = entry->entry.collections.at(0);
            EXPECT_EQ(collection.usage_page, c.usage_page) << c.what;
            EXPECT_TRUE(collection.feature_reports.empty() && collection.input_reports.empty()) << c.what;
        }
    }
}

TEST(Diagnostics, Errors) {
    sim::SimBackend backend;
    backend.add(interface_at(1, 0xFF00, std::nullopt));
    // An id that matches no enumerated path is DeviceUnavailable; a missing product string is
    // reported as "USB HID".
    EXPECT_EQ(read_interface_descriptor(backend, "ffffffffffffffff").error(), HidError::DeviceUnavailable);
    EXPECT_EQ(read_interface_descriptor(backend, device_id_for_path("/dev/hidraw1")).value().entry.product_name,
              "USB HID");
    // Once enumeration fails, the lookup by id fails with Io as well.
    backend.set_fail_enumerate(true);
    EXPECT_EQ(list_interfaces(backend).error(), HidError::Io);
    EXPECT_EQ(read_interface_descriptor(backend, device_id_for_path("/dev/hidraw1")).error(), HidError::Io);
}

TEST(Diagnostics, CleanProductName) {
    std::string long_name;
    for (int i = 0; i < 200; ++i) long_name += "\xC3\xA9";  // é, two bytes each
    struct Case {
        std::string in;
        std::string out;
    };
    // Control characters are dropped, not turned into spaces: newline, tab, DEL and U+0085 vanish
    // while plain spaces and U+00A0 stay. The 200 two-byte letters (400 bytes) are cut to 240
    // bytes, which is 120 whole letters.
    const Case cases[] = {
        {"AULA\n WIN60\tHE", "AULA WIN60HE"},
        {"a\x7F" "b\xC2\x85" "c\xC2\xA0" "d", "abc\xC2\xA0" "d"},  // U+0085 dropped, U+00A0 kept
        {long_name, long_name.substr(0, 240)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_product_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvessa
