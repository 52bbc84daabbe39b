// S75 Pro and Nova75 sessions against their simulated keyboard: the handshake and
// frames as the keyboard takes them, the Nova75 block, the busy and not-ready
// answers, and how a session ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "sim/s75_keyboard.h"
#include "sim/sim_keyboards.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using sim::S75Keyboard;
using testing::Bytes;

constexpr std::uint8_t kProbe = 0xF5, kLive = 0x20, kEnd = 0x02;
constexpr std::uint8_t kReady = 0x01, kBusy = 0xFF;

Bytes command_packet(std::uint8_t code) {
    Bytes body(64, 0);
    body[0] = 0x04;
    body[1] = code;
    body[8] = code == kProbe ? 0x09 : code == kLive ? 0x08 : 0x00;
    return body;
}

// Slot s gets the colour (s, seed, 255 - s).
Bytes colours(std::uint8_t seed) {
    Bytes frame;
    for (std::size_t slot = 0; slot < S75Keyboard::kLedSlots; ++slot)
        frame.insert(frame.end(), {static_cast<std::uint8_t>(slot), seed, static_cast<std::uint8_t>(255 - slot)});
    return frame;
}

// The 512 bytes of a frame: 128 groups [key id, R, G, B], the last 48 all zero.
Bytes rgb_block(S75Keyboard::Model model, const Bytes& frame) {
    const auto& order = S75Keyboard::key_order(model);
    Bytes block(512, 0);
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
        block[slot * 4] = order[slot];
        std::copy_n(frame.begin() + slot * 3, 3, block.begin() + slot * 4 + 1);
    }
    return block;
}

Bytes packet(const Bytes& block, std::size_t p) {
    return Bytes(block.begin() + 64 * p, block.begin() + 64 * (p + 1));
}

struct ModelCase {
    const char* name;
    S75Keyboard::Model model;
};
constexpr ModelCase kModels[] = {{"s75pro", S75Keyboard::Model::S75Pro}, {"nova75", S75Keyboard::Model::Nova75}};

// One session over one simulated keyboard on a virtual clock.
class S75Session {
public:
    explicit S75Session(const ModelCase& model) : model_(model.model) {
        auto interface = sim::make_sim_interface(model.name, std::nullopt, "/dev/hidraw4");
        keyboard_ = std::dynamic_pointer_cast<S75Keyboard>(interface->keyboard);
        // The keyboard keeps the session's virtual time, so that the core's own waits
        // (the Nova75 block's 2 ms gaps) count; its own lighting comes back only after
        // ten minutes of it.
        keyboard_->set_time_source([this, start = sim::SimKeyboard::Clock::now(), origin = clock_->now()] {
            return start + std::chrono::duration_cast<sim::SimKeyboard::Clock::duration>(clock_->now() - origin);
        });
        keyboard_->set_option("own-lighting-ms", 600'000);
        backend_->add(std::move(*interface));
        environment_.backend = backend_;
        environment_.events = sink_;
        environment_.clock = clock_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw4")).value();
    }
    ~S75Session() { (void)close_session_blocking(state_, session_); }
    // The next connection to the same keyboard.
    void reopen() {
        (void)close_session_blocking(state_, session_);
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw4")).value();
    }
    S75Session(const S75Session&) = delete;
    S75Session& operator=(const S75Session&) = delete;

    // A host that keeps the keyboard's longest wait (5 ms) before every transfer.
    HidStatus send(const Bytes& body) {
        clock_->advance(5ms);
        return send_now(body);
    }
    HidStatus send(std::uint8_t code) { return send(command_packet(code)); }
    HidStatus send_now(const Bytes& body) { return queue_write(state_, session_, 0, true, body); }
    // The acknowledgement read: command and status, or the code of a failed read.
    std::string read() {
        clock_->advance(5ms);
        const auto reply = queue_read_feature(state_, session_, 0);
        if (!reply) return std::string(to_string(reply.error()));
        if (reply->size() != 65 || (*reply)[0] != 0x00 || (*reply)[1] != 0x04) return "malformed";
        return hex((*reply)[2]) + "/" + hex((*reply)[4]);
    }
    static std::string hex(std::uint8_t byte) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    }

    void handshake() {
        ASSERT_TRUE(send(kProbe));
        ASSERT_EQ(read(), "F5/01");
        for (int i = 0; i < 9; ++i) ASSERT_NE(read().find('/'), std::string::npos) << "LED read " << i;
        ASSERT_TRUE(send(kEnd));
        ASSERT_EQ(read(), "02/01");
    }
    void packets(const Bytes& frame) {
        const Bytes block = rgb_block(model_, frame);
        for (std::size_t p = 0; p < 8; ++p) ASSERT_TRUE(send(packet(block, p))) << "packet " << p;
    }
    // LIVE, eight packets, END, all acknowledged ready.
    void frame(const Bytes& frame) {
        ASSERT_TRUE(send(kLive));
        ASSERT_EQ(read(), "20/01");
        packets(frame);
        ASSERT_TRUE(send(kEnd));
        ASSERT_EQ(read(), "02/01");
    }
    bool ended() { return sink_journal_->wait_for(last_event()); }
    std::string last_event() const {
        return "event {\"session\":" + std::to_string(session_) +
               ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}";
    }
    std::size_t feature_sets() const {
        std::size_t count = 0;
        for (const auto& entry : keyboard_->wire_log()) count += entry.kind == sim::WireKind::FeatureSet;
        return count;
    }

    S75Keyboard& keyboard() { return *keyboard_; }
    HidState& state() { return state_; }
    std::uint64_t id() const { return session_; }
    S75Keyboard::Model model() const { return model_; }

private:
    S75Keyboard::Model model_;
    std::shared_ptr<S75Keyboard> keyboard_;
    std::shared_ptr<sim::SimBackend> backend_ = std::make_shared<sim::SimBackend>();
    std::shared_ptr<testing::Journal> sink_journal_ = std::make_shared<testing::Journal>();
    std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>(sink_journal_);
    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

TEST(S75Session, HandshakeAndFramesShowOnTheKeyboard) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        S75Session s(model);
        const Bytes own = s.keyboard().leds();
        // Before the handshake the core lets no LIVE through.
        EXPECT_EQ(s.send(kLive).error(), HidError::CommandNotAllowed);
        s.handshake();
        EXPECT_EQ(s.keyboard().leds(), own);
        EXPECT_FALSE(s.keyboard().software_lighting());

        s.frame(colours(0x11));
        EXPECT_TRUE(s.keyboard().software_lighting());
        EXPECT_EQ(s.keyboard().leds(), colours(0x11));
        s.frame(colours(0x22));
        EXPECT_EQ(s.keyboard().leds(), colours(0x22));
        EXPECT_TRUE(queue_stop_stream(s.state(), s.id()));
        EXPECT_EQ(s.keyboard().refused_packets(), 0u);
    }
}

// A packet with the other model's key order is refused by the core before the
// keyboard sees it; the frame goes on with the right one.
TEST(S75Session, PacketWithForeignKeyOrderIsRefused) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        S75Session s(model);
        s.handshake();
        ASSERT_TRUE(s.send(kLive));
        ASSERT_EQ(s.read(), "20/01");
        const auto other =
            model.model == S75Keyboard::Model::Nova75 ? S75Keyboard::Model::S75Pro : S75Keyboard::Model::Nova75;
        const std::size_t sets = s.feature_sets();
        EXPECT_EQ(s.send(packet(rgb_block(other, colours(1)), 0)).error(), HidError::CommandNotAllowed);
        EXPECT_EQ(s.feature_sets(), sets);
        s.packets(colours(3));
        ASSERT_TRUE(s.send(kEnd));
        EXPECT_EQ(s.read(), "02/01");
        EXPECT_EQ(s.keyboard().leds(), colours(3));
        EXPECT_EQ(s.keyboard().refused_packets(), 0u);
    }
}

TEST(S75Session, NovaBlockArrivesAsEightReportsAndShows) {
    S75Session s(kModels[1]);
    s.handshake();
    ASSERT_TRUE(s.send(kLive));
    ASSERT_EQ(s.read(), "20/01");
    s.keyboard().clear_wire_log();
    const Bytes block = rgb_block(S75Keyboard::Model::Nova75, colours(0x5A));
    const auto spent = queue_nova_frame(s.state(), s.id(), block);
    ASSERT_TRUE(spent) << to_string(spent.error());
    EXPECT_EQ(*spent, 14u);  // seven 2 ms gaps on the virtual clock
    const auto log = s.keyboard().wire_log();
    ASSERT_EQ(log.size(), 8u);
    for (std::size_t p = 0; p < 8; ++p) {
        Bytes expected{0x00};
        const Bytes body = packet(block, p);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(log[p].kind, sim::WireKind::FeatureSet) << p;
        EXPECT_EQ(log[p].bytes, expected) << p;
    }
    ASSERT_TRUE(s.send(kEnd));
    EXPECT_EQ(s.read(), "02/01");
    EXPECT_EQ(s.keyboard().leds(), colours(0x5A));
    // The block is the Nova75's alone.
    S75Session pro(kModels[0]);
    pro.handshake();
    ASSERT_TRUE(pro.send(kLive));
    ASSERT_EQ(pro.read(), "20/01");
    EXPECT_EQ(queue_nova_frame(pro.state(), pro.id(), rgb_block(S75Keyboard::Model::S75Pro, colours(1))).error(),
              HidError::CommandNotAllowed);
    EXPECT_EQ(s.keyboard().refused_packets() + pro.keyboard().refused_packets(), 0u);
}

// LIVE answered busy, empty or 20/00: the core keeps waiting for LIVE, lets LIVE be
// sent again and its acknowledgement be read again, and takes packets only after 20/01.
TEST(S75Session, LiveRetriesUntilReady) {
    struct Case {
        const char* option;
        std::vector<std::string> answers;  // LIVE acknowledgements before 20/01
        bool resend;                       // LIVE goes out again after each
    };
    const Case cases[] = {
        {"live-busy", {"20/FF", "20/FF"}, true},
        {"empty-ack", {"00/00", "00/00"}, false},
        {"live-zero", {"20/00", "20/00"}, false},
    };
    for (const auto& model : kModels) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(model.name) + " " + c.option);
            S75Session s(model);
            s.handshake();
            ASSERT_TRUE(s.keyboard().set_option(c.option, static_cast<int>(c.answers.size())));
            ASSERT_TRUE(s.send(kLive));
            for (const auto& answer : c.answers) {
                EXPECT_EQ(s.read(), answer);
                EXPECT_EQ(s.send(packet(rgb_block(model.model, colours(1)), 0)).error(), HidError::CommandNotAllowed);
                if (c.resend) {
                    ASSERT_TRUE(s.send(kLive));
                }
            }
            EXPECT_EQ(s.read(), "20/01");
            s.packets(colours(7));
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/01");
            EXPECT_EQ(s.keyboard().leds(), colours(7));
            EXPECT_EQ(s.keyboard().refused_packets(), 0u);
        }
    }
}

// The host gives a frame up after three busy LIVEs: the keyboard took nothing, so a
// stop then is an ordinary stop (nothing on the wire), and the next frame starts anew.
TEST(S75Session, StopAfterAFrameGivenUpForBusyLive) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        S75Session s(model);
        s.handshake();
        s.frame(colours(5));
        ASSERT_TRUE(s.keyboard().set_option("live-busy", 3));
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(s.send(kLive));
            ASSERT_EQ(s.read(), "20/FF");
        }
        const std::size_t wire = s.keyboard().wire_log().size();
        const auto stop = queue_stop_stream(s.state(), s.id());
        EXPECT_TRUE(stop) << to_string(stop.error());
        EXPECT_EQ(s.keyboard().wire_log().size(), wire);
        s.frame(colours(6));
        EXPECT_EQ(s.keyboard().leds(), colours(6));
        EXPECT_TRUE(queue_stop_stream(s.state(), s.id()));
        EXPECT_EQ(s.keyboard().refused_packets(), 0u);
    }
}

// An END acknowledgement that is neither ready nor busy still ends the frame in the
// core: a stop is taken at once and the next frame starts with LIVE.
TEST(S75Session, EmptyEndAcknowledgementEndsTheFrame) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        S75Session s(model);
        s.handshake();
        ASSERT_TRUE(s.send(kLive));
        ASSERT_EQ(s.read(), "20/01");
        s.packets(colours(8));
        ASSERT_TRUE(s.keyboard().set_option("empty-ack", 1));
        ASSERT_TRUE(s.send(kEnd));
        EXPECT_EQ(s.read(), "00/00");
        EXPECT_EQ(s.keyboard().leds(), colours(8));
        EXPECT_TRUE(queue_stop_stream(s.state(), s.id()));
        s.frame(colours(9));
        EXPECT_EQ(s.keyboard().leds(), colours(9));
        EXPECT_EQ(s.keyboard().refused_packets(), 0u);
    }
}

// END answered busy: END again shows the frame; the Nova75 may instead redo the
// frame once from LIVE, the S75 Pro may not.
TEST(S75Session, EndBusyRetriesAndTheNovaRedo) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        const bool nova = model.model == S75Keyboard::Model::Nova75;
        S75Session s(model);
        s.handshake();
        ASSERT_TRUE(s.keyboard().set_option("end-busy", 2));
        ASSERT_TRUE(s.send(kLive));
        ASSERT_EQ(s.read(), "20/01");
        s.packets(colours(9));
        ASSERT_TRUE(s.send(kEnd));
        EXPECT_EQ(s.read(), "02/FF");
        EXPECT_EQ(queue_stop_stream(s.state(), s.id()).error(), HidError::CommandNotAllowed);
        ASSERT_TRUE(s.send(kEnd));
        EXPECT_EQ(s.read(), "02/FF");
        EXPECT_NE(s.keyboard().leds(), colours(9));

        if (!nova) {
            EXPECT_EQ(s.send(kLive).error(), HidError::CommandNotAllowed);
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/01");
            EXPECT_EQ(s.keyboard().leds(), colours(9));
        } else {
            ASSERT_TRUE(s.send(kLive));  // the one redo
            ASSERT_EQ(s.read(), "20/01");
            s.packets(colours(10));
            ASSERT_TRUE(s.keyboard().set_option("end-busy", 1));
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/FF");
            EXPECT_EQ(s.send(kLive).error(), HidError::CommandNotAllowed);  // used up
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/01");
            EXPECT_EQ(s.keyboard().leds(), colours(10));
            // A clean END gives the redo back.
            ASSERT_TRUE(s.keyboard().set_option("end-busy", 1));
            ASSERT_TRUE(s.send(kLive));
            ASSERT_EQ(s.read(), "20/01");
            s.packets(colours(11));
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/FF");
            ASSERT_TRUE(s.send(kLive));
            ASSERT_EQ(s.read(), "20/01");
            s.packets(colours(12));
            ASSERT_TRUE(s.send(kEnd));
            EXPECT_EQ(s.read(), "02/01");
            EXPECT_EQ(s.keyboard().leds(), colours(12));
        }
        EXPECT_TRUE(queue_stop_stream(s.state(), s.id()));
        EXPECT_EQ(s.keyboard().refused_packets(), 0u);
    }
}

// A session that ends after the eighth packet but before END sends END itself, and
// the keyboard shows that frame.
// A session that ends inside a frame (a reload, a quit, a crashed page) after LIVE
// and k RGB packets finishes the frame, its remaining keys dark, and sends END: the
// keyboard, which takes every report as the frame's next packet until then, is back
// at rest, and the next session's handshake and frames work. The keyboard here is
// one that never takes a probe mid-frame.
TEST(S75Session, EndingInsideAFrameFinishesItSoTheNextHandshakeWorks) {
    for (const auto& model : kModels) {
        for (std::size_t k = 0; k <= 8; ++k) {
            SCOPED_TRACE(std::string(model.name) + " after " + std::to_string(k) + " RGB packets");
            S75Session s(model);
            ASSERT_TRUE(s.keyboard().set_option("restart-mid-frame", 0));
            s.handshake();
            s.frame(colours(0x10));
            ASSERT_TRUE(s.send(kLive));
            ASSERT_EQ(s.read(), "20/01");
            const Bytes block = rgb_block(model.model, colours(0x33));
            for (std::size_t p = 0; p < k; ++p) ASSERT_TRUE(s.send(packet(block, p))) << p;
            const std::size_t before = s.keyboard().wire_log().size();
            ASSERT_TRUE(close_session_blocking(s.state(), s.id()));

            // On the wire: packets k..7 with their key ids and no colour, then END.
            const auto log = s.keyboard().wire_log();
            ASSERT_EQ(log.size(), before + (8 - k) + 1);
            for (std::size_t p = k; p < 8; ++p) {
                Bytes dark = packet(rgb_block(model.model, Bytes(240, 0)), p);
                dark.insert(dark.begin(), 0x00);
                EXPECT_EQ(log[before + p - k].bytes, dark) << p;
            }
            Bytes end = command_packet(kEnd);
            end.insert(end.begin(), 0x00);
            EXPECT_EQ(log.back().bytes, end);
            // The keyboard shows the frame as far as it came.
            Bytes shown(240, 0);
            std::copy_n(colours(0x33).begin(), std::min<std::size_t>(k * 16, 80) * 3, shown.begin());
            EXPECT_EQ(s.keyboard().leds(), shown);

            s.reopen();
            s.handshake();
            s.frame(colours(0x44));
            EXPECT_EQ(s.keyboard().leds(), colours(0x44));
            EXPECT_EQ(s.keyboard().refused_packets(), 0u) << s.keyboard().last_refusal();
        }
    }
}

TEST(S75Session, UnplugEndsTheSession) {
    for (const auto& model : kModels) {
        SCOPED_TRACE(model.name);
        S75Session s(model);
        s.handshake();
        s.frame(colours(4));
        s.keyboard().faults().unplugged = true;
        EXPECT_EQ(s.send(kLive).error(), HidError::Io);
        EXPECT_TRUE(s.ended());
        EXPECT_FALSE(s.keyboard().software_lighting());
    }
}

}  // namespace
}  // namespace corvessa
