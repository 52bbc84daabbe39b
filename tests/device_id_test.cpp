/*
 * Checks device_id_for_path against fixed hashes, the exact byte message it hashes, and that
 * device_id reads only the interface path and returns sixteen characters.
 */
#include <gtest/gtest.h>

#include "hid-descriptor/device_id.h"
#include "hid-io/hid_backend.h"

namespace corvessa {
namespace {

struct IdCase {
    const char* path;
    const char* id;
};

TEST(DeviceId, KnownPaths) {
    const IdCase cases[] = {
        {"ab", "9a85f424dba4857e"},
        {"", "dc58fdc2e5c5babe"},
        {"/dev/hidraw0", "dcb9b12ef3151742"},
        {"/dev/hidraw5", "00ec5fda83166c45"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_id_for_path(c.path), c.id) << c.path;
}

// The length prefix is eight little-endian bytes and counts the trailing NUL, so "ab" gives 3; the
// expected value is the first KnownPaths case.
TEST(DeviceId, HashesLengthPathAndNul) {
    // "ab" is hashed as the eleven bytes 03 00.. 61 62 00.
    const std::uint8_t message[] = {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0};
    EXPECT_EQ(siphash13_zero_key(message), 0x9a85f424dba4857eULL);
}

TEST(DeviceId, StableAndFromThePathOnly) {
    HidInterfaceInfo first{"/dev/hidraw3#1", 0x2E3C, 0xC365, 0xFF1B, 0x91, std::string("AULA")};
    HidInterfaceInfo again = first;
    again.product.reset();
    EXPECT_EQ(device_id(first), device_id(again));
    EXPECT_NE(device_id(first), device_id_for_path("/dev/hidraw3#0"));
    EXPECT_EQ(device_id(first).size(), 16u);
}

}  // namespace
}  // namespace corvessa
