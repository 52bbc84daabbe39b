// The simulated S75 Pro / Nova75 on its own, driven through the simulated backend
// with no core in between: what it declares and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/device_profile.h"
#include "sim/s75_keyboard.h"
#include "sim/sim_keyboards.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sim::S75Keyboard;

// Report 0 as the host sends it: the id byte, then 64 bytes.
Bytes report(std::initializer_list<std::uint8_t> head) {
    Bytes bytes(65, 0);
    std::copy(head.begin(), head.end(), bytes.begin() + 1);
    return bytes;
}
const Bytes kProbe = report({0x04, 0xF5, 0, 0, 0, 0, 0, 0, 0x09});
const Bytes kLive = report({0x04, 0x20, 0, 0, 0, 0, 0, 0, 0x08});
const Bytes kEnd = report({0x04, 0x02});

Bytes rgb_packet(S75Keyboard::Model model, std::size_t p, std::uint8_t red) {
    Bytes bytes(65, 0);
    const auto& order = S75Keyboard::key_order(model);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t group = p * 16 + i;
        if (group >= order.size()) break;
        bytes[1 + 4 * i] = order[group];
        bytes[2 + 4 * i] = red;
    }
    return bytes;
}

struct Rig {
    explicit Rig(std::string_view name) {
        auto interface = sim::make_sim_interface(name, std::nullopt, "/dev/hidraw5");
        keyboard = std::dynamic_pointer_cast<S75Keyboard>(interface->keyboard);
        keyboard->set_time_source([this] { return start + std::chrono::milliseconds(elapsed_ms.load()); });
        info = interface->info;
        backend.add(std::move(*interface));
        device = backend.open(info);
    }
    // A host that keeps the keyboard's longest wait (5 ms) before every transfer.
    int send(const Bytes& bytes) {
        elapsed_ms += 5;
        return device->send_feature_report(bytes);
    }
    // Command and status of the next read, as "CC/SS".
    std::string read() {
        elapsed_ms += 5;
        return read_now();
    }
    int send_now(const Bytes& bytes) { return device->send_feature_report(bytes); }
    std::string read_now() {
        Bytes buffer(65, 0);
        if (device->get_feature_report(buffer) != 65) return "failed";
        char text[8];
        std::snprintf(text, sizeof text, "%02X/%02X", buffer[2], buffer[4]);
        return text;
    }
    void handshake() {
        ASSERT_EQ(send(kProbe), 65);
        ASSERT_EQ(read(), "F5/01");
        for (int i = 0; i < 9; ++i) read();
        ASSERT_EQ(send(kEnd), 65);
        ASSERT_EQ(read(), "02/01");
    }
    void frame(S75Keyboard::Model model, std::uint8_t red) {
        ASSERT_EQ(send(kLive), 65);
        ASSERT_EQ(read(), "20/01");
        for (std::size_t p = 0; p < 8; ++p) ASSERT_EQ(send(rgb_packet(model, p, red)), 65);
        ASSERT_EQ(send(kEnd), 65);
        ASSERT_EQ(read(), "02/01");
    }

    sim::SimKeyboard::Clock::time_point start = sim::SimKeyboard::Clock::now();
    std::atomic<std::int64_t> elapsed_ms{0};
    sim::SimBackend backend;
    std::shared_ptr<S75Keyboard> keyboard;
    HidInterfaceInfo info;
    std::unique_ptr<HidDevice> device;
};

Bytes uniform(std::uint8_t r) {
    Bytes leds;
    for (std::size_t slot = 0; slot < S75Keyboard::kLedSlots; ++slot) leds.insert(leds.end(), {r, 0, 0});
    return leds;
}

TEST(SimS75, FactoryRowsDeclareFeatureReportZero) {
    const struct {
        const char* name;
        const char* product;
        DeviceProfile profile;
    } cases[] = {{"s75pro", "AULA S75 Pro", DeviceProfile::S75Pro}, {"nova75", "AULA-NOVA75", DeviceProfile::Nova75}};
    for (const auto& c : cases) {
        const auto interface = sim::make_sim_interface(c.name, std::nullopt, "/dev/hidraw3");
        ASSERT_TRUE(interface) << c.name;
        EXPECT_EQ(interface->info.vendor_id, 0x0C45);
        EXPECT_EQ(interface->info.product_id, 0x800A);
        EXPECT_EQ(interface->info.product, std::optional<std::string>(c.product));
        EXPECT_EQ(classify_device(interface->info), c.profile) << c.name;
        const auto collection = parse_report_descriptor(interface->descriptor, 0xFF13, 0x0001);
        ASSERT_TRUE(collection) << c.name;
        EXPECT_TRUE(required_reports(c.profile, *collection)) << c.name;
        EXPECT_TRUE(collection->input_reports.empty() && collection->output_reports.empty()) << c.name;
        EXPECT_EQ(report_length(*collection, ReportKind::Feature, 0), 64u) << c.name;
        EXPECT_EQ(interface->keyboard->name(), c.name);
        EXPECT_EQ(interface->keyboard->leds().size(), 240u);
        EXPECT_FALSE(sim::make_sim_interface(c.name, 0x800B, "/dev/hidraw3")) << c.name;
    }
}

// Out of turn or malformed: refused, nothing changes, the next read is empty.
TEST(SimS75, RefusesPacketsOutOfTurn) {
    Rig rig("s75pro");
    const auto model = S75Keyboard::Model::S75Pro;
    EXPECT_EQ(rig.send(kLive), 65);  // before the handshake
    EXPECT_EQ(rig.read(), "00/00");
    ASSERT_EQ(rig.send(kProbe), 65);
    ASSERT_EQ(rig.read(), "F5/01");
    for (int i = 0; i < 8; ++i) rig.read();
    EXPECT_EQ(rig.send(kEnd), 65);  // one LED page still unread
    EXPECT_EQ(rig.keyboard->refused_packets(), 2u);
    rig.handshake();

    ASSERT_EQ(rig.send(kLive), 65);
    ASSERT_EQ(rig.read(), "20/01");
    EXPECT_EQ(rig.send(rgb_packet(model, 1, 9)), 65);                                 // packet 1 first
    EXPECT_EQ(rig.send(rgb_packet(S75Keyboard::Model::Nova75, 0, 9)), 65);            // the other key order
    Bytes tail = rgb_packet(model, 5, 0);
    tail[4] = 1;  // a colour past the 80 keys
    ASSERT_EQ(rig.send(rgb_packet(model, 0, 9)), 65);
    ASSERT_EQ(rig.send(kEnd), 65);  // after one packet of eight
    EXPECT_EQ(rig.keyboard->refused_packets(), 5u);
    for (std::size_t p = 1; p < 5; ++p) ASSERT_EQ(rig.send(rgb_packet(model, p, 9)), 65);
    EXPECT_EQ(rig.send(tail), 65);
    EXPECT_EQ(rig.keyboard->refused_packets(), 6u);
    for (std::size_t p = 5; p < 8; ++p) ASSERT_EQ(rig.send(rgb_packet(model, p, 9)), 65);
    ASSERT_EQ(rig.send(kEnd), 65);
    EXPECT_EQ(rig.read(), "02/01");
    EXPECT_EQ(rig.keyboard->leds(), uniform(9));

    // Another report length or id never reaches the keyboard's protocol.
    EXPECT_EQ(rig.send(Bytes(64, 0)), -1);
    Bytes numbered = kLive;
    numbered[0] = 1;
    EXPECT_EQ(rig.send(numbered), -1);
    EXPECT_EQ(rig.keyboard->refused_packets(), 8u);
}

TEST(SimS75, OwnLightingReturnsAfterTheLastFrame) {
    Rig rig("nova75");
    const Bytes own = rig.keyboard->leds();
    ASSERT_TRUE(rig.keyboard->set_option("own-lighting-ms", 500));
    rig.handshake();
    rig.frame(S75Keyboard::Model::Nova75, 0x40);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    rig.elapsed_ms += 494;  // and the 5 ms before END's acknowledgement was read
    EXPECT_EQ(rig.keyboard->leds(), uniform(0x40));
    rig.elapsed_ms += 1;
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    // Frames still play: the keyboard did not forget the handshake.
    rig.frame(S75Keyboard::Model::Nova75, 0x41);
    EXPECT_EQ(rig.keyboard->leds(), uniform(0x41));
}

// A host may start over at any time: a probe in the middle of a frame drops the
// frame and starts a handshake. A keyboard set not to takes it as an RGB packet.
TEST(SimS75, AProbeMidFrameStartsOver) {
    for (const bool restarts : {true, false}) {
        SCOPED_TRACE(restarts);
        Rig rig("nova75");
        const auto model = S75Keyboard::Model::Nova75;
        ASSERT_TRUE(rig.keyboard->set_option("restart-mid-frame", restarts ? 1 : 0));
        rig.handshake();
        ASSERT_EQ(rig.send(kLive), 65);
        ASSERT_EQ(rig.read(), "20/01");
        for (std::size_t p = 0; p < 3; ++p) ASSERT_EQ(rig.send(rgb_packet(model, p, 7)), 65);
        ASSERT_EQ(rig.send(kProbe), 65);
        if (!restarts) {
            EXPECT_EQ(rig.read(), "00/00");
            EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
            EXPECT_EQ(rig.keyboard->last_refusal(), "RGB packet 3 with a wrong group");
            continue;
        }
        ASSERT_EQ(rig.read(), "F5/01");
        for (int i = 0; i < 9; ++i) rig.read();
        ASSERT_EQ(rig.send(kEnd), 65);
        ASSERT_EQ(rig.read(), "02/01");
        rig.frame(model, 8);
        EXPECT_EQ(rig.keyboard->leds(), uniform(8));
        EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
    }
}

// Sooner than the keyboard takes it, or one read too many: refused with its reason,
// nothing changes, and the same transfer a little later goes through.
TEST(SimS75, TooSoonOrTooManyIsRefused) {
    const auto model = S75Keyboard::Model::S75Pro;
    struct Case {
        const char* reason;
        std::function<void(Rig&)> before;  // up to the transfer that comes too soon
        std::function<void(Rig&)> early;   // that transfer
        std::function<void(Rig&)> after;   // the same, in time, and the rest
    };
    const Case cases[] = {
        {"acknowledgement read before it was ready", [](Rig& rig) { ASSERT_EQ(rig.send(kProbe), 65); },
         [](Rig& rig) {
             rig.elapsed_ms += 4;
             EXPECT_EQ(rig.read_now(), "00/00");
         },
         [](Rig& rig) {
             rig.elapsed_ms += 1;
             EXPECT_EQ(rig.read_now(), "F5/01");
         }},
        {"LED read less than 1 ms after the one before",
         [](Rig& rig) {
             ASSERT_EQ(rig.send(kProbe), 65);
             ASSERT_EQ(rig.read(), "F5/01");
             rig.read();
         },
         [](Rig& rig) { rig.read_now(); },
         [](Rig& rig) {
             for (int i = 1; i < 9; ++i) rig.read();
             ASSERT_EQ(rig.send(kEnd), 65);
             EXPECT_EQ(rig.read(), "02/01");
         }},
        {"a read beyond the nine LED pages",
         [](Rig& rig) {
             ASSERT_EQ(rig.send(kProbe), 65);
             ASSERT_EQ(rig.read(), "F5/01");
             for (int i = 0; i < 9; ++i) rig.read();
         },
         [](Rig& rig) { EXPECT_EQ(rig.read(), "00/00"); },
         [](Rig& rig) {
             ASSERT_EQ(rig.send(kEnd), 65);
             EXPECT_EQ(rig.read(), "02/01");
         }},
        {"RGB packet less than 2 ms after the one before",
         [&](Rig& rig) {
             rig.handshake();
             ASSERT_EQ(rig.send(kLive), 65);
             ASSERT_EQ(rig.read(), "20/01");
             ASSERT_EQ(rig.send(rgb_packet(model, 0, 5)), 65);
         },
         [&](Rig& rig) {
             rig.elapsed_ms += 1;
             ASSERT_EQ(rig.send_now(rgb_packet(model, 1, 5)), 65);
         },
         [&](Rig& rig) {
             rig.elapsed_ms += 1;
             ASSERT_EQ(rig.send_now(rgb_packet(model, 1, 5)), 65);
             for (std::size_t p = 2; p < 8; ++p) ASSERT_EQ(rig.send(rgb_packet(model, p, 5)), 65) << p;
             ASSERT_EQ(rig.send(kEnd), 65);
             EXPECT_EQ(rig.read(), "02/01");
             EXPECT_EQ(rig.keyboard->leds(), uniform(5));
         }},
        {"END less than 5 ms after the last RGB packet",
         [&](Rig& rig) {
             rig.handshake();
             ASSERT_EQ(rig.send(kLive), 65);
             ASSERT_EQ(rig.read(), "20/01");
             for (std::size_t p = 0; p < 8; ++p) ASSERT_EQ(rig.send(rgb_packet(model, p, 6)), 65);
         },
         [](Rig& rig) {
             rig.elapsed_ms += 4;
             ASSERT_EQ(rig.send_now(kEnd), 65);
         },
         [](Rig& rig) {
             rig.elapsed_ms += 1;
             ASSERT_EQ(rig.send_now(kEnd), 65);
             EXPECT_EQ(rig.read(), "02/01");
             EXPECT_EQ(rig.keyboard->leds(), uniform(6));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Rig rig("s75pro");
        c.before(rig);
        ASSERT_EQ(rig.keyboard->refused_packets(), 0u);
        c.early(rig);
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
        EXPECT_EQ(rig.keyboard->last_refusal(), c.reason);
        c.after(rig);
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
    }
}

TEST(SimS75, UnplugForgetsTheHandshake) {
    Rig rig("s75pro");
    rig.handshake();
    rig.keyboard->faults().unplugged = true;
    EXPECT_EQ(rig.send(kLive), -1);
    rig.keyboard->faults().unplugged = false;
    EXPECT_EQ(rig.send(kLive), 65);
    EXPECT_EQ(rig.read(), "00/00");
    rig.handshake();
    rig.frame(S75Keyboard::Model::S75Pro, 3);
}

TEST(SimS75, OptionsTakeTheirRangesOnly) {
    Rig rig("s75pro");
    const struct {
        const char* name;
        int value;
        bool taken;
    } cases[] = {
        {"live-busy", 3, true},        {"live-busy", -1, false},       {"empty-ack", 0, true},
        {"live-zero", 1000000, true},  {"live-zero", 1000001, false},  {"end-busy", 2, true},
        {"own-lighting-ms", 1, true},  {"own-lighting-ms", 0, false},  {"own-lighting-ms", 600001, false},
        {"ack-delay-ms", 0, true},     {"ack-delay-ms", 1001, false},  {"restart-mid-frame", 0, true},
        {"restart-mid-frame", 2, false}, {"bootloader", 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.keyboard->set_option(c.name, c.value), c.taken) << c.name << c.value;
}

}  // namespace
}  // namespace corvessa
