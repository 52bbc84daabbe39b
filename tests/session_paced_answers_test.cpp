// What a paced frame makes of the keyboard's answers. Against the same reports sent one by one,
// on every supported keyboard: two simulated keyboards brought to the same state, one given the
// reports as lone writes with the frame's waits between them, the other the whole frame in one
// command. The frame must answer what the first refused lone write answers and put on the wire
// exactly what the lone writes before it did, nothing more; where an answer inside the frame
// changes what the keyboard's rules allow, the frame sees it as the lone writes do. Then the
// echo a frame may wait for after each report: awaited, told from other reports, and bounded.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid-profiles/report_rules.h"
#include "hid/session.h"
#include "hid/session_io_loop.h"
#include "sim/hero68he_keyboard.h"
#include "sim/s75_keyboard.h"
#include "sim/sim_keyboards.h"
#include "sim/slept_clock.h"
#include "support/session_fixture.h"
#include "support/tapped_backend.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

// `head`, then zeros up to `length`.
Bytes body(std::size_t length, std::initializer_list<std::uint8_t> head) {
    Bytes bytes(length, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// One simulated keyboard and a session on it. The keyboard keeps real time, and judges every
// wait as it comes; the session measures its frames' bound on the slept clock, which only its
// own waits move, so that a loaded machine does not reach that bound in a test about another
// matter.
class Rig {
public:
    Rig(std::string_view name, std::optional<std::uint16_t> product_id) {
        auto interface = sim::make_sim_interface(name, product_id, "/dev/hidraw3");
        keyboard = interface->keyboard;
        auto backend = std::make_shared<sim::SimBackend>();
        backend->add(std::move(*interface));
        environment_.backend = std::make_shared<testing::TappedBackend>(backend, tap);
        environment_.events = sink_;
        environment_.clock = std::make_shared<sim::SleptClock>();
        session = open_session(state, environment_, device_id_for_path("/dev/hidraw3")).value();
    }
    ~Rig() { (void)close_session_blocking(state, session); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A lone write of the preparation, after the longest pause any keyboard asks for between two
    // of its packets.
    void write(std::uint8_t report_id, bool feature, const Bytes& bytes, std::chrono::milliseconds pause = 5ms) {
        std::this_thread::sleep_for(pause);
        const auto written = queue_write(state, session, report_id, feature, bytes);
        ASSERT_TRUE(written) << to_string(written.error());
    }
    void read(std::uint8_t report_id) {
        std::this_thread::sleep_for(5ms);
        const auto read = queue_read_feature(state, session, report_id);
        ASSERT_TRUE(read) << to_string(read.error());
    }
    void option(std::string_view name, int value) { ASSERT_TRUE(keyboard->set_option(name, value)) << name; }
    // The body of the last input report the session passed on that starts with `head`, once
    // one has come.
    Bytes last_input(const Bytes& head) {
        for (int tries = 0; tries < 500; ++tries) {
            const auto events = sink_->events();
            for (auto event = events.rbegin(); event != events.rend(); ++event) {
                const auto data = nlohmann::json::parse(event->substr(event->find(' ') + 1))["data"].get<Bytes>();
                if (data.size() >= head.size() && std::equal(head.begin(), head.end(), data.begin())) return data;
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no such input report";
        return {};
    }

    std::shared_ptr<testing::Tap> tap = std::make_shared<testing::Tap>();
    std::shared_ptr<sim::SimKeyboard> keyboard;
    HidState state;
    std::uint64_t session = 0;
    std::string last_event() const {
        return "event {\"session\":" + std::to_string(session) +
               ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}";
    }
    std::shared_ptr<testing::Journal> journal = std::make_shared<testing::Journal>();

private:
    std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>(journal);
    SessionEnvironment environment_;
};

std::vector<Bytes> wire_since(const sim::SimKeyboard& keyboard, std::size_t mark) {
    std::vector<Bytes> bytes;
    const auto log = keyboard.wire_log();
    for (std::size_t i = mark; i < log.size(); ++i) bytes.push_back(log[i].bytes);
    return bytes;
}

// Colour bytes that differ from byte to byte.
Bytes colours(std::size_t count, unsigned seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// `packets` each followed by `wait` ms, the last by none.
std::vector<PacedReport> paced(const std::vector<Bytes>& packets, std::uint32_t wait) {
    std::vector<PacedReport> frame;
    for (const auto& packet : packets) frame.push_back({packet, wait});
    frame.back().wait_ms = 0;
    return frame;
}

// --- WIN60 HE and WIN68 HE: output report 1 ---------------------------------------

std::vector<PacedReport> win60_mode_and_frame() {
    std::vector<PacedReport> frame{{body(63, {0x17, 0, 0, 0, 0x02, 0x01, 0x01}), 50}};
    const Bytes leds = colours(396, 1);
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t n = i == 7 ? 18 : 54;
        Bytes packet = body(63, {0x0F, 0x00, 0x00, i, n});
        std::copy_n(leds.begin() + i * 54, n, packet.begin() + 5);
        frame.push_back({packet, 2});
    }
    frame.back().wait_ms = 0;
    return frame;
}

// --- MAD60 HE: report 0 of 32 bytes, every packet echoed --------------------------

constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 10> kMadBlocks = {
    {{0, 0}, {0, 7}, {1, 0}, {1, 7}, {2, 0}, {2, 7}, {3, 0}, {3, 7}, {4, 0}, {4, 7}}};
const Bytes kMadProtocolRead = body(32, {0x01});
const Bytes kMadInformationRead = body(32, {0x08, 0x41});

Bytes mad_colour_write(std::uint8_t row, std::uint8_t column, unsigned seed) {
    Bytes packet = body(32, {0x07, 0x42, row, column, 0x07});
    const Bytes leds = colours(21, seed + row * 14 + column);
    std::copy(leds.begin(), leds.end(), packet.begin() + 5);
    return packet;
}

std::vector<Bytes> mad_frame(unsigned seed) {
    std::vector<Bytes> packets;
    for (const auto& [row, column] : kMadBlocks) packets.push_back(mad_colour_write(row, column, seed));
    return packets;
}

// Connected, its lighting saved, and in software lighting, as the adapter leaves it.
void mad_streaming(Rig& rig) {
    rig.write(0, false, kMadProtocolRead, 2ms);
    rig.write(0, false, kMadInformationRead, 2ms);
    rig.write(0, false, kMadInformationRead, 2ms);
    for (const auto& [row, column] : kMadBlocks) rig.write(0, false, body(32, {0x08, 0x45, row, column, 0x07}), 2ms);
    Bytes live = rig.last_input({0x08, 0x41});
    ASSERT_EQ(live.size(), 32u);
    live[0] = 0x07;
    live[2] = 0x01;
    live[8] = 0xC8;
    rig.write(0, false, live, 2ms);
    std::this_thread::sleep_for(2ms);
}

// --- HERO68 HE: report 9 of 63 bytes, checksummed ---------------------------------

Bytes hero_packet(std::uint8_t command, std::uint8_t sub_command, const Bytes& payload = {}, std::uint8_t count = 1,
                  std::uint8_t index = 0) {
    Bytes packet = body(63, {command, sub_command, 0x00, count, index, static_cast<std::uint8_t>(payload.size())});
    std::copy(payload.begin(), payload.end(), packet.begin() + 6);
    sim::hero68_seal(packet);
    return packet;
}

const auto& kHeroKeys = sim::Hero68HeKeyboard::kKeyIds;
const Bytes kHeroIdentityRead = hero_packet(0x82, 0x01, Bytes(6, 0));
const Bytes kHeroCommit = hero_packet(0x01, 0x00);

// Identified, its lighting and the 68 key colours read, and in software lighting.
void hero_streaming(Rig& rig) {
    rig.write(9, false, kHeroIdentityRead);
    rig.write(9, false, hero_packet(0x84, 0x01));
    for (std::size_t first = 0; first < kHeroKeys.size(); first += 11) {
        Bytes pairs;
        for (std::size_t k = first; k < std::min(first + 11, kHeroKeys.size()); ++k) pairs.insert(pairs.end(), {0x00, kHeroKeys[k]});
        rig.write(9, false, hero_packet(0x86, 0x00, pairs));
    }
    for (const Bytes& step : {hero_packet(0x01, 0x80, {0x10}), hero_packet(0x04, 0x02, {0x13, 0x00}),
                              hero_packet(0x04, 0x04, {0x64, 0x04})}) {
        rig.write(9, false, step, 25ms);
    }
    std::this_thread::sleep_for(40ms);
}

// One colour for all 68 keys in two packets of 34, then the commit.
std::vector<PacedReport> hero_frame() {
    std::vector<Bytes> packets;
    for (std::uint8_t index = 0; index < 2; ++index) {
        Bytes payload = {0x10, 0x80, 0xF0, 34};
        payload.insert(payload.end(), kHeroKeys.begin() + index * 34, kHeroKeys.begin() + (index + 1) * 34);
        packets.push_back(hero_packet(0x08, 0x01, payload, 2, index));
    }
    packets.push_back(kHeroCommit);
    return paced(packets, 2);
}

// --- WIN60 SE: report 0 of 64 bytes, led by the session byte ----------------------

constexpr std::uint8_t kSeSession = 0x5A;
const Bytes kSeIdentityRead = body(64, {kSeSession, 0x01, 0x01});
const Bytes kSeLightingRead = body(64, {kSeSession, 0x06, 0x02});

Bytes se_frame_packet(std::uint8_t p) {
    Bytes packet = body(64, {kSeSession, 0x06, 0x06, 0x00, 0x01, 0x04, p});
    const std::size_t leds = p == 4 ? 8 : 19;
    const Bytes values = colours(leds * 3, p);
    std::copy(values.begin(), values.end(), packet.begin() + 7);
    return packet;
}

void se_identified(Rig& rig) {
    rig.write(0, false, kSeIdentityRead);
    rig.write(0, false, kSeLightingRead);
}

// --- New Star: report 6 of 63 bytes, one packet answered at a time ----------------

Bytes newstar_packet(std::uint8_t command, std::size_t offset, std::size_t length, const Bytes& payload = {}) {
    return build_newstar_packet(command, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(length), payload)
        .value();
}

// The chunks of a whole transfer of `total` bytes.
std::vector<Bytes> newstar_transfer(std::uint8_t command, std::size_t total, const Bytes& payload = {}) {
    std::vector<Bytes> chunks;
    for (std::size_t offset = 0; offset < total; offset += 56) {
        const std::size_t length = std::min<std::size_t>(56, total - offset);
        const Bytes chunk = payload.empty() ? Bytes{} : Bytes(payload.begin() + offset, payload.begin() + offset + length);
        chunks.push_back(newstar_packet(command, offset, length, chunk));
    }
    return chunks;
}

// Identified and its LED map read, as lone writes each answered before the next.
std::function<void(Rig&)> newstar_mapped(std::size_t leds) {
    return [leds](Rig& rig) {
        for (const auto& chunk : newstar_transfer(0x12, 64)) rig.write(6, false, chunk);
        for (const auto& chunk : newstar_transfer(0x21, leds * 3)) rig.write(6, false, chunk);
        std::this_thread::sleep_for(5ms);
    };
}

std::vector<PacedReport> newstar_frame(std::size_t leds) {
    return paced(newstar_transfer(0x1D, leds * 3, colours(leds * 3, 7)), 0);
}

// --- S75 Pro and Nova75: feature report 0 of 64 bytes -----------------------------

Bytes s75_command(std::uint8_t code, std::uint8_t mark) { return body(64, {0x04, code, 0, 0, 0, 0, 0, 0, mark}); }

// Handshake done and LIVE acknowledged: the next eight packets are a frame.
void s75_live(Rig& rig) {
    rig.write(0, true, s75_command(0xF5, 0x09));
    for (int read = 0; read < 10; ++read) rig.read(0);
    rig.write(0, true, s75_command(0x02, 0x00));
    rig.read(0);
    rig.write(0, true, s75_command(0x20, 0x08));
    rig.read(0);
    std::this_thread::sleep_for(5ms);
}

std::vector<PacedReport> s75_frame(sim::S75Keyboard::Model model) {
    const auto& order = sim::S75Keyboard::key_order(model);
    Bytes block(512, 0);
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
        block[slot * 4] = order[slot];
        block[slot * 4 + 1] = static_cast<std::uint8_t>(slot);
    }
    std::vector<Bytes> packets;
    for (std::size_t p = 0; p < 8; ++p) packets.emplace_back(block.begin() + 64 * p, block.begin() + 64 * (p + 1));
    return paced(packets, 2);
}

// --- F75 and K1: feature report 6 of 519 bytes -------------------------------------

Bytes k1f75_frame_report(std::size_t slots, unsigned seed) {
    Bytes report = body(519, {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01});
    const Bytes values = colours(slots * 3, seed);
    std::copy(values.begin(), values.end(), report.begin() + 7);
    return report;
}

void f75_configured(Rig& rig) {
    rig.write(6, true, body(519, {0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the keyboard prepares its answer
    rig.read(6);
}

struct Row {
    std::string what;
    std::string_view keyboard;
    std::optional<std::uint16_t> product_id;
    std::function<void(Rig&)> prepare;
    std::uint8_t report_id;
    bool feature;
    std::vector<PacedReport> frame;
    std::uint8_t echo;
    // The report that lone writes refuse first, and its code; none when they take them all.
    std::optional<std::pair<std::size_t, HidError>> refused;
};

std::vector<Row> rows() {
    const auto nothing = [](Rig&) {};
    const auto option = [](std::function<void(Rig&)> prepare, std::string_view name, int value) {
        return [=](Rig& rig) {
            prepare(rig);
            rig.option(name, value);
        };
    };
    const auto refused_second = std::optional(std::pair{std::size_t{1}, HidError::CommandNotAllowed});
    std::vector<Row> rows{
        {"WIN60 HE: mode on and a frame", "win60he", {}, nothing, 1, false, win60_mode_and_frame(), 0, {}},
        {"WIN68 HE: mode on and a frame", "win68he", {}, nothing, 1, false, win60_mode_and_frame(), 0, {}},
        {"WIN60 SE: a frame", "win60se", {}, se_identified, 0, false,
         paced({se_frame_packet(1), se_frame_packet(2), se_frame_packet(3), se_frame_packet(4)}, 2), 0, {}},
        {"WIN60 SE: a lighting answer at brightness 0 before a frame packet", "win60se", {},
         option(se_identified, "brightness", 0), 0, false, paced({kSeLightingRead, se_frame_packet(1)}, 2), 0,
         refused_second},
        {"HERO68 HE: a frame and its commit", "hero68he", {}, hero_streaming, 9, false, hero_frame(), 0, {}},
        {"HERO68 HE: another edition's identity answer before a commit", "hero68he", {},
         option([](Rig& rig) { rig.write(9, false, kHeroIdentityRead); }, "other-edition", 1), 9, false,
         paced({kHeroIdentityRead, kHeroCommit}, 2), 0, refused_second},
        {"New Star 32BD: both identity chunks at once", "newstar", 0x32BD, nothing, 6, false,
         paced(newstar_transfer(0x12, 64), 0), 0, {}},
        {"New Star 32BD: a frame, each chunk sent as soon as it may", "newstar", 0x32BD, newstar_mapped(61), 6, false,
         newstar_frame(61), 0, {}},
        {"New Star 3256: a frame, each chunk sent as soon as it may", "newstar", 0x3256, newstar_mapped(128), 6, false,
         newstar_frame(128), 0, {}},
        {"New Star 32BD: a refusing reply to the first chunk of a frame", "newstar", 0x32BD,
         option(newstar_mapped(61), "refuse", 1), 6, false, newstar_frame(61), 0, refused_second},
        {"S75 Pro: the eight packets of a frame", "s75pro", {}, s75_live, 0, true,
         s75_frame(sim::S75Keyboard::Model::S75Pro), 0, {}},
        {"Nova75: the eight packets of a frame", "nova75", {}, s75_live, 0, true,
         s75_frame(sim::S75Keyboard::Model::Nova75), 0, {}},
        {"F75: two frames", "f75", {}, f75_configured, 6, true,
         paced({k1f75_frame_report(122, 1), k1f75_frame_report(122, 2)}, 2), 0, {}},
        {"K1: two frames, 50 ms apart", "k1", 0x0294, nothing, 6, true,
         {{k1f75_frame_report(126, 1), 50}, {k1f75_frame_report(126, 2), 0}}, 0, {}},
    };
    for (const auto& [product_id, edition] : {std::pair<std::uint16_t, const char*>{0x1120, "V2"}, {0x105D, "105D"}, {0x1054, "1054"}}) {
        rows.push_back({std::string("MAD60 HE ") + edition + ": a frame, each write after its echo", "mad60he", product_id,
                        mad_streaming, 0, false, paced(mad_frame(3), 2), 5, {}});
    }
    rows.push_back({"MAD60 HE: a protocol read answered with protocol 10 before a colour write", "mad60he", {},
                    option(mad_streaming, "protocol", 10), 0, false,
                    paced({kMadProtocolRead, mad_colour_write(0, 0, 9)}, 2), 0, refused_second});
    return rows;
}

// One row: the lone writes, then the frame, then what each put on the wire.
void expect_frame_sends_what_lone_writes_would(const Row& row) {
    // The reports one by one, each answered before the next goes, with the frame's waits.
    Rig lone(row.keyboard, row.product_id);
    row.prepare(lone);
    const std::size_t lone_mark = lone.keyboard->wire_log().size();
    std::optional<std::pair<std::size_t, HidError>> lone_refused;
    for (std::size_t i = 0; i < row.frame.size(); ++i) {
        const auto written = queue_write(lone.state, lone.session, row.report_id, row.feature, row.frame[i].data);
        if (!written && !lone_refused) lone_refused = std::pair{i, written.error()};
        std::this_thread::sleep_for(std::chrono::milliseconds(row.frame[i].wait_ms));
    }
    ASSERT_EQ(lone_refused, row.refused) << "the row does not show what it says";
    const auto lone_wire = wire_since(*lone.keyboard, lone_mark);

    // The same reports as one frame, to a keyboard in the same state.
    Rig frame(row.keyboard, row.product_id);
    row.prepare(frame);
    const std::size_t frame_mark = frame.keyboard->wire_log().size();
    const auto sent = queue_paced_frame(frame.state, frame.session, row.report_id, row.feature, row.frame, row.echo);
    const auto frame_wire = wire_since(*frame.keyboard, frame_mark);

    const std::size_t taken = lone_refused ? lone_refused->first : row.frame.size();
    const std::optional<HidError> frame_error = sent ? std::nullopt : std::optional(sent.error());
    EXPECT_EQ(frame_error, lone_refused ? std::optional(lone_refused->second) : std::nullopt);
    ASSERT_LE(taken, lone_wire.size());
    EXPECT_EQ(frame_wire, std::vector<Bytes>(lone_wire.begin(), lone_wire.begin() + static_cast<std::ptrdiff_t>(taken)));
    EXPECT_EQ(frame.keyboard->refused_packets(), lone.keyboard->refused_packets());
    if (!lone_refused) {
        EXPECT_EQ(frame.keyboard->leds(), lone.keyboard->leds());
    }
    // The session goes on after the frame, as after the lone writes.
    const auto later = queue_stop_stream(frame.state, frame.session);
    EXPECT_TRUE(later || (later.error() != HidError::QueueUnavailable && later.error() != HidError::WriteTimeout));
}

TEST(PacedFrameParity, AFrameSendsWhatLoneWritesWouldAndNothingMore) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.what);
        expect_frame_sends_what_lone_writes_would(row);
    }
}

// --- Echoes ---------------------------------------------------------------------------

// A MAD60 HE in software lighting; its frames are ten colour writes, each echoed in its first
// five bytes.
class EchoedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        mad_streaming(rig);
        mark = rig.keyboard->wire_log().size();
    }
    std::vector<sim::WireEntry> sent() const {
        const auto log = rig.keyboard->wire_log();
        return {log.begin() + static_cast<std::ptrdiff_t>(mark), log.end()};
    }
    static Bytes on_report_0(const Bytes& body) {
        Bytes report(body.size() + 1, 0x00);
        std::copy(body.begin(), body.end(), report.begin() + 1);
        return report;
    }

    Rig rig{"mad60he", std::nullopt};
    std::size_t mark = 0;
};

// Each report goes only after its own echo, then its wait: an echo that comes late holds the
// next report back, and an echo of another block on the way does not let it go.
TEST_F(EchoedFrame, EachReportWaitsForItsOwnEcho) {
    constexpr int kLateMs = 15;
    const auto frame = mad_frame(5);
    rig.keyboard->faults().late_ms = kLateMs;
    // Right behind the third write (block 1,0), the echo of block 1,7 comes first.
    const Bytes stray = on_report_0(frame[3]);
    // By value: the session's end still writes through the tap after this body has returned.
    rig.tap->on_sent = [tap = rig.tap.get(), third = on_report_0(frame[2]), stray](std::span<const std::uint8_t> report) {
        if (std::ranges::equal(report, third)) tap->inject(stray);
    };
    ASSERT_TRUE(queue_paced_frame(rig.state, rig.session, 0, false, paced(frame, 2), 5));
    const auto log = sent();
    ASSERT_EQ(log.size(), 10u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].bytes, on_report_0(frame[i])) << i;
        if (i > 0) {
            EXPECT_GE(log[i].arrived_us - log[i - 1].arrived_us, (kLateMs + 2) * 1000) << "before write " << i;
        }
    }
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
}

// An echo that never comes ends the frame at its bound: the session ends.
TEST_F(EchoedFrame, MissingEchoEndsTheSessionAtTheFramesBound) {
    const auto frame = mad_frame(6);
    // Silent from the third write's echo on: the fourth write is never echoed.
    rig.tap->on_sent = [keyboard = rig.keyboard, third = on_report_0(frame[2])](std::span<const std::uint8_t> report) {
        if (std::ranges::equal(report, third)) keyboard->faults().silent = true;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto sent_frame = queue_paced_frame(rig.state, rig.session, 0, false, paced(frame, 2), 5);
    ASSERT_FALSE(sent_frame);
    EXPECT_EQ(sent_frame.error(), HidError::FrameDeadline);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kPacedFrameLimit);
    // Read once the session has ended, so that its release is on the wire whatever the timing:
    // four reports of the frame, then the keyboard's own colours and information given back.
    ASSERT_TRUE(rig.journal->wait_for(rig.last_event()));
    const auto log = sent();
    ASSERT_EQ(log.size(), 4u + kMadBlocks.size() + 1u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i].bytes, on_report_0(frame[i])) << i;
    for (std::size_t block = 0; block < kMadBlocks.size(); ++block) {
        const auto [row, column] = kMadBlocks[block];
        EXPECT_EQ(Bytes(log[4 + block].bytes.begin(), log[4 + block].bytes.begin() + 6),
                  (Bytes{0x00, 0x07, 0x42, row, column, 0x07}))
            << block;
    }
    EXPECT_EQ(Bytes(log.back().bytes.begin(), log.back().bytes.begin() + 3), (Bytes{0x00, 0x07, 0x41}));
    EXPECT_FALSE(rig.keyboard->software_lighting());
    const auto later = queue_write(rig.state, rig.session, 0, false, frame[0]);
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error() == HidError::QueueUnavailable || later.error() == HidError::WriteTimeout);
}

// Only a request of the frame holds it until answered: one a lone write left without an answer
// does not.
TEST_F(EchoedFrame, RequestLeftUnansweredBeforeTheFrameDoesNotHoldIt) {
    rig.keyboard->faults().silent = true;
    rig.write(0, false, kMadProtocolRead, 2ms);
    rig.keyboard->faults().silent = false;
    std::this_thread::sleep_for(2ms);
    mark = rig.keyboard->wire_log().size();
    const auto frame = mad_frame(7);
    for (const std::uint8_t echo : {0, 5}) {
        const auto sent_frame = queue_paced_frame(rig.state, rig.session, 0, false, paced(frame, 2), echo);
        ASSERT_TRUE(sent_frame) << int(echo) << ": " << to_string(sent_frame.error());
        std::this_thread::sleep_for(2ms);  // the keyboard's pause before the next frame
    }
    EXPECT_EQ(sent().size(), 20u);
    EXPECT_EQ(rig.keyboard->refused_packets(), 0u);
}

}  // namespace
}  // namespace corvessa
