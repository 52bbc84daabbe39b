/*
 * Tests list_devices against a simulated HID backend. It skips interfaces that do not look like a
 * supported keyboard without opening them. It opens the rest, reads and parses their report
 * descriptors, and turns each one into an entry with a path-derived id and a JSON form. win60he
 * builds a supported interface with one input and one output report of id 1, and unsupported
 * builds one whose open would fail. Errors from opening or parsing are returned only when no entry
 * results, and every opened device is closed again before listing returns.
 */
#include <gtest/gtest.h>

#include "hid-descriptor/device_id.h"
#include "hid/listing.h"
#include "hid-io/hidapi_backend.h"
#include "sim/sim_backend.h"

namespace corvessa {
namespace {

using sim::SimBackend;
using sim::SimInterface;
using sim::SimReport;

constexpr std::uint16_t kWinVid = 0x2E3C, kWinPid = 0xC365, kWinPage = 0xFF1B, kWinUsage = 0x0091;

// Passing 64 as input_length gives a descriptor whose input report no longer has the 63-byte shape
// the listing expects, which AggregatesFailures counts as a missing report.
SimInterface win60he(const std::string& path, std::optional<std::string> product = std::string("AULA WIN60 HE"),
                     std::size_t input_length = 63) {
    SimInterface interface;
    interface.info = {path, kWinVid, kWinPid, kWinPage, kWinUsage, std::move(product)};
    interface.descriptor = sim::build_descriptor(
        kWinPage, kWinUsage, {{ReportKind::Input, 1, input_length}, {ReportKind::Output, 1, 63}});
    return interface;
}

// Its vendor, product, usage page and usage all differ from the supported ones, so listing must
// reject it before opening; the open_count check in the first test relies on that.
SimInterface unsupported(const std::string& path) {
    SimInterface interface;
    interface.info = {path, 0x046D, 0xC31C, 0x0001, 0x0006, std::string("Office Keyboard")};
    interface.fail_open = true;  // opening it would be a fault
    return interface;
}

TEST(ListDevices, EntryForASupportedInterface) {
    SimBackend backend;
    backend.add(unsupported("/dev/hidraw0"));
    backend.add(win60he("/dev/hidraw5"));
    const auto list = list_devices(backend);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // The JSON gives the ids in decimal: 0x2E3C is 11836, 0xC365 is 50021, page 0xFF1B is 65307
    // and usage 0x0091 is 145. Each 63-byte report becomes one item of 63 fields of 8 bits, and
    // featureReports is empty because the descriptor declares none.
    EXPECT_EQ(to_json(list->front()).dump(),
              R"({"id":"00ec5fda83166c45","productName":"AULA WIN60 HE","vendorId":11836,"productId":50021,)"
              R"("collections":[{"usagePage":65307,"usage":145,)"
              R"("inputReports":[{"reportId":1,"items":[{"reportSize":8,"reportCount":63}]}],)"
              R"("outputReports":[{"reportId":1,"items":[{"reportSize":8,"reportCount":63}]}],"featureReports":[]}]})");
    EXPECT_EQ(backend.open_count(), 1);  // the unsupported interface was never opened
    EXPECT_EQ(backend.open_devices(), 0);  // and the listed one is closed again
}

TEST(ListDevices, ProductNames) {
    struct Case {
        std::optional<std::string> product;
        const char* shown;
    };
    // A missing name falls back to the default text, but an empty name is kept empty. A name that
    // is not valid UTF-8 also falls back, while a valid multi-byte name passes through unchanged.
    const Case cases[] = {
        {std::nullopt, "USB Keyboard"},
        {std::string(""), ""},
        {std::string("AULA\xC3"), "USB Keyboard"},  // not valid text
        {std::string("AULA WIN60 HE \xE2\x9C\x93"), "AULA WIN60 HE \xE2\x9C\x93"},
    };
    for (const auto& c : cases) {
        SimBackend backend;
        backend.add(win60he("/dev/hidraw1", c.product));
        const auto list = list_devices(backend);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().product_name, c.shown);
    }
}

TEST(ListDevices, AggregatesFailures) {
    struct Case {
        const char* what;
        std::vector<SimInterface> interfaces;
        std::optional<HidError> error;
        std::size_t entries;
    };
    auto open_fails = win60he("/dev/hidraw1");
    open_fails.fail_open = true;
    auto descriptor_fails = win60he("/dev/hidraw2");
    descriptor_fails.fail_descriptor = true;
    const auto wrong_length = win60he("/dev/hidraw3", std::string("AULA"), 64);
    auto broken = win60he("/dev/hidraw4");
    broken.descriptor = {0xA1, 0x01};
    // Interfaces that are skipped add no error. With no entries, the error of the last failing
    // interface wins, so the order of interfaces decides between Io and DescriptorUnsupported. A
    // single good interface makes the whole listing succeed.
    const Case cases[] = {
        {"nothing supported", {unsupported("/dev/hidraw0")}, std::nullopt, 0},
        {"no interface at all", {}, std::nullopt, 0},
        {"only a failed open", {open_fails}, HidError::Io, 0},
        {"failed open, later missing report: last error wins", {open_fails, wrong_length},
         HidError::DescriptorUnsupported, 0},
        {"missing report, later failed open", {wrong_length, open_fails}, HidError::Io, 0},
        {"unreadable descriptor", {descriptor_fails}, HidError::Io, 0},
        {"unparsable descriptor", {broken}, HidError::DescriptorUnsupported, 0},
        {"one good one bad", {open_fails, win60he("/dev/hidraw9")}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SimBackend backend;
        for (const auto& interface : c.interfaces) backend.add(interface);
        const auto list = list_devices(backend);
        if (c.error) {
            ASSERT_FALSE(list) << c.what;
            EXPECT_EQ(list.error(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(list) << c.what;
            EXPECT_EQ(list->size(), c.entries) << c.what;
        }
        // Holds on success and failure alike: any device the listing opened is closed before it
        // returns.
        EXPECT_EQ(backend.open_devices(), 0) << c.what;
    }
}

TEST(ListDevices, EnumerationFailureIsIo) {
    SimBackend backend;
    backend.set_fail_enumerate(true);
    const auto list = list_devices(backend);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), HidError::Io);
}

TEST(ListDevices, SameIdOnEveryEnumeration) {
    SimBackend backend;
    backend.add(win60he("/dev/hidraw7"));
    const auto first = list_devices(backend);
    const auto second = list_devices(backend);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->front().id, second->front().id);
    // The id depends only on the device path, so it matches device_id_for_path and stays the same
    // across enumerations.
    EXPECT_EQ(first->front().id, device_id_for_path("/dev/hidraw7"));
}

TEST(HidapiBackend, ListsWithoutFailingOnThisMachine) {
    // Whatever HID devices this machine has, listing through hidapi answers a list
    // (possibly empty), never an error for "no device".
    auto backend = make_hidapi_backend();
    const auto list = list_devices(*backend);
    ASSERT_TRUE(list) << to_string(list.error());
    // A path that is not a HID device opens to nullptr, not a handle and not a crash.
    EXPECT_EQ(backend->open(HidInterfaceInfo{"/etc/passwd", 0, 0, 0, 0, std::nullopt}), nullptr);
}

}  // namespace
}  // namespace corvessa
