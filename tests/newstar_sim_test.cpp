// The simulated New Star keyboard on its own, and New Star sessions through the core:
// the keyboard's checks, its knobs, and the release at every end of a live session.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid-profiles/report_rules.h"
#include "hid/session.h"
#include "hid/session_io_loop.h"
#include "sim/newstar_keyboard.h"
#include "sim/sim_backend.h"
#include "sim/sim_keyboards.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The offset is narrowed to 16 bits and the length to 8 before building, and the result is
// unwrapped with value(). A test can therefore only build packets the builder itself accepts;
// malformed ones are made afterwards with `with`.
Bytes packet(std::uint8_t command, std::size_t offset, std::size_t length, const Bytes& payload = {}) {
    return build_newstar_packet(command, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(length), payload)
        .value();
}

// Puts the little-endian checksum back into bytes 4 and 5 after another byte was changed. The
// packet is then wrong in that one byte only. For example, `resealed(with(packet(0x12, 0, 56), 3,
// 0))` differs from a good identity packet only in its length.
Bytes resealed(Bytes bytes) {
    const auto sum = sim::newstar_sum(bytes);
    bytes[4] = static_cast<std::uint8_t>(sum & 0xFF);
    bytes[5] = static_cast<std::uint8_t>(sum >> 8);
    return bytes;
}

// Takes a copy and changes one byte. `at` throws on an index past the end, so a wrong index fails
// the test instead of writing out of range.
Bytes with(Bytes bytes, std::size_t index, std::uint8_t value) {
    bytes.at(index) = value;
    return bytes;
}

// Map entries are two bytes each, low byte first: entry 56 stored as 0x38 0x00 gives LED 56.
std::size_t led_at(const Bytes& map, std::size_t number) { return map[number * 2] | map[number * 2 + 1] << 8; }

// One simulated New Star keyboard, opened as a session opens it, on a hand-driven clock.
struct Rig {
    // Keeps `keyboard` and `info` before the interface is moved into the backend. The keyboard's
    // clock is bound to this Rig, so its time is `start` plus `elapsed_ms`, and only the test
    // moves it.
    explicit Rig(std::optional<std::uint16_t> product_id = std::nullopt) {
        auto interface = sim::make_sim_interface("newstar", product_id, "/dev/hidraw7");
        keyboard = interface->keyboard;
        keyboard->set_time_source([this] { return start + std::chrono::milliseconds(elapsed_ms.load()); });
        info = interface->info;
        backend.add(std::move(*interface));
        device = backend.open(info);
    }

    // A host that keeps the keyboard's 5 ms pause before every packet.
    int write(const Bytes& body) {
        // Advancing the clock before every write means ordinary traffic never breaks the
        // keyboard's 5 ms spacing. A test that wants a shorter gap subtracts from `elapsed_ms`
        // first.
        elapsed_ms += 5;
        // Report id 6 goes in front of the 63-byte body, so a full write counts 64 bytes.
        Bytes report{0x06};
        report.insert(report.end(), body.begin(), body.end());
        return device->write(report);
    }
    // The body of the next reply, if one is readable now.
    std::optional<Bytes> read() {
        Bytes buffer(128);
        // Timeout 0 only polls: a reply that is not yet due, or none at all, reads as nullopt.
        const int count = device->read_timeout(buffer, 0);
        if (count <= 0) return std::nullopt;
        EXPECT_EQ(count, 64);
        EXPECT_EQ(buffer[0], 0x06);
        return Bytes(buffer.begin() + 1, buffer.begin() + count);
    }
    // Sends a packet and returns its reply's status and data.
    std::pair<std::uint8_t, Bytes> exchange(const Bytes& body) {
        // A reply must echo the first four bytes of its packet (command, both offset bytes and
        // length); its status is body byte 6 and its data starts at byte 7.
        EXPECT_EQ(write(body), 64);
        const auto reply = read();
        if (!reply) {
            ADD_FAILURE() << "no reply";
            // 0xFF marks a missing reply, so it can be told apart from success 0x55 and refusal
            // 0x00.
            return {0xFF, {}};
        }
        EXPECT_TRUE(std::equal(body.begin(), body.begin() + 4, reply->begin()));
        // A 63-byte body has 56 data bytes after byte 7, so a refused packet claiming 57 is cut to
        // 56 instead of reading past the reply.
        const std::size_t length = std::min<std::size_t>(body[3], reply->size() - 7);  // a refused length may be 57
        return {(*reply)[6], Bytes(reply->begin() + 7, reply->begin() + 7 + static_cast<std::ptrdiff_t>(length))};
    }
    // A whole transfer of `total` bytes; the data of its replies.
    Bytes transfer(std::uint8_t command, std::size_t total, const Bytes& payload = {}) {
        Bytes data;
        // Splits `total` into 56-byte chunks: 183 bytes go out at offsets 0, 56, 112 and 168, with
        // lengths 56, 56, 56 and 15. Only command 0x1D carries payload; the other commands read,
        // and the data comes back in the replies.
        for (std::size_t offset = 0; offset < total; offset += 56) {
            const auto length = std::min<std::size_t>(56, total - offset);
            const Bytes chunk = command == 0x1D ? Bytes(payload.begin() + offset, payload.begin() + offset + length)
                                                : Bytes{};
            const auto [status, reply] = exchange(packet(command, offset, length, chunk));
            // Each chunk of a transfer must be accepted; the trace names the command and offset
            // that were not.
            EXPECT_EQ(status, 0x55) << int(command) << " at " << offset;
            data.insert(data.end(), reply.begin(), reply.end());
        }
        return data;
    }

    // Fixed when the Rig is built; the keyboard's time moves only through `elapsed_ms`.
    sim::SimKeyboard::Clock::time_point start = sim::SimKeyboard::Clock::now();
    std::atomic<std::int64_t> elapsed_ms{0};
    sim::SimBackend backend;
    std::shared_ptr<sim::SimKeyboard> keyboard;
    HidInterfaceInfo info;
    std::unique_ptr<HidDevice> device;
};

// Key k's colour in frame n, different for every key.
std::array<std::uint8_t, 3> key_colour(std::size_t key, int n) {
    // Blue is 255 minus the key, so no two keys share a colour. Key 60 in frame 1 is (241, 8,
    // 195).
    return {static_cast<std::uint8_t>(key * 4 + n), static_cast<std::uint8_t>(n * 7 + 1),
            static_cast<std::uint8_t>(255 - key)};
}

// The keyboard's own LED order from its map: every LED its key's colour, the rest black.
Bytes frame_for(const Bytes& map, std::size_t leds, int n) {
    // Starts all black, so an LED that no key's map entry points at stays 0 0 0. Key 56, the
    // Space, takes five map entries (56 to 60), so the entries run 0 to 64 for 61 keys. With 61
    // LEDs those five entries point at one LED, which gets the same colour five times.
    Bytes frame(leds * 3, 0);
    std::size_t number = 0;
    for (std::size_t key = 0; key < 61; ++key) {
        for (std::size_t i = 0; i < (key == 56 ? 5u : 1u); ++i, ++number) {
            const auto colour = key_colour(key, n);
            std::copy(colour.begin(), colour.end(), frame.begin() + led_at(map, number) * 3);
        }
    }
    return frame;
}

TEST(NewstarSim, BothIdentityFormsMapFramesAndRelease) {
    struct Case {
        std::optional<std::uint16_t> product_id;
        Bytes identity_head;
        std::size_t leds;
    };
    // The second case's product id 0x3256 appears low byte first at identity bytes 2 and 3. Byte 4
    // gives the LED count (61, or 0x80 for 128), and byte 6 gives 61 keys.
    const Case cases[] = {
        {std::nullopt, {0x00, 0x00, 0xBD, 0x32, 61, 0x00, 61, 0x00, 0x00, 0x01}, 61},
        {0x3256, {0xAA, 0xBB, 0x56, 0x32, 0x80, 0x00, 61, 0x00, 0x00, 0x00}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leds);
        Rig rig(c.product_id);
        // The keyboard's own lighting before any frame; after the release it must come back
        // unchanged.
        const auto own = rig.keyboard->leds();
        const Bytes identity = rig.transfer(0x12, 64);
        ASSERT_EQ(identity.size(), 64u);
        EXPECT_TRUE(std::equal(c.identity_head.begin(), c.identity_head.end(), identity.begin()));
        // The map is three bytes per LED here: 183 bytes for 61 LEDs and 384 for 128.
        const Bytes map = rig.transfer(0x21, c.leds * 3);
        ASSERT_EQ(map.size(), c.leds * 3);
        // Space's numbers: one LED five times with 61 LEDs, five LEDs with 128.
        std::set<std::size_t> space;
        for (std::size_t number = 56; number < 61; ++number) space.insert(led_at(map, number));
        EXPECT_EQ(space.size(), c.leds == 61 ? 1u : 5u);

        for (int n = 0; n < 2; ++n) {
            const Bytes frame = frame_for(map, c.leds, n);
            // All chunks but the last: nothing shown yet.
            for (std::size_t offset = 0; offset + 56 < frame.size(); offset += 56) {
                EXPECT_EQ(rig.exchange(packet(0x1D, offset, 56, Bytes(frame.begin() + offset, frame.begin() + offset + 56)))
                              .first,
                          0x55);
            }
            // Only the first frame starts switched off; from the second frame on, software
            // lighting stays on from the frame before while the chunks arrive.
            EXPECT_EQ(rig.keyboard->software_lighting(), n > 0);
            const std::size_t last = (frame.size() - 1) / 56 * 56;
            EXPECT_EQ(rig.exchange(packet(0x1D, last, frame.size() - last, Bytes(frame.begin() + last, frame.end()))).first,
                      0x55);
            EXPECT_TRUE(rig.keyboard->software_lighting());
            // Every LED as the frame gives it: a key's, each of the Space's and the unwired ones.
            EXPECT_EQ(rig.keyboard->leds(), frame);
        }
        // The release is 64 bytes in two chunks of 56 and 8. Software lighting ends only with the
        // second chunk, and then the LEDs are the keyboard's own again.
        rig.exchange(packet(0x1E, 0, 56));
        EXPECT_TRUE(rig.keyboard->software_lighting());
        rig.exchange(packet(0x1E, 56, 8));
        EXPECT_FALSE(rig.keyboard->software_lighting());
        EXPECT_EQ(rig.keyboard->leds(), own);
        EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
    }
}

// After a whole frame the keyboard takes the next one only 5 ms later: sooner, its first
// chunk is refused and changes nothing.
TEST(NewstarSim, TheNextFrameComesFiveMillisecondsAfterTheLast) {
    // Each host write adds 5 ms, so the first chunk after a whole frame arrives exactly 5 ms later
    // unless the test takes time away.
    Rig rig;
    rig.transfer(0x12, 64);
    const Bytes map = rig.transfer(0x21, 61 * 3);
    const Bytes first = frame_for(map, 61, 1), second = frame_for(map, 61, 2);
    rig.transfer(0x1D, first.size(), first);
    const auto chunk = [&](const Bytes& frame) { return packet(0x1D, 0, 56, Bytes(frame.begin(), frame.begin() + 56)); };
    rig.elapsed_ms -= 1;  // the host's 5 ms before its next packet make 4
    EXPECT_EQ(rig.exchange(chunk(second)).first, 0x00);
    EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
    EXPECT_EQ(rig.keyboard->last_refusal(), "frame less than 5 ms after the one before");
    // A refused chunk leaves the first frame shown.
    EXPECT_EQ(rig.keyboard->leds(), first);
    // This transfer's first write adds 5 ms to the 4 already passed, making a 9 ms gap, so the
    // second frame is taken.
    rig.transfer(0x1D, second.size(), second);
    EXPECT_EQ(rig.keyboard->leds(), second);
    EXPECT_EQ(rig.keyboard->refused_packets(), 1u);
}

TEST(NewstarSim, RefusedPacketsAreAnsweredWithARefusalAndChangeNothing) {
    Rig rig;
    // Identity, then map, come first here, so the refusals below test each rule on its own and not
    // a keyboard that has not been read.
    const Bytes map = [&] {
        rig.transfer(0x12, 64);
        return rig.transfer(0x21, 183);
    }();
    const Bytes frame = frame_for(map, 61, 1);
    const auto chunk = [&](std::size_t offset) {
        const auto length = std::min<std::size_t>(56, 183 - offset);
        return packet(0x1D, offset, length, Bytes(frame.begin() + offset, frame.begin() + offset + length));
    };
    // "bad checksum" zeroes byte 4 without resealing. Every other altered packet is resealed, so
    // it breaks only the rule named. The chunk at 168 carries 15 payload bytes, bytes 7 to 21, so
    // byte 22 is the first one after them. Offset 183 is exactly the 61-LED map's length.
    const std::pair<const char*, Bytes> refused[] = {
        {"bad checksum", with(packet(0x12, 0, 56), 4, 0)},
        {"length 0", resealed(with(packet(0x12, 0, 56), 3, 0))},
        {"length 57", resealed(with(packet(0x12, 0, 56), 3, 57))},
        {"status byte set", resealed(with(packet(0x12, 0, 56), 6, 1))},
        {"identity with a payload byte", resealed(with(packet(0x12, 0, 56), 20, 1))},
        {"frame with a byte after its payload", resealed(with(chunk(168), 7 + 15, 1))},
        {"unknown command", packet(0x42, 0, 1)},
        {"frame chunk 2 first", chunk(56)},
        {"frame chunk of the wrong length", packet(0x1D, 0, 55, Bytes(55, 1))},
        {"identity chunk 2 first", packet(0x12, 56, 8)},
        {"release chunk 2 first", packet(0x1E, 56, 8)},
        {"map past its end", packet(0x21, 183, 1)},
    };
    // Each refusal is answered with status 0x00 and raises the counter by one.
    for (const auto& [what, body] : refused) {
        SCOPED_TRACE(what);
        const auto count = rig.keyboard->refused_packets();
        EXPECT_EQ(rig.exchange(body).first, 0x00);
        EXPECT_EQ(rig.keyboard->refused_packets(), count + 1);
    }
    // A frame's chunks must follow each other: a skipped chunk is refused, the next
    // chunk in turn still fits.
    EXPECT_EQ(rig.exchange(chunk(0)).first, 0x55);
    EXPECT_EQ(rig.exchange(chunk(112)).first, 0x00);
    EXPECT_EQ(rig.exchange(chunk(56)).first, 0x55);
    EXPECT_EQ(rig.exchange(chunk(112)).first, 0x55);
    EXPECT_FALSE(rig.keyboard->software_lighting());
    EXPECT_EQ(rig.exchange(chunk(168)).first, 0x55);
    EXPECT_TRUE(rig.keyboard->software_lighting());
}

TEST(NewstarSim, KnobsForTheHostsFailurePaths) {
    {
        Rig rig;
        // "keys" shows in identity byte 6, and "leds" shows in byte 4 and sets the map to 128 × 3
        // = 384 bytes.
        EXPECT_TRUE(rig.keyboard->set_option("keys", 60));
        EXPECT_EQ(rig.transfer(0x12, 64).at(6), 60);
        EXPECT_TRUE(rig.keyboard->set_option("leds", 128));
        const Bytes identity = rig.transfer(0x12, 64);
        EXPECT_EQ(identity.at(4), 128);
        // Byte 0 stays 00 even with 128 LEDs, unlike the product-id form of the identity, which
        // begins AA BB.
        EXPECT_EQ(identity.at(0), 0x00);  // still the plain form
        EXPECT_EQ(rig.transfer(0x21, 384).size(), 384u);
    }
    {
        Rig rig;
        // The map then gives entries 3 and 4 the same LED.
        EXPECT_TRUE(rig.keyboard->set_option("duplicate-led", 1));
        const Bytes map = (rig.transfer(0x12, 64), rig.transfer(0x21, 183));
        EXPECT_EQ(led_at(map, 3), led_at(map, 4));
        // Its own map breaks the rule: it takes no frame.
        EXPECT_EQ(rig.exchange(packet(0x1D, 0, 56, Bytes(56, 1))).first, 0x00);
    }
    {
        Rig rig;
        EXPECT_TRUE(rig.keyboard->set_option("refuse", 1));
        EXPECT_EQ(rig.exchange(packet(0x12, 0, 56)).first, 0x00);
        EXPECT_TRUE(rig.keyboard->set_option("refuse", 0));
        EXPECT_EQ(rig.exchange(packet(0x12, 0, 56)).first, 0x55);
    }
    {
        Rig rig;
        // With "no-reply" the packet is still taken: the next chunk at offset 56 is accepted as
        // the second chunk of the identity read.
        EXPECT_TRUE(rig.keyboard->set_option("no-reply", 1));
        EXPECT_EQ(rig.write(packet(0x12, 0, 56)), 64);
        EXPECT_FALSE(rig.read());
        EXPECT_TRUE(rig.keyboard->set_option("no-reply", 0));
        // The delay counts from the write, which itself adds 5 ms. So the reply is still hidden
        // 1999 ms after the write and readable at 2000 ms.
        EXPECT_TRUE(rig.keyboard->set_option("late-reply-ms", 2000));
        EXPECT_EQ(rig.write(packet(0x12, 56, 8)), 64);  // the silent chunk was still taken
        EXPECT_FALSE(rig.read());
        rig.elapsed_ms += 1999;
        EXPECT_FALSE(rig.read());
        rig.elapsed_ms += 1;
        EXPECT_TRUE(rig.read());
    }
    Rig rig;
    // Values outside what the keyboard takes, and an unknown name, leave the option unset and
    // return false.
    for (const auto& [name, value] : {std::pair{"keys", 59}, {"leds", 60}, {"leds", 256}, {"refuse", 2},
                                      {"late-reply-ms", -1}, {"stale-session", 1}}) {
        EXPECT_FALSE(rig.keyboard->set_option(name, value)) << name;
    }
}

// ---------------------------------------------------------------- sessions through the core

using testing::DeviceScript;
using testing::ManualClock;
using testing::RecordingSink;
using testing::ScriptedBackend;

constexpr const char* kPath = "/dev/hidraw6";

// The whole report as the session writes it, report id 6 first, for comparing with the script's
// recorded writes.
Bytes release_chunk(std::size_t offset, std::size_t length) {
    Bytes report{0x06};
    const Bytes body = packet(0x1E, offset, length);
    report.insert(report.end(), body.begin(), body.end());
    return report;
}

// `error` is inserted as raw JSON, so the caller passes either null or a quoted string.
std::string last_event(std::uint64_t session, const char* error) {
    return "event {\"session\":" + std::to_string(session) +
           ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":" + error + "}";
}

// A scripted New Star device whose replies the test queues: enough to reach software
// lighting and end the session every way it can end.
class NewstarSession : public ::testing::Test {
public:
    void SetUp() override { reset(); }
    // Releases the script's writes, then closes whatever session is still open; the result is
    // ignored since a case may already have closed it.
    void TearDown() override {
        script_->release_writes();
        (void)close_session_blocking(state_, current_);
    }

    // Each call makes a new script, sink and backend, so the journal of one case holds nothing
    // from another. The sink writes into the script's journal, so events and writes land in one
    // ordered log that the tests read from the end.
    void reset() {
        script_ = std::make_shared<DeviceScript>();
        // Vendor usage page 0xFF87, usage 0x0020, with 63-byte input and output reports on id 6,
        // matching the 63-byte bodies the packets use.
        script_->descriptor =
            sim::build_descriptor(0xFF87, 0x0020, {{ReportKind::Input, 6, 63}, {ReportKind::Output, 6, 63}});
        HidInterfaceInfo info{kPath, 0x28E9, 0x32BD, 0xFF87, 0x0020, std::string("MAD 60 V2")};
        sink_ = std::make_shared<RecordingSink>(script_->journal);
        environment_.backend = std::make_shared<ScriptedBackend>(info, script_);
        environment_.events = sink_;
        environment_.clock = clock_;
    }

    std::uint64_t open() {
        // A failed open becomes 0, which the next check reports.
        current_ = open_session(state_, environment_, device_id_for_path(kPath)).value_or(0);
        EXPECT_NE(current_, 0u);
        return current_;
    }

    HidStatus write(const Bytes& body) { return queue_write(state_, current_, 6, false, body); }

    // Writes a packet, then lets the keyboard answer it and waits until the session has seen the answer.
    void exchange(const Bytes& body, const Bytes& data = {}) {
        // The reply is built from the packet: the first four bytes are echoed at report bytes 1 to
        // 4, status 0x55 goes at body byte 6, and data goes from body byte 7. It then polls real
        // time for up to 3 s until the sink has a new event, so the next write is checked only
        // after the answer has reached the session.
        ASSERT_TRUE(write(body));
        Bytes reply(64, 0);
        reply[0] = 0x06;
        std::copy_n(body.begin(), 4, reply.begin() + 1);
        reply[7] = 0x55;
        std::copy(data.begin(), data.end(), reply.begin() + 8);
        const auto seen = sink_->events().size();
        script_->push_input(reply);
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (sink_->events().size() == seen && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GT(sink_->events().size(), seen) << "answer not seen";
    }

    // Frame data goes out inside the packets. For the reads, the same bytes come back as the
    // keyboard's reply data.
    void transfer(std::uint8_t command, const Bytes& data) {
        for (std::size_t offset = 0; offset < data.size(); offset += 56) {
            const auto length = std::min<std::size_t>(56, data.size() - offset);
            const Bytes chunk = command == 0x1D ? Bytes(data.begin() + offset, data.begin() + offset + length) : Bytes{};
            exchange(packet(command, offset, length, chunk),
                     command == 0x1D ? Bytes{} : Bytes(data.begin() + offset, data.begin() + offset + length));
        }
    }

    // Identity and map of a 61-LED keyboard, then the first chunk of a frame: software lighting.
    void start_stream() {
        // The same identity head the simulated keyboard gives for its 61-LED form.
        Bytes identity(64, 0);
        identity[2] = 0xBD;
        identity[3] = 0x32;
        identity[4] = 61;
        identity[6] = 61;
        identity[9] = 1;
        transfer(0x12, identity);
        Bytes map(183, 0);
        // Only the low bytes are set. Entries 0 to 55 map to themselves, Space's entries 56 to 60
        // all map to LED 56, and entries 61 to 64 map to 57 to 60.
        for (std::size_t number = 0; number < 65; ++number) {
            map[number * 2] = static_cast<std::uint8_t>(number < 56 ? number : number < 61 ? 56 : number - 4);
        }
        transfer(0x21, map);
        // Only the first chunk of a frame is sent, so the session is mid-frame when a test ends
        // it.
        exchange(packet(0x1D, 0, 56, Bytes(56, 0x30)));
    }

    std::size_t writes() {
        // The script's writes are read under its mutex, since the session writes while the test
        // reads.
        std::lock_guard lock(script_->mutex);
        return script_->writes.size();
    }

    std::shared_ptr<DeviceScript> script_;
    std::shared_ptr<RecordingSink> sink_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t current_ = 0;
};

// Each case ends a live session mid-frame in its own way. The session must then send both release
// chunks, 0/56 and 56/8, as its last two writes, followed by the final disconnected event and
// "closed".
TEST_F(NewstarSession, BothReleaseChunksAtEveryEndWhileLive) {
    struct Case {
        const char* what;
        std::function<void(NewstarSession&, std::uint64_t)> end;
        const char* error;
    };
    const Case cases[] = {
        {"close", [](NewstarSession& t, std::uint64_t id) { ASSERT_TRUE(close_session_blocking(t.state_, id)); },
         "null"},
        {"closing", [](NewstarSession& t, std::uint64_t) { t.state_.closing->store(true); }, "null"},
        {"read error", [](NewstarSession& t, std::uint64_t) { t.script_->fail_reads = true; }, "null"},
        {"thread failure", [](NewstarSession& t, std::uint64_t) { t.script_->throw_on_read = true; }, "null"},
        {"watchdog", [](NewstarSession& t, std::uint64_t) { t.clock_->advance(5s + 1ns); },
         "\"HID_PLAYBACK_INTERRUPTED\""},
        {"write failure",
         [](NewstarSession& t, std::uint64_t) {
             t.script_->failing_writes = 1;  // the release after it goes through
             // The failed chunk at 56 is written by the test itself; the release that follows it
             // still has to reach the device.
             EXPECT_EQ(t.write(packet(0x1D, 56, 56, Bytes(56, 0x31))).error(), HidError::Io);
         },
         "null"},
        {"refused packet, then close",
         [](NewstarSession& t, std::uint64_t id) {
             // A release sent by the test in the middle of a frame is refused by the rules, and
             // the session stays open; closing it must still send the full release.
             EXPECT_EQ(t.write(packet(0x1E, 0, 56)).error(), HidError::CommandNotAllowed);  // mid-frame
             ASSERT_TRUE(close_session_blocking(t.state_, id));
         },
         "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's session is closed before `reset` replaces the script it runs on.
        if (current_ != 0) (void)close_session_blocking(state_, current_);
        reset();
        const auto id = open();
        start_stream();
        c.end(*this, id);
        ASSERT_TRUE(script_->journal->wait_for("closed"));
        const auto journal = script_->journal->snapshot();
        // The last four journal lines are two writes on report 6, the final event and "closed".
        const std::vector<std::string> tail(journal.end() - 4, journal.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"write 6:30", "write 6:30", last_event(id, c.error), "closed"}));
        std::lock_guard lock(script_->mutex);
        ASSERT_GE(script_->writes.size(), 2u);
        EXPECT_EQ(script_->writes[script_->writes.size() - 2], release_chunk(0, 56));
        EXPECT_EQ(script_->writes.back(), release_chunk(56, 8));
    }
}

TEST_F(NewstarSession, NothingIsSentAtTheEndOutsideAStream) {
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "after the program's own release" : "before any frame");
        if (current_ != 0) (void)close_session_blocking(state_, current_);
        reset();
        const auto id = open();
        if (stream) {
            // A whole frame, 0, 56, 112, then 168 with 15 bytes, followed by the program's own two
            // release chunks.
            start_stream();
            exchange(packet(0x1D, 56, 56, Bytes(56, 0x30)));
            exchange(packet(0x1D, 112, 56, Bytes(56, 0x30)));
            EXPECT_EQ(queue_stop_stream(state_, id).error(), HidError::Busy);  // half a frame out
            exchange(packet(0x1D, 168, 15, Bytes(15, 0x30)));
            EXPECT_EQ(queue_stop_stream(state_, id).error(), HidError::Busy);  // not yet released
            exchange(packet(0x1E, 0, 56));
            exchange(packet(0x1E, 56, 8));
            EXPECT_TRUE(queue_stop_stream(state_, id));
        }
        // Closing adds no writes, either before any frame or after the program's own release.
        const auto before = writes();
        ASSERT_TRUE(close_session_blocking(state_, id));
        EXPECT_EQ(writes(), before);
    }
}

}  // namespace
}  // namespace corvessa
