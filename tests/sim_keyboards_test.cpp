/*
 * Tests the simulated keyboards end to end through the simulated backend, the way a session
 * reaches them. Rig builds one interface with the factory and drives its keyboard from
 * ManualClock. It writes each packet after a 5 ms host wait unless write_now is used, so every
 * timing case sets its gaps exactly. Per-family helpers build each protocol's packets and bring a
 * keyboard into software lighting. Tests then check the answers read back, what the keyboard
 * shows, and refused_packets and last_refusal. Shared tables run the fault knobs, the protocol
 * waits and the factory's ids and descriptors across the families.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/device_profile.h"
#include "sim/hero68he_keyboard.h"
#include "sim/sim_backend.h"
#include "sim/sim_keyboards.h"
#include "sim/win60he_keyboard.h"
#include "sim/win60se_keyboard.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A clock that only moves when the test says so.
class ManualClock {
public:
    // The source returns start_ plus the atomic millisecond count, so the keyboard sees time move
    // only through advance. The lambda captures this, so the clock must outlive any keyboard using
    // the source.
    sim::SimKeyboard::TimeSource source() {
        return [this] { return start_ + std::chrono::milliseconds(elapsed_ms_.load()); };
    }
    void advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

private:
    // Anchored once at real time; only the offset moves after that.
    sim::SimKeyboard::Clock::time_point start_ = sim::SimKeyboard::Clock::now();
    std::atomic<std::int64_t> elapsed_ms_{0};
};

// 5 ms keeps the 2 ms packet gaps on its own; the 20, 34 and 50 ms waits need explicit advances on
// top.
constexpr std::chrono::milliseconds kHostGap{5};

// One simulated keyboard from the factory, opened through the simulated backend the
// way a session opens it, on a hand-driven clock.
struct Rig {
    explicit Rig(std::string_view name) {
        // Every rig uses the same path and the family's default product id. The result is used
        // without a check, so only names the factory knows may be passed.
        auto interface = sim::make_sim_interface(name, std::nullopt, "/dev/hidraw7");
        // The keyboard pointer is kept before the interface moves into the backend, so tests can
        // inspect the keyboard and set its faults and options.
        keyboard = interface->keyboard;
        // Set before any packet, so all of the keyboard's timing runs on the manual clock.
        keyboard->set_time_source(clock.source());
        info = interface->info;
        backend.add(std::move(*interface));
        // Opened from the listed info, as a session would after enumerating.
        device = backend.open(info);
    }

    // A host that keeps every keyboard's shortest wait (at most 5 ms) before each packet.
    int write(std::uint8_t report_id, const Bytes& body) {
        // Time moves before the packet, so it arrives 5 ms after whatever came before.
        clock.advance(kHostGap);
        return write_now(report_id, body);
    }
    // The packet at once, with no wait after the one before.
    int write_now(std::uint8_t report_id, const Bytes& body) {
        // The report id goes in front even for report 0, so a 32-byte body writes 33 bytes and a
        // 63-byte body writes 64.
        Bytes report{report_id};
        report.insert(report.end(), body.begin(), body.end());
        return device->write(report);
    }
    // The next input report, if one is readable now.
    std::optional<Bytes> read() {
        Bytes buffer(128);
        // A zero timeout only polls. 0 means nothing is readable and a negative count means an
        // error; both come back as nullopt.
        const int count = device->read_timeout(buffer, 0);
        if (count <= 0) return std::nullopt;
        // Cut to what was read. Answers on report 0 arrive without an id; answers on other reports
        // have the id in front.
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }

    ManualClock clock;
    sim::SimBackend backend;
    std::shared_ptr<sim::SimKeyboard> keyboard;
    HidInterfaceInfo info;
    std::unique_ptr<HidDevice> device;
};

// A packet body of the given length: these bytes first, zeros after.
Bytes body_of(std::size_t length, std::initializer_list<std::uint8_t> head) {
    // A head longer than length is cut to length.
    Bytes body(head);
    body.resize(length, 0);
    return body;
}

// Deterministic bytes that differ by seed. For example, pattern(3, 11) is 11, 18, 25, wrapping
// modulo 256 as the cast does.
Bytes pattern(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

Bytes uniform_leds(std::size_t slots, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes leds;
    // One colour in every slot, three bytes per slot.
    for (std::size_t slot = 0; slot < slots; ++slot) leds.insert(leds.end(), {r, g, b});
    return leds;
}

// --- WIN60 HE -----------------------------------------------------------------

constexpr std::size_t kWin60Body = 63;
// Switched on from its own lighting, it takes frames only after this.
constexpr std::chrono::milliseconds kWin60SetUp{50};

Bytes win60_mode(bool on) {
    const std::uint8_t b = on ? 1 : 0;
    // Bytes 5 and 6 both carry the on flag, and byte 4 is 0x02, the only form mode_switch takes.
    return body_of(kWin60Body, {0x17, 0x00, 0x00, 0x00, 0x02, b, b});
}

const Bytes kWin60KeepAlive = body_of(kWin60Body, {0x01});
const Bytes kWin60LightingRead = body_of(kWin60Body, {0x07, 0x01});

Bytes win60_frame_packet(const Bytes& frame, std::uint8_t index) {
    // Packet 7 carries the 18 bytes left of 396; the others carry 54.
    const std::uint8_t length = index == 7 ? 18 : 54;
    Bytes body = body_of(kWin60Body, {0x0F, 0x00, 0x00, index, length});
    // Packet index * 54 is where its colours start, so packet 7 starts at 378.
    std::copy_n(frame.begin() + index * 54, length, body.begin() + 5);
    return body;
}

void win60_send_frame(Rig& rig, const Bytes& frame) {
    // 64 written is report id 1 plus the 63-byte body. Each write's own 5 ms keeps the 2 ms packet
    // gap.
    for (std::uint8_t index = 0; index < 8; ++index) ASSERT_EQ(rig.write(1, win60_frame_packet(frame, index)), 64);
}

void win60_enter_software_lighting(Rig& rig) {
    ASSERT_EQ(rig.write(1, win60_mode(true)), 64);
    // Waits out the set-up, so the frame after it is taken.
    rig.clock.advance(kWin60SetUp);
    win60_send_frame(rig, pattern(396, 3));
}

TEST(SimWin60He, LightingReadModeSwitchAndFrames) {
    Rig rig("win60he");
    // The own lighting as built, to compare with after leaving software lighting.
    const Bytes own = rig.keyboard->leds();
    // 132 slots of three bytes each.
    ASSERT_EQ(own.size(), 396u);

    ASSERT_EQ(rig.write(1, kWin60LightingRead), 64);
    const auto lighting = rig.read();
    ASSERT_TRUE(lighting);
    ASSERT_EQ(lighting->size(), 64u);
    EXPECT_EQ((*lighting)[0], 0x01);  // input report 1
    EXPECT_EQ((*lighting)[1], 0x07);
    // Report byte 5 is body byte 4, since the report id comes first.
    EXPECT_GE((*lighting)[5], 12);  // payload length: the twelve lighting bytes

    ASSERT_EQ(rig.write(1, win60_mode(true)), 64);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    // Without this wait the frame would be refused as too soon after the mode switch.
    rig.clock.advance(kWin60SetUp);

    const Bytes frame = pattern(396, 11);
    for (std::uint8_t index = 0; index < 7; ++index) ASSERT_EQ(rig.write(1, win60_frame_packet(frame, index)), 64);
    EXPECT_NE(rig.keyboard->leds(), frame) << "a frame shows only once its last packet is in";
    ASSERT_EQ(rig.write(1, win60_frame_packet(frame, 7)), 64);
    EXPECT_EQ(rig.keyboard->leds(), frame);

    ASSERT_EQ(rig.write(1, kWin60KeepAlive), 64);
    ASSERT_EQ(rig.write(1, win60_mode(false)), 64);
    EXPECT_FALSE(rig.keyboard->software_lighting());
    // Switching off brings back the own effect it showed before.
    EXPECT_EQ(rig.keyboard->leds(), own);
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
    // The keep-alive and the mode switches are taken silently.
    EXPECT_FALSE(rig.read()) << "nothing but the lighting read is answered";
}

TEST(SimWin60He, RefusedPacketsChangeNothing) {
    struct Case {
        const char* what;
        std::uint8_t report_id;
        Bytes body;
    };
    const Bytes frame = pattern(396, 5);
    // Declares 54 bytes where only 18 slots remain, so the length check refuses it.
    Bytes last_too_long = win60_frame_packet(frame, 7);
    last_too_long[4] = 54;
    std::copy_n(frame.begin() + 378, 18, last_too_long.begin() + 5);
    Bytes last_with_tail = win60_frame_packet(frame, 7);
    // Body byte 23 is the first byte past packet 7's 18 colour bytes (5 + 18).
    last_with_tail[23] = 0x01;
    Bytes index_eight = win60_frame_packet(frame, 6);
    // Indexes must stay below 8.
    index_eight[3] = 8;
    Bytes high_index_byte = win60_frame_packet(frame, 0);
    // Byte 2 must be zero ahead of the index byte.
    high_index_byte[2] = 0x01;
    Bytes keep_alive_with_tail = kWin60KeepAlive;
    // A keep-alive must be zero after its command byte.
    keep_alive_with_tail[62] = 0x01;
    Bytes mode_off_short = win60_mode(false);
    // 62 bytes instead of 63, so the report has the wrong length.
    mode_off_short.pop_back();
    const Case cases[] = {
        {"mode switch 01 00", 1, body_of(kWin60Body, {0x17, 0, 0, 0, 0x02, 0x01, 0x00})},
        {"mode switch 02 02", 1, body_of(kWin60Body, {0x17, 0, 0, 0, 0x02, 0x02, 0x02})},
        {"mode switch with length 01", 1, body_of(kWin60Body, {0x17, 0, 0, 0, 0x01, 0x00, 0x00})},
        {"last frame packet with 54 bytes", 1, last_too_long},
        {"last frame packet with a byte past its 18", 1, last_with_tail},
        {"frame packet 8", 1, index_eight},
        {"frame packet index above 255", 1, high_index_byte},
        {"frame packet 1 without packet 0", 1, win60_frame_packet(frame, 1)},
        {"keep-alive with a trailing byte", 1, keep_alive_with_tail},
        {"lighting read 07 02", 1, body_of(kWin60Body, {0x07, 0x02})},
        {"unknown command", 1, body_of(kWin60Body, {0x20})},
        {"mode switch off on report 2", 2, win60_mode(false)},
        {"mode switch off, one byte short", 1, mode_off_short},
    };
    // Each case starts on a fresh rig already showing a frame in software lighting, so exactly one
    // refusal must follow, with the mode, the LEDs and the read queue unchanged.
    for (const auto& c : cases) {
        Rig rig("win60he");
        win60_enter_software_lighting(rig);
        const Bytes shown = rig.keyboard->leds();
        // The transfer succeeds even when the keyboard refuses the packet; a refusal shows only in
        // refused_packets and last_refusal.
        EXPECT_GE(rig.write(c.report_id, c.body), 0) << c.what << ": the transfer itself succeeds";
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u) << c.what;
        EXPECT_TRUE(rig.keyboard->software_lighting()) << c.what;
        EXPECT_EQ(rig.keyboard->leds(), shown) << c.what;
        EXPECT_FALSE(rig.read()) << c.what;
    }
}

TEST(SimWin60He, FramesOnlyInSoftwareLighting) {
    Rig rig("win60he");
    const Bytes own = rig.keyboard->leds();
    // With no mode switch, all eight packets are refused.
    win60_send_frame(rig, pattern(396, 1));
    EXPECT_EQ(rig.keyboard->refused_packets(), 8u);
    EXPECT_EQ(rig.keyboard->leds(), own);
    EXPECT_FALSE(rig.keyboard->software_lighting());
}

TEST(SimWin60He, DropsOutAfterThreeSilentSecondsAndSendsStatus) {
    Rig rig("win60he");
    const Bytes own = rig.keyboard->leds();
    ASSERT_EQ(rig.write(1, win60_mode(true)), 64);
    // The host's 5 ms before its next packet make 2999 ms.
    rig.clock.advance(2994ms);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    // write adds 5 ms, so the keep-alive arrives 2994 + 5 = 2999 ms after the mode switch, one
    // short of the timeout, and restarts the wait.
    ASSERT_EQ(rig.write(1, kWin60KeepAlive), 64);
    rig.clock.advance(2994ms);
    EXPECT_TRUE(rig.keyboard->software_lighting()) << "the keep-alive restarted the wait";
    // Each of the eight packets adds its own 5 ms, and the last one sets last_heard_.
    win60_send_frame(rig, pattern(396, 9));
    // 2999 ms after the last frame packet.
    rig.clock.advance(2999ms);
    EXPECT_TRUE(rig.keyboard->software_lighting()) << "so did the frame";
    EXPECT_FALSE(rig.read());

    // Now now - last_heard_ equals the 3000 ms timeout, which ends software lighting; the check
    // runs as the keyboard is next asked.
    rig.clock.advance(1ms);
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    // The single status report the drop-out produced.
    const auto status = rig.read();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->size(), 64u);
    EXPECT_EQ((*status)[0], 0x01);       // input report 1
    EXPECT_EQ((*status)[1], 0x01);       // body byte 0
    EXPECT_GE((*status)[5], 17);         // body byte 4
    EXPECT_EQ((*status)[1 + 21], 0x00);  // body byte 21: out of software lighting
    EXPECT_FALSE(rig.read()) << "one status report per drop-out";

    win60_send_frame(rig, pattern(396, 2));
    // All eight are refused now that software lighting is off, so the count goes from 0 to 8.
    EXPECT_EQ(rig.keyboard->refused_packets(), 8u) << "frames need the mode switch again";
    // Still set up: the switch its status report asks for takes frames at once.
    ASSERT_EQ(rig.write(1, win60_mode(true)), 64);
    // Sent only 5 ms per packet after the switch, and still taken: set_up_at_ survived the
    // drop-out.
    win60_send_frame(rig, pattern(396, 2));
    EXPECT_EQ(rig.keyboard->leds(), pattern(396, 2));
    EXPECT_EQ(rig.keyboard->refused_packets(), 8u) << rig.keyboard->last_refusal();
}

TEST(SimWin60He, TimeoutIsAConstructorChoice) {
    ManualClock clock;
    // Built directly rather than through the factory, so the timeout can be 500 ms.
    auto keyboard = std::make_shared<sim::Win60HeKeyboard>("win60he", 500ms);
    keyboard->set_time_source(clock.source());
    Bytes report{0x01};
    const Bytes mode = win60_mode(true);
    report.insert(report.end(), mode.begin(), mode.end());
    // Writes straight to the keyboard, with no backend in between: report id 1 plus 63 bytes.
    ASSERT_EQ(keyboard->write(report), 64);
    // At 499 ms it stays in software lighting; at 500 ms it drops out.
    clock.advance(499ms);
    EXPECT_TRUE(keyboard->software_lighting());
    clock.advance(1ms);
    EXPECT_FALSE(keyboard->software_lighting());
}

// --- MAD60 HE -----------------------------------------------------------------

constexpr std::size_t kMadBody = 32;

Bytes mad_colour_read(std::uint8_t row, std::uint8_t column) {
    // Reads one block: a row, its starting column and 7 LEDs.
    return body_of(kMadBody, {0x08, 0x45, row, column, 0x07});
}

Bytes mad_colour_write(std::uint8_t row, std::uint8_t column, const Bytes& leds) {
    Bytes body = body_of(kMadBody, {0x07, 0x42, row, column, 0x07});
    // A block's 21 bytes start at (row * 14 + column) * 3; row 2, column 7 starts at 105.
    std::copy_n(leds.begin() + (row * 14 + column) * 3, 21, body.begin() + 5);
    return body;
}

// Five rows of 14 LEDs in two blocks of seven: 10 blocks, 70 LEDs, 210 bytes.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 10> kMadBlocks = {
    {{0, 0}, {0, 7}, {1, 0}, {1, 7}, {2, 0}, {2, 7}, {3, 0}, {3, 7}, {4, 0}, {4, 7}}};

// Writes a packet and expects the keyboard's answer, which is returned.
Bytes mad_exchange(Rig& rig, const Bytes& body) {
    // 33 bytes is report id 0 in front of the 32-byte body.
    EXPECT_EQ(rig.write(0, body), 33);
    auto answer = rig.read();
    EXPECT_TRUE(answer);
    // A missing answer fails the test and gives an empty body.
    return answer.value_or(Bytes{});
}

// The information read: command 0x08 with 0x41.
Bytes mad_information(Rig& rig) { return mad_exchange(rig, body_of(kMadBody, {0x08, 0x41})); }

Bytes mad_colours(Rig& rig) {
    Bytes colours(210);
    for (const auto& [row, column] : kMadBlocks) {
        const Bytes answer = mad_exchange(rig, mad_colour_read(row, column));
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), Bytes({0x08, 0x45, row, column, 0x07}));
        // Each answer's 21 colour bytes go to the block's place in the 210-byte table.
        std::copy_n(answer.begin() + 5, 21, colours.begin() + (row * 14 + column) * 3);
    }
    return colours;
}

// Turns an information answer into a write by setting byte 0 to 0x07, and sets bytes 2 and 8 to
// 0x01 and 0xC8, the pair the save test requires the stored information to lack.
Bytes mad_live_form(const Bytes& information) {
    Bytes live = information;
    live[0] = 0x07;
    live[2] = 0x01;
    live[8] = 0xC8;
    return live;
}

void mad_enter_software_lighting(Rig& rig) {
    const Bytes live = mad_live_form(mad_information(rig));
    // An accepted write is echoed unchanged.
    EXPECT_EQ(mad_exchange(rig, live), live);
}

TEST(SimMad60He, SaveStreamAndRestore) {
    Rig rig("mad60he");
    const Bytes own = rig.keyboard->leds();
    ASSERT_EQ(own.size(), 210u);

    // The protocol read is command 0x01 alone.
    const Bytes protocol = mad_exchange(rig, body_of(kMadBody, {0x01}));
    ASSERT_EQ(protocol.size(), 32u) << "report 0 arrives without a report id";
    EXPECT_EQ(Bytes(protocol.begin(), protocol.begin() + 3), Bytes({0x01, 0x00, 0x09}));

    const Bytes information = mad_information(rig);
    ASSERT_EQ(information.size(), 32u);
    EXPECT_EQ(information[0], 0x08);
    EXPECT_EQ(information[1], 0x41);
    ASSERT_FALSE(information[2] == 0x01 && information[8] == 0xC8) << "not already in the live form";
    const Bytes saved = mad_colours(rig);

    const Bytes live = mad_live_form(information);
    // Writing the live form enters software lighting, which shows the stored colour table.
    EXPECT_EQ(mad_exchange(rig, live), live);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), saved) << "software lighting shows the colour table";

    const Bytes frame = pattern(210, 17);
    for (const auto& [row, column] : kMadBlocks) {
        const Bytes write = mad_colour_write(row, column, frame);
        // Every accepted colour write is echoed.
        EXPECT_EQ(mad_exchange(rig, write), write);
    }
    EXPECT_EQ(rig.keyboard->leds(), frame);

    // The saved colours go back while still live; the restore then writes the first information
    // answer back, with byte 0 turned into a write.
    for (const auto& [row, column] : kMadBlocks) mad_exchange(rig, mad_colour_write(row, column, saved));
    Bytes restore = information;
    restore[0] = 0x07;
    EXPECT_EQ(mad_exchange(rig, restore), restore);
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    // The information and colours read back exactly as first read.
    EXPECT_EQ(mad_information(rig), information);
    EXPECT_EQ(mad_colours(rig), saved);
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
}

TEST(SimMad60He, UnknownPacketsAreAnsweredWithFfAndChangeNothing) {
    Bytes write_with_tail = mad_colour_write(0, 0, pattern(210, 1));
    // Byte 26 is the first byte past the 21 colour bytes (5 + 21).
    write_with_tail[26] = 0x01;
    Bytes write_row_five = mad_colour_write(4, 7, pattern(210, 1));
    // Rows run from 0 to 4.
    write_row_five[2] = 5;
    // The cases are reads outside the block grid (row 5, column 3, length 6), a write of row 5, a
    // write with a tail, a protocol read and an information read with extra bytes, and an unknown
    // command.
    const Bytes cases[] = {
        mad_colour_read(5, 0),
        mad_colour_read(0, 3),
        body_of(kMadBody, {0x08, 0x45, 0x00, 0x00, 0x06}),
        write_row_five,
        write_with_tail,
        body_of(kMadBody, {0x01, 0x01}),
        body_of(kMadBody, {0x08, 0x41, 0x00, 0x00, 0x00, 0x01}),
        body_of(kMadBody, {0x09}),
    };
    for (const auto& body : cases) {
        Rig rig("mad60he");
        mad_enter_software_lighting(rig);
        const Bytes information = mad_information(rig);
        const Bytes shown = rig.keyboard->leds();

        Bytes unhandled = body;
        // A refused packet comes back as itself with byte 0 replaced by 0xFF.
        unhandled[0] = 0xFF;
        EXPECT_EQ(mad_exchange(rig, body), unhandled) << testing::PrintToString(body);
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
        EXPECT_EQ(rig.keyboard->leds(), shown);
        // The stored information is untouched by the refusal.
        EXPECT_EQ(mad_information(rig), information);
    }
}

TEST(SimMad60He, ShortReportIsNotAnswered) {
    Rig rig("mad60he");
    // 31 bytes plus id 0 make 32, one short of 33.
    EXPECT_EQ(rig.write(0, Bytes(31, 0x00)), 32);
    EXPECT_EQ(rig.write(0x01, body_of(kMadBody - 1, {0x01})), 32) << "a report id in front makes 33 data bytes";
    EXPECT_FALSE(rig.read());
    // Both transfers succeed, neither is answered, and both count as refusals.
    EXPECT_EQ(rig.keyboard->refused_packets(), 2u);
}

TEST(SimMad60He, WrongStatusRefusesEveryPacket) {
    Rig rig("mad60he");
    const Bytes information = mad_information(rig);
    // While set, wrong_status answers every packet as a refusal.
    rig.keyboard->faults().wrong_status = true;
    const Bytes live = mad_live_form(information);
    Bytes refused = live;
    refused[0] = 0xFF;
    EXPECT_EQ(mad_exchange(rig, live), refused);
    // The refused live write did not enter software lighting.
    EXPECT_FALSE(rig.keyboard->software_lighting());
    rig.keyboard->faults().wrong_status = false;
    // Once cleared, the information reads as before, so the refusal stored nothing.
    EXPECT_EQ(mad_information(rig), information);
}

TEST(SimMad60He, ProtocolKnobChangesOnlyTheProtocolAnswer) {
    Rig rig("mad60he");
    // A value past 16 bits and an unknown name are both refused.
    EXPECT_FALSE(rig.keyboard->set_option("protocol", 0x10000));
    EXPECT_FALSE(rig.keyboard->set_option("edition", 1));
    ASSERT_TRUE(rig.keyboard->set_option("protocol", 10));
    const Bytes protocol = mad_exchange(rig, body_of(kMadBody, {0x01}));
    // 10 shows as 0x0A in byte 2, in place of the default 0x09.
    EXPECT_EQ(protocol, body_of(kMadBody, {0x01, 0x00, 0x0A}));
    mad_enter_software_lighting(rig);
    // The changed protocol answer does not stop the keyboard entering software lighting.
    EXPECT_TRUE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
}

// --- HERO68 HE ----------------------------------------------------------------

// The key ids in the order of the keyboard's key list, which is its LED slot order.
constexpr std::array<std::uint8_t, 68> kHeroKeys = {
    1,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 98, 28, 29,  30, 31, 32, 33, 34, 35,
    36, 37, 38, 39, 40, 41, 99, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,  52, 53, 54, 102, 55, 56,
    57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 74, 103, 67, 68, 69, 70, 71, 72, 73, 76, 75, 77};

// Body layout: command, sub-command, 0, packet count, packet index and payload length, then the
// payload from byte 6, then the seal.
Bytes hero_packet(std::uint8_t command, std::uint8_t sub_command, const Bytes& payload = {}, std::uint8_t count = 1,
                  std::uint8_t index = 0) {
    // The defaults, count 1 and index 0, make a single-packet group.
    Bytes body = body_of(63, {command, sub_command, 0x00, count, index, static_cast<std::uint8_t>(payload.size())});
    std::copy(payload.begin(), payload.end(), body.begin() + 6);
    // hero68_seal sets the checksum, so a case that changes bytes must reseal afterwards to test
    // anything but the checksum.
    sim::hero68_seal(body);
    return body;
}

// The commit that applies staged colours or lighting.
const Bytes kHeroCommit = hero_packet(0x01, 0x00);

// Writes a request and returns the answer's body.
Bytes hero_exchange(Rig& rig, const Bytes& body) {
    // Report 9 with its 63-byte body makes 64 bytes.
    EXPECT_EQ(rig.write(9, body), 64);
    const auto answer = rig.read();
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->size(), 64u);
    EXPECT_EQ(answer->front(), 0x09);
    // The answer carries report id 9 in front; the body returned starts after it.
    return Bytes(answer->begin() + 1, answer->end());
}

Bytes hero_lighting(Rig& rig) {
    // The lighting read answers 7 bytes from body byte 6.
    const Bytes answer = hero_exchange(rig, hero_packet(0x84, 0x01));
    EXPECT_EQ(answer[5], 7);
    return Bytes(answer.begin() + 6, answer.begin() + 13);
}

Bytes hero_colours(Rig& rig) {
    Bytes colours(204);
    // 11 keys per read, so 68 keys take 7 reads; the last one covers slots 66 and 67.
    for (std::size_t first = 0; first < 68; first += 11) {
        Bytes pairs;
        const std::size_t keys = std::min<std::size_t>(11, 68 - first);
        // Each key is asked for as a 00, id pair.
        for (std::size_t k = 0; k < keys; ++k) pairs.insert(pairs.end(), {0x00, kHeroKeys[first + k]});
        const Bytes answer = hero_exchange(rig, hero_packet(0x86, 0x00, pairs));
        EXPECT_TRUE(sim::hero68_sealed(answer));
        // Each key answers 5 bytes (00, id, three colour bytes), so 11 keys answer 55.
        EXPECT_EQ(answer[5], keys * 5);
        for (std::size_t k = 0; k < keys; ++k) {
            EXPECT_EQ(answer[6 + k * 5], 0x00);
            EXPECT_EQ(answer[7 + k * 5], kHeroKeys[first + k]);
            // Colours land at the key's slot, three bytes per slot.
            std::copy_n(answer.begin() + 8 + k * 5, 3, colours.begin() + (first + k) * 3);
        }
    }
    return colours;
}

// Colour packet: one colour for the keys of the given slots.
Bytes hero_colour_packet(std::array<std::uint8_t, 3> rgb, std::size_t first_slot, std::size_t slots,
                         std::uint8_t count, std::uint8_t index) {
    // Payload: the colour, the key count, then the key ids. 52 keys give 4 + 52 = 56 bytes, which
    // with the 6 header bytes fill bytes 0 to 61, just before checksum byte 62.
    Bytes payload = {rgb[0], rgb[1], rgb[2], static_cast<std::uint8_t>(slots)};
    for (std::size_t slot = first_slot; slot < first_slot + slots; ++slot) payload.push_back(kHeroKeys[slot]);
    return hero_packet(0x08, 0x01, payload, count, index);
}

// Opening the host mode takes this long; frames start at least kHeroFrameSpacing apart.
constexpr std::chrono::milliseconds kHeroHostModeOpening{20};
constexpr std::chrono::milliseconds kHeroFrameSpacing{34};

// Host mode is entered with three packets, and the second must come 20 ms after the first.
const Bytes kHeroSoftwareLighting1 = hero_packet(0x01, 0x80, {0x10});
const Bytes kHeroSoftwareLighting2 = hero_packet(0x04, 0x02, {0x13, 0x00});
const Bytes kHeroSoftwareLighting3 = hero_packet(0x04, 0x04, {0x64, 0x04});

void hero_enter_software_lighting(Rig& rig) {
    ASSERT_EQ(rig.write(9, kHeroSoftwareLighting1), 64);
    // Without this wait, packet 2 would be refused.
    rig.clock.advance(kHeroHostModeOpening);
    ASSERT_EQ(rig.write(9, kHeroSoftwareLighting2), 64);
    ASSERT_EQ(rig.write(9, kHeroSoftwareLighting3), 64);
}

TEST(SimHero68He, ChecksumMakesTheReportSumToFf) {
    Bytes commit = body_of(63, {0x01, 0x00, 0x00, 0x01, 0x00, 0x00});
    // With report id 9 in front, 0x09 + 0x01 + 0x01 + 0xF4 = 0xFF.
    commit[62] = 0xF4;
    EXPECT_EQ(kHeroCommit, commit);
    EXPECT_TRUE(sim::hero68_sealed(commit));
    commit[62] = 0xF5;
    // A checksum one off fails the check.
    EXPECT_FALSE(sim::hero68_sealed(commit));
}

TEST(SimHero68He, IdentitySaveStreamAndRestore) {
    Rig rig("hero68he");
    const Bytes own = rig.keyboard->leds();
    ASSERT_EQ(own.size(), 204u);

    const Bytes identity = hero_exchange(rig, hero_packet(0x82, 0x01, Bytes(6, 0x00)));
    // The identity answer's first twelve bytes, including payload length 6 at byte 5.
    EXPECT_EQ(Bytes(identity.begin(), identity.begin() + 12),
              Bytes({0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x11, 0x00, 0x00, 0x00, 0x00, 0x03}));
    EXPECT_TRUE(sim::hero68_sealed(identity));

    const Bytes lighting = hero_lighting(rig);
    // The first lighting byte is at most 0x13; a restore with 0x14 is refused in the refusal
    // cases.
    EXPECT_LE(lighting[0], 0x13);
    const Bytes saved = hero_colours(rig);

    // Host mode first shows the key colour table that was read.
    hero_enter_software_lighting(rig);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), saved) << "software lighting shows the key colour table";

    // Every key one colour: 52 ids and 16 ids, applied by the commit.
    ASSERT_EQ(rig.write(9, hero_colour_packet({0x10, 0x20, 0x30}, 0, 52, 2, 0)), 64);
    ASSERT_EQ(rig.write(9, hero_colour_packet({0x10, 0x20, 0x30}, 52, 16, 2, 1)), 64);
    EXPECT_EQ(rig.keyboard->leds(), saved) << "nothing shows before the commit";
    ASSERT_EQ(rig.write(9, kHeroCommit), 64);
    EXPECT_EQ(rig.keyboard->leds(), uniform_leds(68, 0x10, 0x20, 0x30));

    // Two colours split by key list position: ids land on their slots.
    rig.clock.advance(kHeroFrameSpacing);
    ASSERT_EQ(rig.write(9, hero_colour_packet({0xAA, 0x00, 0x01}, 0, 34, 2, 0)), 64);
    ASSERT_EQ(rig.write(9, hero_colour_packet({0x00, 0xBB, 0x02}, 34, 34, 2, 1)), 64);
    ASSERT_EQ(rig.write(9, kHeroCommit), 64);
    Bytes split = uniform_leds(34, 0xAA, 0x00, 0x01);
    const Bytes second = uniform_leds(34, 0x00, 0xBB, 0x02);
    split.insert(split.end(), second.begin(), second.end());
    EXPECT_EQ(rig.keyboard->leds(), split);

    // The colour restore is 7 packets of up to 11 entries of 5 bytes (00, id, colour); packet 6
    // covers slots 66 and 67.
    for (std::uint8_t k = 0; k < 7; ++k) {
        Bytes entries;
        for (std::size_t slot = k * 11u; slot < std::min<std::size_t>(k * 11u + 11, 68); ++slot)
            entries.insert(entries.end(), {0x00, kHeroKeys[slot], saved[slot * 3], saved[slot * 3 + 1],
                                           saved[slot * 3 + 2]});
        ASSERT_EQ(rig.write(9, hero_packet(0x06, 0x00, entries, 7, k)), 64);
    }
    // Writes the lighting bytes read earlier back, and the commit applies both.
    ASSERT_EQ(rig.write(9, hero_packet(0x04, 0x01, lighting)), 64);
    ASSERT_EQ(rig.write(9, kHeroCommit), 64);
    // Restoring lighting leaves software lighting and brings back the own effect.
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    EXPECT_EQ(hero_lighting(rig), lighting);
    EXPECT_EQ(hero_colours(rig), saved);
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
}

TEST(SimHero68He, RefusedPacketsAreNotAnsweredAndChangeNothing) {
    Bytes off_by_one = hero_colour_packet({1, 2, 3}, 0, 1, 1, 0);
    // Raising the last byte breaks the checksum.
    ++off_by_one[62];
    Bytes long_payload = hero_packet(0x01, 0x00);
    long_payload[5] = 57;
    // Resealed so that only the length is wrong: a 57-byte payload would reach byte 62.
    sim::hero68_seal(long_payload);
    Bytes tail = hero_colour_packet({1, 2, 3}, 0, 1, 1, 0);
    // The 5-byte payload takes bytes 6 to 10, so byte 61 lies past it and before the checksum.
    tail[61] = 0x01;
    sim::hero68_seal(tail);
    Bytes twelve_pairs;
    for (std::size_t slot = 0; slot < 12; ++slot) twelve_pairs.insert(twelve_pairs.end(), {0x00, kHeroKeys[slot]});
    // Reads take at most 11 keys.
    const Bytes twelve_keys = hero_packet(0x86, 0x00, twelve_pairs);
    Bytes count_mismatch = hero_colour_packet({1, 2, 3}, 0, 3, 1, 0);
    // Declares two keys but carries three ids.
    count_mismatch[9] = 2;
    sim::hero68_seal(count_mismatch);
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"checksum off by one", off_by_one},
        {"payload length 57", long_payload},
        {"index not below count", hero_colour_packet({1, 2, 3}, 0, 1, 1, 1)},
        {"non-zero byte after the payload", tail},
        {"colour packet with key id 13", hero_packet(0x08, 0x01, {1, 2, 3, 1, 13})},
        {"colour packet whose key count is not its length", count_mismatch},
        {"colour packet 1 without packet 0", hero_colour_packet({1, 2, 3}, 0, 1, 2, 1)},
        {"colour read of an odd length", hero_packet(0x86, 0x00, {0x00, 0x01, 0x00})},
        {"colour read pair not starting with 00", hero_packet(0x86, 0x00, {0x01, 0x01})},
        {"colour read of twelve keys", twelve_keys},
        {"colour restore entry not starting with 00", hero_packet(0x06, 0x00, {0x01, 0x01, 1, 2, 3}, 7, 0)},
        {"identity read with a non-zero payload", hero_packet(0x82, 0x01, {0, 0, 0, 0, 0, 1})},
        {"software lighting 1 with 11", hero_packet(0x01, 0x80, {0x11})},
        {"lighting restore with effect 14", hero_packet(0x04, 0x01, {0x14, 0, 0, 0, 0, 0, 0})},
        {"unknown command", hero_packet(0x05, 0x00)},
        {"report 8", {}},
    };
    for (const auto& c : cases) {
        Rig rig("hero68he");
        hero_enter_software_lighting(rig);
        // Each case runs on a keyboard showing a committed frame, so a later commit can show
        // whether the refused packet staged anything.
        ASSERT_EQ(rig.write(9, hero_colour_packet({9, 9, 9}, 0, 52, 2, 0)), 64);
        ASSERT_EQ(rig.write(9, hero_colour_packet({9, 9, 9}, 52, 16, 2, 1)), 64);
        ASSERT_EQ(rig.write(9, kHeroCommit), 64);
        const Bytes shown = rig.keyboard->leds();

        // An empty body marks the case that sends a valid colour packet on report 8 instead of 9.
        if (c.body.empty())
            EXPECT_EQ(rig.write(8, hero_colour_packet({1, 2, 3}, 0, 1, 1, 0)), 64) << c.what;
        else
            EXPECT_EQ(rig.write(9, c.body), 64) << c.what;
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u) << c.what;
        EXPECT_FALSE(rig.read()) << c.what;
        // A commit after the refusal leaves the LEDs as they were.
        ASSERT_EQ(rig.write(9, kHeroCommit), 64);
        EXPECT_EQ(rig.keyboard->leds(), shown) << c.what << ": nothing was staged";
        EXPECT_TRUE(rig.keyboard->software_lighting()) << c.what;
    }
}

TEST(SimHero68He, ColourPacketsOnlyInSoftwareLighting) {
    Rig rig("hero68he");
    const Bytes own = rig.keyboard->leds();
    // Outside host mode the colour packet is refused, while the commit is taken without counting
    // as a refusal.
    ASSERT_EQ(rig.write(9, hero_colour_packet({1, 2, 3}, 0, 52, 2, 0)), 64);
    ASSERT_EQ(rig.write(9, kHeroCommit), 64);
    EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
    hero_enter_software_lighting(rig);
    EXPECT_NE(rig.keyboard->leds(), uniform_leds(68, 1, 2, 3));
    EXPECT_EQ(rig.keyboard->leds(), own) << "the refused packet staged nothing: the key colours still show";
}

TEST(SimHero68He, WrongStatusMarksByteTwo) {
    Rig rig("hero68he");
    rig.keyboard->faults().wrong_status = true;
    const Bytes answer = hero_exchange(rig, hero_packet(0x82, 0x01, Bytes(6, 0x00)));
    EXPECT_EQ(answer[0], 0x82);
    EXPECT_EQ(answer[1], 0x01);
    // A refusal marks byte 2 non-zero but still echoes command and sub-command.
    EXPECT_NE(answer[2], 0x00);
    EXPECT_TRUE(sim::hero68_sealed(answer)) << "the refusal is still a well-formed packet";
}

TEST(SimHero68He, KnobsForOtherEditionsAndColourOrder) {
    Rig rig("hero68he");
    EXPECT_FALSE(rig.keyboard->set_option("no-such-knob", 1));
    // "other-edition" takes only 0 and 1.
    EXPECT_FALSE(rig.keyboard->set_option("other-edition", 2));

    ASSERT_TRUE(rig.keyboard->set_option("other-edition", 1));
    Bytes identity = hero_exchange(rig, hero_packet(0x82, 0x01, Bytes(6, 0x00)));
    EXPECT_TRUE(sim::hero68_sealed(identity));
    // The other edition keeps payload length 6 but answers different identity bytes.
    EXPECT_EQ(identity[5], 6);
    EXPECT_NE(Bytes(identity.begin() + 6, identity.begin() + 12),
              Bytes(sim::Hero68HeKeyboard::kWiredIdentity.begin(), sim::Hero68HeKeyboard::kWiredIdentity.end()));
    ASSERT_TRUE(rig.keyboard->set_option("other-edition", 0));
    identity = hero_exchange(rig, hero_packet(0x82, 0x01, Bytes(6, 0x00)));
    EXPECT_EQ(Bytes(identity.begin() + 6, identity.begin() + 12),
              Bytes(sim::Hero68HeKeyboard::kWiredIdentity.begin(), sim::Hero68HeKeyboard::kWiredIdentity.end()));

    // The same entries, last requested first.
    const Bytes request = hero_packet(0x86, 0x00, {0x00, kHeroKeys[0], 0x00, kHeroKeys[1], 0x00, kHeroKeys[2]});
    const Bytes in_order = hero_exchange(rig, request);
    ASSERT_TRUE(rig.keyboard->set_option("colours-reversed", 1));
    const Bytes reversed = hero_exchange(rig, request);
    EXPECT_TRUE(sim::hero68_sealed(reversed));
    // Three keys, 5 bytes each.
    ASSERT_EQ(reversed[5], 15);
    for (std::size_t entry = 0; entry < 3; ++entry)
        EXPECT_EQ(Bytes(reversed.begin() + 6 + entry * 5, reversed.begin() + 11 + entry * 5),
                  Bytes(in_order.begin() + 6 + (2 - entry) * 5, in_order.begin() + 11 + (2 - entry) * 5));
    // The first entry now carries the third key.
    EXPECT_EQ(reversed[7], kHeroKeys[2]);
}

// --- WIN60 SE -----------------------------------------------------------------

constexpr std::size_t kSeBody = 64;
// Any byte from 01 to FE works; frames must carry the one the identity read used.
constexpr std::uint8_t kSession = 0x5A;

Bytes se_request(std::uint8_t session, std::uint8_t command, std::uint8_t sub_command, std::uint8_t b3 = 0,
                 std::uint8_t b4 = 0) {
    return body_of(kSeBody, {session, command, sub_command, b3, b4});
}

// Frame packet p (1..4) carrying LEDs 19 (p - 1) onwards of a 65-LED colour list.
Bytes se_frame_packet(std::uint8_t session, const Bytes& leds, std::uint8_t p) {
    // Bytes 3 to 5 are 00 01 04 and byte 6 is the packet number; colours start at byte 7.
    Bytes body = body_of(kSeBody, {session, 0x06, 0x06, 0x00, 0x01, 0x04, p});
    // Packet 4 starts at LED 57 and carries 8 LEDs.
    const std::size_t first = (p - 1) * 19u, count = std::min<std::size_t>(19, 65 - first);
    std::copy_n(leds.begin() + first * 3, count * 3, body.begin() + 7);
    return body;
}

Bytes se_exchange(Rig& rig, const Bytes& body) {
    // 65 bytes is report id 0 in front of the 64-byte body.
    EXPECT_EQ(rig.write(0, body), 65);
    const auto answer = rig.read();
    EXPECT_TRUE(answer);
    return answer.value_or(Bytes{});
}

// A frame may begin this long after the one before has shown.
constexpr std::chrono::milliseconds kSeFrameCycle{34};

// A host that keeps the frame cycle before the frame.
void se_send_frame(Rig& rig, const Bytes& leds, std::uint8_t session = kSession) {
    // 34 ms, then 5 ms more before packet 1, so the frame starts 39 ms after the last frame
    // showed.
    rig.clock.advance(kSeFrameCycle);
    for (std::uint8_t p = 1; p <= 4; ++p) ASSERT_EQ(rig.write(0, se_frame_packet(session, leds, p)), 65);
}

void se_enter_software_lighting(Rig& rig) {
    // The identity read opens the kSession session.
    se_exchange(rig, se_request(kSession, 0x01, 0x01));
    se_send_frame(rig, pattern(195, 4));
}

TEST(SimWin60Se, IdentityZonesRowMapsLightingAndFrames) {
    Rig rig("win60se");
    const Bytes own = rig.keyboard->leds();
    ASSERT_EQ(own.size(), 195u) << "65 LEDs: the Space bar has five";

    const Bytes identity = se_exchange(rig, se_request(kSession, 0x01, 0x01));
    ASSERT_EQ(identity.size(), 64u) << "report 0 arrives without a report id";
    EXPECT_EQ(Bytes(identity.begin(), identity.begin() + 11),
              Bytes({kSession, 0x01, 0x01, 0x02, 0x04, 0x01, 0x04, 0x40, 0x00, 0x00, 0x00}));
    // Byte 43 is the mode; 0x01 means keyboard mode.
    EXPECT_EQ(identity[43], 0x01);

    const Bytes zones = se_exchange(rig, se_request(kSession, 0x05, 0x01));
    ASSERT_EQ(zones.size(), 64u);
    EXPECT_EQ(Bytes(zones.begin(), zones.begin() + 3), Bytes({kSession, 0x05, 0x01}));
    // The checks allow ranges; the simulated keyboard answers 1 zone of 5 rows of 16 bytes.
    ASSERT_GE(zones[3], 1);
    ASSERT_LE(zones[3], 8);
    EXPECT_EQ(zones[4], 0x00) << "the first zone is of kind 0";
    // The row count is at byte 6 and the bytes per row at byte 7.
    const std::size_t rows = zones[6], row_bytes = zones[7];
    ASSERT_GE(rows, 5u);
    ASSERT_LE(rows, 8u);
    ASSERT_GE(row_bytes, 14u);
    ASSERT_LE(row_bytes, 32u);

    std::vector<int> bits_per_row;
    for (std::uint8_t k = 0; k < rows; ++k) {
        const Bytes row = se_exchange(rig, se_request(kSession, 0x05, 0x02, 0x00, k));
        ASSERT_EQ(Bytes(row.begin(), row.begin() + 5), Bytes({kSession, 0x05, 0x02, 0x00, k}));
        int bits = 0;
        bool single_bits = true;
        // Bitmap bytes start at answer byte 5, after session, command, sub-command, zone and row.
        for (std::size_t i = 5; i < 5 + row_bytes; ++i) {
            bits += std::popcount(row[i]);
            single_bits = single_bits && std::popcount(row[i]) <= 1;
        }
        // Rows without LEDs are skipped.
        if (bits == 0) continue;
        // The first four lit rows hold one LED per byte; the bottom row's Space column holds five
        // bits (0x1F).
        if (bits_per_row.size() < 4) {
            EXPECT_TRUE(single_bits) << "row " << int(k);
        }
        bits_per_row.push_back(bits);
    }
    // 14 + 14 + 13 + 12 + 12 = 65 LEDs, one per slot.
    EXPECT_EQ(bits_per_row, std::vector<int>({14, 14, 13, 12, 12}));

    const Bytes lighting = se_exchange(rig, se_request(kSession, 0x06, 0x02));
    EXPECT_EQ(Bytes(lighting.begin(), lighting.begin() + 5), Bytes({kSession, 0x06, 0x02, 0x00, 0x00}));
    // The lighting is on at first.
    EXPECT_EQ(lighting[5], 0x01);
    EXPECT_LE(lighting[7], 1);
    EXPECT_GE(lighting[8], 1);
    EXPECT_LE(lighting[8], 100);
    EXPECT_LE(lighting[9], 100);

    const Bytes leds = pattern(195, 23);
    // No frame has shown yet, so no cycle wait applies; each write's 5 ms is enough.
    for (std::uint8_t p = 1; p <= 3; ++p) ASSERT_EQ(rig.write(0, se_frame_packet(kSession, leds, p)), 65);
    // Three packets leave the own lighting showing.
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    ASSERT_EQ(rig.write(0, se_frame_packet(kSession, leds, 4)), 65);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), leds);
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
    EXPECT_FALSE(rig.read()) << "frame packets are not answered";
}

TEST(SimWin60Se, BackToItsOwnLightingThreeSecondsAfterTheLastFrame) {
    Rig rig("win60se");
    const Bytes own = rig.keyboard->leds();
    se_enter_software_lighting(rig);
    // 2999 ms after the first frame showed.
    rig.clock.advance(2999ms);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    // se_send_frame waits 34 ms and then 5 ms per packet, and its fourth packet resets
    // last_frame_.
    se_send_frame(rig, pattern(195, 8));
    rig.clock.advance(2999ms);
    EXPECT_TRUE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), pattern(195, 8));
    // 3000 ms after the last frame, it goes back to its own effect.
    rig.clock.advance(1ms);
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.keyboard->leds(), own);
    EXPECT_FALSE(rig.read()) << "it says nothing when it goes back";
}

TEST(SimWin60Se, RefusedPacketsChangeNothing) {
    const Bytes leds = pattern(195, 30);
    Bytes last_with_tail = se_frame_packet(kSession, leds, 4);
    // Byte 31 is the first byte past packet 4's 8 LEDs (7 + 24).
    last_with_tail[31] = 0x01;
    Bytes three_packets = se_frame_packet(kSession, leds, 1);
    // Header byte 5 must be 4, the packets per frame.
    three_packets[5] = 0x03;
    Bytes packet_zero = se_frame_packet(kSession, leds, 1);
    packet_zero[6] = 0;
    Bytes packet_five = se_frame_packet(kSession, leds, 4);
    packet_five[6] = 5;
    Bytes identity_with_tail = se_request(kSession, 0x01, 0x01);
    identity_with_tail[63] = 0x01;
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"identity read with session byte FF", se_request(0xFF, 0x01, 0x01)},
        {"lighting read with session byte 00", se_request(0x00, 0x06, 0x02)},
        {"identity read with a trailing byte", identity_with_tail},
        {"lighting read with 00 01", se_request(kSession, 0x06, 0x02, 0x00, 0x01)},
        {"row map read of row 5 of 5", se_request(kSession, 0x05, 0x02, 0x00, 0x05)},
        {"frame packet of another session", se_frame_packet(0x5B, leds, 1)},
        {"frame packet 4 with a byte past LED 64", last_with_tail},
        {"frame packet 5", packet_five},
        {"frame packet 0", packet_zero},
        {"frame packet 2 without packet 1", se_frame_packet(kSession, leds, 2)},
        {"frame packet of three", three_packets},
        {"unknown command", se_request(kSession, 0x07, 0x01)},
    };
    // A fresh rig in software lighting per case, so exactly one refusal must follow.
    for (const auto& c : cases) {
        Rig rig("win60se");
        se_enter_software_lighting(rig);
        const Bytes shown = rig.keyboard->leds();
        // The transfer succeeds whatever the keyboard decides.
        EXPECT_EQ(rig.write(0, c.body), 65) << c.what;
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u) << c.what;
        EXPECT_FALSE(rig.read()) << c.what;
        EXPECT_EQ(rig.keyboard->leds(), shown) << c.what;
    }
}

TEST(SimWin60Se, FramesNeedAnOpenSessionAndLightingOn) {
    Rig rig("win60se");
    const Bytes own = rig.keyboard->leds();
    // With no identity read there is no session, so all four packets are refused.
    se_send_frame(rig, pattern(195, 1));
    EXPECT_EQ(rig.keyboard->refused_packets(), 4u) << "no identity read yet";
    EXPECT_EQ(rig.keyboard->leds(), own);

    // The cast reaches set_own_lighting, which only Win60SeKeyboard has.
    auto keyboard = std::dynamic_pointer_cast<sim::Win60SeKeyboard>(rig.keyboard);
    ASSERT_TRUE(keyboard);
    struct Case {
        bool on;
        std::uint8_t brightness;
    };
    // Through the knobs the devhost passes on, as the keyboard's own Fn keys would set them.
    for (const Case c : {Case{false, 80}, Case{true, 0}}) {
        ASSERT_TRUE(keyboard->set_option("lighting", c.on ? 1 : 0));
        ASSERT_TRUE(keyboard->set_option("brightness", c.brightness));
        // Either way all 195 LED bytes are zero.
        EXPECT_EQ(keyboard->leds(), Bytes(195, 0x00)) << "dark";
        const Bytes lighting = se_exchange(rig, se_request(kSession, 0x06, 0x02));
        // The lighting answer reports the setting at bytes 5 and 8.
        EXPECT_EQ(lighting[5], c.on ? 1 : 0);
        EXPECT_EQ(lighting[8], c.brightness);
        const std::size_t refused = keyboard->refused_packets();
        // A new identity read opens the session, so only the lighting stands in the way.
        se_exchange(rig, se_request(kSession, 0x01, 0x01));
        se_send_frame(rig, pattern(195, 1));
        EXPECT_EQ(keyboard->refused_packets(), refused + 4);
        EXPECT_EQ(keyboard->last_refusal(), "frame packet while its lighting is off or dark");
        EXPECT_FALSE(keyboard->software_lighting());
        ASSERT_TRUE(keyboard->set_option("lighting", 1));
        // Back to on at 80 before the next case.
        ASSERT_TRUE(keyboard->set_option("brightness", 80));
    }
    // Values outside each option's range are refused.
    EXPECT_FALSE(keyboard->set_option("brightness", 101));
    EXPECT_FALSE(keyboard->set_option("lighting", 2));
    // Turning the own lighting back on shows the own effect again.
    keyboard->set_own_lighting(true, 80);
    EXPECT_EQ(keyboard->leds(), own);
    // The session from the loop's identity read is still open and the lighting is on, so the frame
    // shows.
    se_send_frame(rig, pattern(195, 1));
    EXPECT_EQ(keyboard->leds(), pattern(195, 1));
}

// Rows with LEDs in the map, and the number of rows the zone declares.
std::pair<std::size_t, std::size_t> se_lit_rows(Rig& rig) {
    const Bytes zones = se_exchange(rig, se_request(kSession, 0x05, 0x01));
    std::size_t lit = 0;
    // zones[6] is the declared row count and zones[7] the bytes per row.
    for (std::uint8_t k = 0; k < zones[6]; ++k) {
        const Bytes row = se_exchange(rig, se_request(kSession, 0x05, 0x02, 0x00, k));
        if (!std::all_of(row.begin() + 5, row.begin() + 5 + zones[7], [](std::uint8_t b) { return b == 0; })) ++lit;
    }
    return {lit, zones[6]};
}

TEST(SimWin60Se, OptionsForTheHostsFailurePaths) {
    Rig rig("win60se");
    auto& keyboard = *rig.keyboard;
    EXPECT_FALSE(keyboard.set_option("lit-rows", 7));
    EXPECT_FALSE(keyboard.set_option("bootloader", 2));
    EXPECT_FALSE(keyboard.set_option("no such option", 1));

    ASSERT_TRUE(keyboard.set_option("bootloader", 1));
    // Answer byte 43 reads 0x00 with "bootloader" set.
    EXPECT_EQ(se_exchange(rig, se_request(kSession, 0x01, 0x01))[43], 0x00) << "bootloader, not keyboard mode";
    ASSERT_TRUE(keyboard.set_option("bootloader", 0));
    EXPECT_EQ(se_exchange(rig, se_request(kSession, 0x01, 0x01))[43], 0x01);

    EXPECT_EQ(se_lit_rows(rig), std::make_pair(std::size_t{5}, std::size_t{5}));
    ASSERT_TRUE(keyboard.set_option("lit-rows", 4));
    // lit-rows 4 darkens the bottom row but still declares five rows.
    EXPECT_EQ(se_lit_rows(rig), std::make_pair(std::size_t{4}, std::size_t{5}));
    ASSERT_TRUE(keyboard.set_option("lit-rows", 6));
    // lit-rows 6 declares six rows, the sixth with its one LED.
    EXPECT_EQ(se_lit_rows(rig), std::make_pair(std::size_t{6}, std::size_t{6}));
    ASSERT_TRUE(keyboard.set_option("lit-rows", 5));

    ASSERT_TRUE(keyboard.set_option("stale-session", 1));
    // Session bytes at both ends and between come back as 0x02, 0x5B and 0x01.
    for (const std::uint8_t session : {std::uint8_t{0x01}, kSession, std::uint8_t{0xFE}}) {
        const Bytes answer = se_exchange(rig, se_request(session, 0x06, 0x02));
        EXPECT_NE(answer[0], session);
        EXPECT_GE(answer[0], 0x01);
        EXPECT_LE(answer[0], 0xFE);
        // Only the session byte differs from an ordinary answer.
        EXPECT_EQ(Bytes(answer.begin() + 1, answer.begin() + 5), Bytes({0x06, 0x02, 0x00, 0x00}));
    }
    ASSERT_TRUE(keyboard.set_option("stale-session", 0));
    EXPECT_EQ(se_exchange(rig, se_request(kSession, 0x06, 0x02))[0], kSession);
    // The other families have no options.
    EXPECT_FALSE(Rig("win60he").keyboard->set_option("bootloader", 1));
}

// --- All families ---------------------------------------------------------------

struct Family {
    // answer_length is what read returns. win60he and hero68he answers have their report id in
    // front of 63 bytes, while mad60he and win60se answer on report 0 without one, in 32 and 64
    // bytes.
    const char* name;
    std::uint8_t report_id;
    Bytes request;  // a request the keyboard answers
    std::size_t answer_length;
    std::function<void(Rig&)> enter_software_lighting;
};

// The four output-report families, each with a request it answers and a way into software
// lighting.
std::vector<Family> families() {
    return {
        {"win60he", 1, kWin60LightingRead, 64, win60_enter_software_lighting},
        {"mad60he", 0, body_of(kMadBody, {0x01}), 32, mad_enter_software_lighting},
        {"hero68he", 9, hero_packet(0x82, 0x01, Bytes(6, 0x00)), 64, hero_enter_software_lighting},
        {"win60se", 0, se_request(kSession, 0x01, 0x01), 64, se_enter_software_lighting},
    };
}

TEST(SimKeyboardFaults, SilentLateAndWrongLengthAnswers) {
    for (const auto& family : families()) {
        Rig rig(family.name);
        // The report id plus the body.
        const int written = static_cast<int>(family.request.size() + 1);

        // silent: the write succeeds and nothing is ever answered.
        rig.keyboard->faults().silent = true;
        EXPECT_EQ(rig.write(family.report_id, family.request), written) << family.name;
        // Ten seconds pass, and still nothing.
        rig.clock.advance(10s);
        EXPECT_FALSE(rig.read()) << family.name << ": silent";
        rig.keyboard->faults().silent = false;

        // late_ms 200: the answer becomes readable 200 ms after the packet.
        rig.keyboard->faults().late_ms = 200;
        EXPECT_EQ(rig.write(family.report_id, family.request), written);
        // write's own 5 ms came before the packet, so 199 ms after it the answer is still early.
        rig.clock.advance(199ms);
        EXPECT_FALSE(rig.read()) << family.name << ": late";
        rig.clock.advance(1ms);
        const auto late = rig.read();
        ASSERT_TRUE(late) << family.name;
        EXPECT_EQ(late->size(), family.answer_length) << family.name;
        rig.keyboard->faults().late_ms = 0;

        // wrong_length: the answer comes one byte short.
        rig.keyboard->faults().wrong_length = true;
        EXPECT_EQ(rig.write(family.report_id, family.request), written);
        const auto short_answer = rig.read();
        ASSERT_TRUE(short_answer) << family.name;
        EXPECT_EQ(short_answer->size(), family.answer_length - 1) << family.name;
        // Faults are not refusals.
        EXPECT_EQ(rig.keyboard->refused_packets(), 0u) << family.name;
    }
}

TEST(SimKeyboardFaults, WriteAndReadErrors) {
    for (const auto& family : families()) {
        Rig rig(family.name);
        // write_error: the write fails with -1 and nothing reaches the wire log.
        rig.keyboard->faults().write_error = true;
        EXPECT_EQ(rig.write(family.report_id, family.request), -1) << family.name;
        EXPECT_TRUE(rig.keyboard->wire_log().empty()) << family.name << ": nothing reached the keyboard";
        rig.keyboard->faults().write_error = false;

        EXPECT_GT(rig.write(family.report_id, family.request), 0);
        // read_error fails the read but keeps the answer queued.
        rig.keyboard->faults().read_error = true;
        Bytes buffer(128);
        EXPECT_EQ(rig.device->read_timeout(buffer, 0), -1) << family.name;
        rig.keyboard->faults().read_error = false;
        EXPECT_TRUE(rig.read()) << family.name << ": the answer is still there";
    }
}

TEST(SimKeyboardFaults, UnplugEndsSoftwareLightingAndDropsAnswers) {
    for (const auto& family : families()) {
        Rig rig(family.name);
        const Bytes own = rig.keyboard->leds();
        family.enter_software_lighting(rig);
        ASSERT_TRUE(rig.keyboard->software_lighting()) << family.name;
        // Leaves an answer queued to see whether it survives the power cut.
        EXPECT_GT(rig.write(family.report_id, family.request), 0);

        // While unplugged, writes and reads fail, the interface leaves the enumeration, and
        // opening it gives null.
        rig.keyboard->faults().unplugged = true;
        EXPECT_EQ(rig.write(family.report_id, family.request), -1) << family.name;
        Bytes buffer(128);
        EXPECT_EQ(rig.device->read_timeout(buffer, 0), -1) << family.name;
        EXPECT_TRUE(rig.backend.enumerate()->empty()) << family.name;
        EXPECT_EQ(rig.backend.open(rig.info), nullptr) << family.name;

        // Plugging back in is a power cycle: software lighting ends and the own lighting shows.
        rig.keyboard->faults().unplugged = false;
        EXPECT_FALSE(rig.keyboard->software_lighting()) << family.name << ": power came back";
        EXPECT_EQ(rig.keyboard->leds(), own) << family.name;
        auto device = rig.backend.open(rig.info);
        ASSERT_NE(device, nullptr);
        // A new device reads nothing: the queued answer was dropped with the power.
        EXPECT_EQ(device->read_timeout(buffer, 0), 0) << family.name << ": the old answer died with the power";
    }
}

TEST(SimKeyboardFaults, FeatureReportsStall) {
    for (const auto& family : families()) {
        Rig rig(family.name);
        // A 65-byte feature report on the family's own report id.
        Bytes report(65, 0x00);
        report[0] = family.report_id;
        EXPECT_EQ(rig.device->send_feature_report(report), -1) << family.name;
        EXPECT_EQ(rig.device->get_feature_report(report), -1) << family.name;
        // Both feature calls fail and each counts as a refusal.
        EXPECT_EQ(rig.keyboard->refused_packets(), 2u) << family.name;
    }
}

TEST(SimMad60He, PowerCycleLoadsTheStoredConfiguration) {
    Rig rig("mad60he");
    const Bytes information = mad_information(rig);
    const Bytes colours = mad_colours(rig);
    mad_enter_software_lighting(rig);
    // Changes a block while live.
    mad_exchange(rig, mad_colour_write(2, 7, pattern(210, 99)));
    rig.keyboard->faults().unplugged = true;
    // Unplugging ends software lighting.
    EXPECT_FALSE(rig.keyboard->software_lighting());
    rig.keyboard->faults().unplugged = false;
    // After power returns, the information and colours read as before.
    EXPECT_EQ(mad_information(rig), information);
    EXPECT_EQ(mad_colours(rig), colours);
}

// --- The factory ----------------------------------------------------------------

TEST(SimKeyboards, FactoryBuildsEachFamilysInterface) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> asked_pid;
        std::uint16_t vid, pid, usage_page, usage;
        const char* product;
        DeviceProfile profile;
        std::uint8_t report_id;
        std::size_t report_length;
        std::size_t led_slots;
    };
    // Each family's default interface, plus the other product ids a family accepts.
    const Case cases[] = {
        {"win60he", {}, 0x2E3C, 0xC365, 0xFF1B, 0x0091, "AULA WIN60 HE", DeviceProfile::Win60He, 1, 63, 132},
        {"win68he", {}, 0x2E3C, 0xC365, 0xFF1B, 0x0091, "AULA WIN68 HE", DeviceProfile::Win60He, 1, 63, 132},
        {"mad60he", {}, 0x373B, 0x105D, 0xFF60, 0x0061, "MADLIONS MAD60 HE", DeviceProfile::Mad60He, 0, 32, 70},
        {"mad60he", 0x1054, 0x373B, 0x1054, 0xFF60, 0x0061, "MADLIONS MAD60 HE", DeviceProfile::Mad60He, 0, 32, 70},
        {"mad60he", 0x1120, 0x373B, 0x1120, 0xFF60, 0x0061, "MADLIONS MAD60 HE", DeviceProfile::Mad60He, 0, 32, 70},
        {"hero68he", {}, 0x372E, 0x103E, 0xFF60, 0x0061, "AULA HERO68 HE", DeviceProfile::Hero68He, 9, 63, 68},
        {"win60se", {}, 0x38A6, 0x291A, 0xFF00, 0x0001, "AULA WIN60 SE", DeviceProfile::Win60Se, 0, 64, 65},
        {"newstar", {}, 0x28E9, 0x32BD, 0xFF87, 0x0020, "MAD 60 V2", DeviceProfile::NewStar, 6, 63, 61},
        // The 3256 form has 128 LEDs: the Space's five and some no key owns.
        {"newstar", 0x3256, 0x28E9, 0x3256, 0xFF87, 0x0020, "MAD 60 V2", DeviceProfile::NewStar, 6, 63, 128},
    };
    for (const auto& c : cases) {
        const auto interface = sim::make_sim_interface(c.name, c.asked_pid, "/dev/hidraw3");
        ASSERT_TRUE(interface) << c.name;
        EXPECT_EQ(interface->info.path, "/dev/hidraw3");
        EXPECT_EQ(interface->info.vendor_id, c.vid) << c.name;
        EXPECT_EQ(interface->info.product_id, c.pid) << c.name;
        EXPECT_EQ(interface->info.usage_page, c.usage_page) << c.name;
        EXPECT_EQ(interface->info.usage, c.usage) << c.name;
        EXPECT_EQ(interface->info.product, std::optional<std::string>(c.product)) << c.name;
        // classify_device must recognise the listed ids as the expected profile.
        EXPECT_EQ(classify_device(interface->info), c.profile) << c.name;

        // Parses the collection of the interface's own usage page and usage.
        const auto collection = parse_report_descriptor(interface->descriptor, c.usage_page, c.usage);
        ASSERT_TRUE(collection) << c.name;
        // The descriptor holds the reports the profile requires.
        EXPECT_TRUE(required_reports(c.profile, *collection)) << c.name;
        ASSERT_EQ(collection->output_reports.size(), 1u) << c.name;
        ASSERT_EQ(collection->input_reports.size(), 1u) << c.name;
        // Output-report families declare exactly one output report, one input report and no
        // feature report.
        EXPECT_TRUE(collection->feature_reports.empty()) << c.name;
        EXPECT_EQ(collection->output_reports[0].report_id, c.report_id) << c.name;
        EXPECT_EQ(report_length(*collection, ReportKind::Output, c.report_id), c.report_length) << c.name;
        EXPECT_EQ(report_length(*collection, ReportKind::Input, c.report_id), c.report_length) << c.name;

        ASSERT_TRUE(interface->keyboard) << c.name;
        // The keyboard carries the family name it was built for, so "win68he" names its keyboard
        // "win68he".
        EXPECT_EQ(interface->keyboard->name(), c.name);
        EXPECT_EQ(interface->keyboard->leds().size(), c.led_slots * 3) << c.name;
        // Every keyboard starts in its own lighting.
        EXPECT_FALSE(interface->keyboard->software_lighting()) << c.name;
    }
}

// Each wait of a protocol, counted as the keyboard counts it: in whole ticks of its 1 ms
// timer. The second packet at once, or one tick short of the wait, is refused with the wait
// named and changes nothing; after the whole wait the same two packets go through.
TEST(SimKeyboards, EachWaitIsRefusedTooSoonAndKeptOnTime) {
    // before sets the keyboard up, first is the packet the wait counts from, second comes after
    // the gap, refused_answer is what a too-early second gives back, and taken checks the on-time
    // result.
    struct Case {
        const char* keyboard;
        std::chrono::milliseconds wait;
        const char* reason;
        std::function<void(Rig&)> before;  // brings the keyboard to where the first packet goes
        std::function<void(Rig&)> first;
        // The packet that must wait; returns what the host reads back right after it.
        std::function<Bytes(Rig&)> second;
        Bytes refused_answer;  // what the host reads back when it came too soon
        std::function<void(Rig&, const Bytes& answer)> taken;  // checks it took effect
    };
    const auto nothing = [](Rig&) {};
    // Reads whatever is readable now, or gives empty, so an unanswered packet gives empty whether
    // it was taken or refused.
    const auto no_answer = [](Rig& rig) { return rig.read().value_or(Bytes{}); };
    // write_now adds no wait, so the second packet arrives exactly the gap the loop advanced.
    const auto write_now = [no_answer](std::uint8_t report_id, Bytes body) {
        return [=](Rig& rig) {
            EXPECT_GT(rig.write_now(report_id, body), 0);
            return no_answer(rig);
        };
    };
    // For preparation packets, with the host's 5 ms in front.
    const auto write = [](std::uint8_t report_id, Bytes body) {
        return [=](Rig& rig) { ASSERT_GT(rig.write(report_id, body), 0); };
    };
    // Feature report 6 of the F75 and K1: a request, then the read of its answer.
    const auto feature_set = [](Bytes body) {
        // Report id 6 plus the 519-byte body makes 520 bytes, sent after the host's 5 ms.
        return [body = std::move(body)](Rig& rig) {
            Bytes report{0x06};
            report.insert(report.end(), body.begin(), body.end());
            rig.clock.advance(kHostGap);
            ASSERT_EQ(rig.device->send_feature_report(report), 520);
        };
    };
    // Reads report 6 without waiting; read too soon, it is expected to give empty_report.
    const auto feature_get = [](Rig& rig) {
        Bytes buffer(520, 0x00);
        buffer[0] = 0x06;
        EXPECT_EQ(rig.device->get_feature_report(buffer), 520);
        return buffer;
    };
    const auto f75_body = [](std::initializer_list<std::uint8_t> head) { return body_of(519, head); };
    // All zero but for id 6: what a read gives before the answer is ready.
    Bytes empty_report(520, 0x00);
    empty_report[0] = 0x06;

    const Bytes frame = pattern(396, 21);
    const auto win60_rest_of_frame = [frame](Rig& rig, const Bytes&) {
        for (std::uint8_t index = 1; index < 8; ++index)
            ASSERT_EQ(rig.write(1, win60_frame_packet(frame, index)), 64);
        EXPECT_EQ(rig.keyboard->leds(), frame);
    };
    const Bytes mad = pattern(210, 9);
    // Built on a throwaway rig. A fresh keyboard's information is the same in every rig, so each
    // case can write the live form at once.
    const Bytes mad_live = [] {
        Rig rig("mad60he");
        return mad_live_form(mad_information(rig));
    }();
    Bytes mad_live_refused = mad_live;
    mad_live_refused[0] = 0xFF;
    const Bytes se_first = pattern(195, 5), se_next = pattern(195, 6);
    const auto se_frame = [](const Bytes& leds) {
        return [leds](Rig& rig) {
            for (std::uint8_t p = 1; p <= 4; ++p) ASSERT_EQ(rig.write(0, se_frame_packet(kSession, leds, p)), 65);
        };
    };
    // A whole frame at the moment it starts: its wait counts from its first packet.
    const auto hero_frame_at_once = [](std::array<std::uint8_t, 3> rgb) {
        return [rgb](Rig& rig) {
            ASSERT_EQ(rig.write(9, hero_colour_packet(rgb, 0, 52, 2, 0)), 64);
            // The rest of the frame follows at once, so the frame starts at its first packet.
            ASSERT_EQ(rig.write_now(9, hero_colour_packet(rgb, 52, 16, 2, 1)), 64);
            ASSERT_EQ(rig.write_now(9, kHeroCommit), 64);
        };
    };

    const Case cases[] = {
        {"win60he", 2ms, "frame packet less than 2 ms after the one before", win60_enter_software_lighting,
         write(1, win60_frame_packet(frame, 0)), write_now(1, win60_frame_packet(frame, 1)), {},
         [&](Rig& rig, const Bytes&) {
             // The rest of the frame, with 5 ms gaps.
             for (std::uint8_t index = 2; index < 8; ++index)
                 ASSERT_EQ(rig.write(1, win60_frame_packet(frame, index)), 64);
             EXPECT_EQ(rig.keyboard->leds(), frame);
         }},
        {"win60he", 50ms, "frame packet less than 50 ms after the mode switch on", nothing,
         write(1, win60_mode(true)), write_now(1, win60_frame_packet(frame, 0)), {}, win60_rest_of_frame},
        {"win60se", 34ms, "frame less than 34 ms after the one before",
         [](Rig& rig) { se_exchange(rig, se_request(kSession, 0x01, 0x01)); }, se_frame(se_first),
         write_now(0, se_frame_packet(kSession, se_next, 1)), {},
         [&](Rig& rig, const Bytes&) {
             for (std::uint8_t p = 2; p <= 4; ++p) ASSERT_EQ(rig.write(0, se_frame_packet(kSession, se_next, p)), 65);
             EXPECT_EQ(rig.keyboard->leds(), se_next);
         }},
        {"hero68he", 20ms, "software lighting 2 less than 20 ms after software lighting 1", nothing,
         write(9, kHeroSoftwareLighting1), write_now(9, kHeroSoftwareLighting2), {},
         [](Rig& rig, const Bytes&) {
             // The effect pair is kept: bytes 0-1 of the seven lighting bytes.
             const Bytes lighting = hero_lighting(rig);
             EXPECT_EQ(Bytes(lighting.begin(), lighting.begin() + 2), Bytes({0x13, 0x00}));
         }},
        {"hero68he", 34ms, "frame less than 34 ms after the start of the one before", hero_enter_software_lighting,
         hero_frame_at_once({1, 2, 3}), write_now(9, hero_colour_packet({4, 5, 6}, 0, 52, 2, 0)), {},
         [](Rig& rig, const Bytes&) {
             ASSERT_EQ(rig.write(9, hero_colour_packet({4, 5, 6}, 52, 16, 2, 1)), 64);
             ASSERT_EQ(rig.write(9, kHeroCommit), 64);
             EXPECT_EQ(rig.keyboard->leds(), uniform_leds(68, 4, 5, 6));
         }},
        // Colour reads and writes and information writes alike, measured from the last packet it
        // took, reads included.
        {"mad60he", 2ms, "packet less than 2 ms after the one before", mad_enter_software_lighting,
         [](Rig& rig) { mad_information(rig); }, write_now(0, mad_colour_write(0, 0, mad)),
         [&] {
             // The refused colour write comes back with 0xFF in byte 0.
             Bytes refused = mad_colour_write(0, 0, mad);
             refused[0] = 0xFF;
             return refused;
         }(),
         [&](Rig& rig, const Bytes& answer) {
             EXPECT_EQ(answer, mad_colour_write(0, 0, mad));
             const Bytes shown = rig.keyboard->leds();
             EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 21), Bytes(mad.begin(), mad.begin() + 21));
         }},
        {"mad60he", 2ms, "packet less than 2 ms after the one before", mad_enter_software_lighting,
         [&](Rig& rig) { mad_exchange(rig, mad_colour_write(4, 7, mad)); }, write_now(0, mad_colour_read(4, 7)),
         body_of(kMadBody, {0xFF, 0x45, 4, 7, 0x07}),
         [&](Rig&, const Bytes& answer) {
             // On time, the read answers the colours first wrote for block 4, 7.
             Bytes colours = body_of(kMadBody, {0x08, 0x45, 4, 7, 0x07});
             std::copy_n(mad.begin() + (4 * 14 + 7) * 3, 21, colours.begin() + 5);
             EXPECT_EQ(answer, colours);
         }},
        {"mad60he", 2ms, "packet less than 2 ms after the one before", nothing,
         [](Rig& rig) { mad_information(rig); }, write_now(0, mad_live), mad_live_refused,
         [&](Rig& rig, const Bytes& answer) {
             // An accepted live write is echoed and enters software lighting.
             EXPECT_EQ(answer, mad_live);
             EXPECT_TRUE(rig.keyboard->software_lighting());
         }},
        {"f75", 20ms, "read less than 20 ms after its request", nothing,
         feature_set(f75_body({0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00})), feature_get, empty_report,
         [](Rig&, const Bytes& answer) {
             // The answer echoes the request head after id 6, and two later bytes are checked as
             // well.
             EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), Bytes({0x06, 0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00}));
             EXPECT_EQ(Bytes(answer.begin() + 1 + 133, answer.begin() + 1 + 135), Bytes({0x5A, 0xA5}));
         }},
        {"k1", 20ms, "read less than 20 ms after its request", nothing,
         feature_set(f75_body({0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00})), feature_get, empty_report,
         [](Rig&, const Bytes& answer) {
             EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 14),
                       Bytes({0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0xB4}));
         }},
    };
    for (const auto& c : cases) {
        // At once, one tick short, and exactly on time. For win60he's 2 ms wait that is 0, 1 and 2
        // ms, and only 2 ms passes.
        for (const auto gap : {0ms, c.wait - 1ms, c.wait}) {
            SCOPED_TRACE(std::string(c.keyboard) + ": " + c.reason + ", second packet after " +
                         std::to_string(gap.count()) + " ms");
            Rig rig(c.keyboard);
            c.before(rig);
            c.first(rig);
            // The preparation must have gone through without a refusal.
            ASSERT_EQ(rig.keyboard->refused_packets(), 0u) << rig.keyboard->last_refusal();
            const Bytes shown = rig.keyboard->leds();
            // The gap is added after the first step, and the second step uses write_now, so it
            // arrives exactly gap later.
            rig.clock.advance(gap);
            const Bytes answer = c.second(rig);
            // Too soon means one refusal with the named reason, the refused answer, and no change
            // in what shows.
            if (gap < c.wait) {
                EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
                EXPECT_EQ(rig.keyboard->last_refusal(), c.reason);
                EXPECT_EQ(answer, c.refused_answer);
                EXPECT_EQ(rig.keyboard->leds(), shown);
            } else {
                // On time means the second takes effect and nothing is refused.
                c.taken(rig, answer);
                EXPECT_EQ(rig.keyboard->refused_packets(), 0u) << rig.keyboard->last_refusal();
            }
        }
    }
}

// Where the protocol sends a packet without a wait, the keyboard takes it at once: the MAD60 HE
// answers its protocol number and lighting information at once; a request between two WIN60 SE
// frames begins a new stream, and the HERO68 HE counts frames afresh each time its host mode opens.
TEST(SimKeyboards, WhatTheProtocolSendsWithoutAWaitIsTakenAtOnce) {
    struct Case {
        const char* what;
        const char* keyboard;
        std::function<void(Rig&)> run;
    };
    const Case cases[] = {
        {"MAD60 HE protocol and information reads right after a colour write", "mad60he",
         [](Rig& rig) {
             mad_enter_software_lighting(rig);
             mad_exchange(rig, mad_colour_write(1, 7, pattern(210, 3)));
             // The protocol read comes right after a colour write, with no gap.
             ASSERT_EQ(rig.write_now(0, body_of(kMadBody, {0x01})), 33);
             EXPECT_EQ(rig.read().value_or(Bytes{}), body_of(kMadBody, {0x01, 0x00, 0x09}));
             ASSERT_EQ(rig.write_now(0, body_of(kMadBody, {0x08, 0x41})), 33);
             const Bytes information = rig.read().value_or(Bytes{});
             // Byte 2 reads 0x01, the live form.
             EXPECT_EQ(Bytes(information.begin(), information.begin() + 3), Bytes({0x08, 0x41, 0x01}));
         }},
        {"WIN60 SE frame right after the lighting read that begins a stream", "win60se",
         [](Rig& rig) {
             se_enter_software_lighting(rig);
             // The lighting read clears the frame cycle, so a frame at once is taken.
             se_exchange(rig, se_request(kSession, 0x06, 0x02));
             for (std::uint8_t p = 1; p <= 4; ++p) ASSERT_EQ(rig.write_now(0, se_frame_packet(kSession, pattern(195, 7), p)), 65);
             EXPECT_EQ(rig.keyboard->leds(), pattern(195, 7));
         }},
        {"HERO68 HE frame right after its host mode opened anew", "hero68he",
         [](Rig& rig) {
             hero_enter_software_lighting(rig);
             ASSERT_EQ(rig.write(9, hero_colour_packet({1, 1, 1}, 0, 52, 2, 0)), 64);
             // The commit and software lighting 1 follow the frame at once.
             for (const Bytes& packet : {hero_colour_packet({1, 1, 1}, 52, 16, 2, 1), kHeroCommit, kHeroSoftwareLighting1})
                 ASSERT_EQ(rig.write_now(9, packet), 64);
             // Only host mode's 20 ms wait.
             rig.clock.advance(kHeroHostModeOpening);
             // This frame starts 20 ms after the previous one started, under 34, and is still
             // taken because host mode opened anew.
             for (const Bytes& packet : {kHeroSoftwareLighting2, kHeroSoftwareLighting3,
                                         hero_colour_packet({2, 2, 2}, 0, 52, 2, 0),
                                         hero_colour_packet({2, 2, 2}, 52, 16, 2, 1), kHeroCommit})
                 ASSERT_EQ(rig.write_now(9, packet), 64);
             EXPECT_EQ(rig.keyboard->leds(), uniform_leds(68, 2, 2, 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.keyboard);
        c.run(rig);
        EXPECT_EQ(rig.keyboard->refused_packets(), 0u) << rig.keyboard->last_refusal();
    }
}

// Out of its group: refused with its reason, nothing changes, and the same packet goes
// through once the group is made whole.
TEST(SimKeyboards, OutOfGroupIsRefusedAndChangesNothing) {
    struct Case {
        const char* keyboard;
        const char* reason;
        std::function<void(Rig&)> before;
        std::function<void(Rig&)> early;
        std::function<void(Rig&)> after;
    };
    const Case cases[] = {
        {"hero68he", "commit after an incomplete group",
         [](Rig& rig) {
             hero_enter_software_lighting(rig);
             // The first packet of a group of three, holding 20 keys.
             ASSERT_EQ(rig.write(9, hero_colour_packet({1, 2, 3}, 0, 20, 3, 0)), 64);
         },
         [](Rig& rig) { ASSERT_EQ(rig.write(9, kHeroCommit), 64); },
         [](Rig& rig) {
             // The rest of the group: slots 20 to 39 and 40 to 67, 68 keys in all.
             ASSERT_EQ(rig.write(9, hero_colour_packet({1, 2, 3}, 20, 20, 3, 1)), 64);
             ASSERT_EQ(rig.write(9, hero_colour_packet({1, 2, 3}, 40, 28, 3, 2)), 64);
             ASSERT_EQ(rig.write(9, kHeroCommit), 64);
             EXPECT_EQ(rig.keyboard->leds(), uniform_leds(68, 1, 2, 3));
         }},
        {"hero68he", "colour packet out of its group's order",
         [](Rig& rig) {
             hero_enter_software_lighting(rig);
             ASSERT_EQ(rig.write(9, hero_colour_packet({4, 5, 6}, 0, 20, 3, 0)), 64);
         },
         // The count changed inside the group: the keys of this packet would be lost.
         [](Rig& rig) { ASSERT_EQ(rig.write(9, hero_colour_packet({4, 5, 6}, 20, 48, 2, 1)), 64); },
         [](Rig& rig) {
             // Count 3 again, as the group began.
             ASSERT_EQ(rig.write(9, hero_colour_packet({4, 5, 6}, 20, 20, 3, 1)), 64);
             ASSERT_EQ(rig.write(9, hero_colour_packet({4, 5, 6}, 40, 28, 3, 2)), 64);
             ASSERT_EQ(rig.write(9, kHeroCommit), 64);
             EXPECT_EQ(rig.keyboard->leds(), uniform_leds(68, 4, 5, 6));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Rig rig(c.keyboard);
        c.before(rig);
        ASSERT_EQ(rig.keyboard->refused_packets(), 0u) << rig.keyboard->last_refusal();
        const Bytes shown = rig.keyboard->leds();
        c.early(rig);
        // Exactly one refusal, with the case's reason.
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
        EXPECT_EQ(rig.keyboard->last_refusal(), c.reason);
        EXPECT_EQ(rig.keyboard->leds(), shown);
        c.after(rig);
        // Once the group is whole nothing more is refused, so the count stays at 1.
        EXPECT_EQ(rig.keyboard->refused_packets(), 1u) << rig.keyboard->last_refusal();
    }
}

TEST(SimKeyboards, FactoryRefusesUnknownNamesAndForeignProductIds) {
    // A name no table lists.
    EXPECT_FALSE(sim::make_sim_interface("k1pro", std::nullopt, "/dev/hidraw1"));
    // Names are matched case for case.
    EXPECT_FALSE(sim::make_sim_interface("WIN60HE", std::nullopt, "/dev/hidraw1"));
    // An id win60he does not use.
    EXPECT_FALSE(sim::make_sim_interface("win60he", 0x0001, "/dev/hidraw1"));
    // Another family's id is refused too.
    EXPECT_FALSE(sim::make_sim_interface("mad60he", 0x103E, "/dev/hidraw1"));
}

TEST(SimKeyboards, EachInterfaceHasItsOwnKeyboard) {
    const auto first = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw1");
    const auto second = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw2");
    ASSERT_TRUE(first && second);
    // Each call builds a new keyboard.
    EXPECT_NE(first->keyboard, second->keyboard);
}

}  // namespace
}  // namespace corvessa
