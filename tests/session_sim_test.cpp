// Sessions against the simulated keyboards and scripted feature-report devices:
// what actually reaches the keyboard, and the Nova75 block's time limit.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "sim/hero68he_keyboard.h"
#include "sim/sim_keyboards.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::DeviceScript;
using testing::ManualClock;
using testing::RecordingSink;
using testing::ScriptedBackend;

Bytes body_of(std::size_t length, std::initializer_list<std::uint8_t> head) {
    Bytes body(length, 0);
    std::copy(head.begin(), head.end(), body.begin());
    return body;
}

// A HERO68 HE packet: command, sub-command, 00, count, index, payload length, payload, sealed.
Bytes hero68_packet(std::uint8_t command, std::uint8_t sub_command, const Bytes& payload, std::uint8_t count = 1,
                    std::uint8_t index = 0) {
    Bytes body = body_of(63, {command, sub_command, 0x00, count, index, static_cast<std::uint8_t>(payload.size())});
    std::copy(payload.begin(), payload.end(), body.begin() + 6);
    sim::hero68_seal(body);
    return body;
}

std::string last_event(std::uint64_t session) {
    return "event {\"session\":" + std::to_string(session) +
           ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}";
}

// A failed open closes whatever it opened, leaves the slot empty and takes no id:
// the next good open answers the id after the last one.
TEST(SessionOpen, FailuresCloseTheDeviceAndTakeNoId) {
    const auto k1_f75 = [](std::shared_ptr<sim::SimKeyboard> keyboard) {
        sim::SimInterface interface;
        interface.info = {"/dev/hidraw1", 0x258A, 0x010C, 0xFF00, 0x0001, std::string("USB Keyboard")};
        interface.descriptor = sim::build_descriptor(0xFF00, 0x0001, {{ReportKind::Feature, 6, 519}});
        interface.keyboard = std::move(keyboard);
        return interface;
    };
    const auto win60he = [](auto change) {
        auto interface = *sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw1");
        change(interface);
        return interface;
    };
    auto unanswering = std::make_shared<sim::SimKeyboard>("k1", 0);  // reads back only zeros
    auto failing = std::make_shared<sim::SimKeyboard>("k1", 0);
    failing->faults().write_error = true;
    struct Case {
        const char* what;
        sim::SimInterface interface;
        HidError error;
        int feature_requests;  // identity requests that reached the keyboard
    };
    const Case cases[] = {
        {"the open", win60he([](sim::SimInterface& i) { i.fail_open = true; }), HidError::Io, 0},
        {"the descriptor read", win60he([](sim::SimInterface& i) { i.fail_descriptor = true; }), HidError::Io, 0},
        {"the descriptor check",
         win60he([](sim::SimInterface& i) {
             i.descriptor = sim::build_descriptor(0xFF1B, 0x0091, {{ReportKind::Output, 1, 63}});
         }),
         HidError::DescriptorUnsupported, 0},
        {"the identity probe, no identity", k1_f75(unanswering), HidError::ProtocolUnsupported, 3},
        {"the identity probe, send error", k1_f75(failing), HidError::Io, 0},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<sim::SimBackend>();
        backend->add(*sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0"));
        backend->add(c.interface);
        SessionEnvironment environment;
        environment.backend = backend;
        environment.events = std::make_shared<RecordingSink>(std::make_shared<testing::Journal>());
        environment.clock = std::make_shared<ManualClock>();
        HidState state;
        const auto good = device_id_for_path("/dev/hidraw0");

        const auto before = open_session(state, environment, good);
        ASSERT_TRUE(before) << c.what;
        ASSERT_TRUE(close_session_blocking(state, *before)) << c.what;
        const int opens = backend->open_count();
        state.closing->store(true);

        const auto failed = open_session(state, environment, device_id_for_path("/dev/hidraw1"));
        ASSERT_FALSE(failed) << c.what;
        EXPECT_EQ(failed.error(), c.error) << c.what;
        EXPECT_EQ(backend->open_count(), opens + 1) << c.what;
        EXPECT_EQ(backend->open_devices(), 0) << c.what << ": the device was closed again";
        EXPECT_TRUE(state.closing->load()) << c.what;
        if (c.interface.keyboard) {
            int requests = 0;
            for (const auto& entry : c.interface.keyboard->wire_log()) requests += entry.kind == sim::WireKind::FeatureSet;
            EXPECT_EQ(requests, c.feature_requests) << c.what;
        }

        const auto after = open_session(state, environment, good);
        ASSERT_TRUE(after) << c.what << ": the slot was left empty";
        EXPECT_EQ(*after, *before + 1) << c.what;
        ASSERT_TRUE(close_session_blocking(state, *after));
    }
}

TEST(SessionOnSimulatedKeyboard, Win60HeGetsItsOwnLightingBackWhenTheSessionEnds) {
    auto backend = std::make_shared<sim::SimBackend>();
    auto interface = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0");
    ASSERT_TRUE(interface);
    backend->add(*interface);
    auto keyboard = interface->keyboard;
    const auto own_colours = keyboard->leds();

    SessionEnvironment environment;
    environment.backend = backend;
    environment.events = std::make_shared<RecordingSink>(std::make_shared<testing::Journal>());
    HidState state;
    const auto session = open_session(state, environment, device_id_for_path("/dev/hidraw0"));
    ASSERT_TRUE(session);
    ASSERT_TRUE(queue_write(state, *session, 1, false, body_of(63, {0x17, 0, 0, 0, 0x02, 0x01, 0x01})));
    std::this_thread::sleep_for(50ms);  // the keyboard sets software lighting up
    // One whole red frame: eight packets of up to 54 colour bytes.
    Bytes frame(396, 0);
    for (std::size_t slot = 0; slot < 132; ++slot) frame[slot * 3] = 0xFF;
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t n = i == 7 ? 18 : 54;
        Bytes packet = body_of(63, {0x0F, 0x00, 0x00, i, n});
        std::copy_n(frame.begin() + i * 54, n, packet.begin() + 5);
        ASSERT_TRUE(queue_write(state, *session, 1, false, packet)) << int(i);
        std::this_thread::sleep_for(2ms);  // the keyboard's gap between frame packets
    }
    EXPECT_TRUE(keyboard->software_lighting());
    EXPECT_EQ(keyboard->leds(), frame);

    ASSERT_TRUE(close_session_blocking(state, *session));
    EXPECT_FALSE(keyboard->software_lighting());
    EXPECT_EQ(keyboard->leds(), own_colours);
    const auto log = keyboard->wire_log();
    ASSERT_FALSE(log.empty());
    Bytes release(64, 0);
    const std::uint8_t head[] = {0x01, 0x17, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::copy(std::begin(head), std::end(head), release.begin());
    EXPECT_EQ(log.back().bytes, release);
    EXPECT_EQ(keyboard->refused_packets(), 0u);
}

// A Nova75 with a scripted feature report 0: the handshake to the RGB stage, then
// blocks whose reports take a set time each on the wire.
class NovaBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_->descriptor = sim::build_descriptor(0xFF13, 0x0001, {{ReportKind::Feature, 0, 64}});
        environment_.backend = std::make_shared<ScriptedBackend>(
            HidInterfaceInfo{"/dev/hidraw2", 0x0C45, 0x800A, 0xFF13, 0x0001, std::string("AULA-NOVA75")}, script_);
        environment_.events = std::make_shared<RecordingSink>(script_->journal);
        environment_.clock = clock_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw2")).value();

        const auto command = [&](std::uint8_t code, std::uint8_t mark) {
            ASSERT_TRUE(queue_write(state_, session_, 0, true, body_of(64, {0x04, code, 0, 0, 0, 0, 0, 0, mark})));
        };
        const auto acknowledge = [&](std::uint8_t code, std::uint8_t status) {
            {
                std::lock_guard lock(script_->mutex);
                script_->feature_answers.push_back(body_of(65, {0x00, 0x04, code, 0x00, status}));
            }
            ASSERT_TRUE(queue_read_feature(state_, session_, 0));
        };
        command(0xF5, 0x09);  // probe
        acknowledge(0xF5, 0x01);
        for (int i = 0; i < 9; ++i) acknowledge(0x00, 0x00);  // LED reads
        command(0x02, 0x00);  // END
        acknowledge(0x02, 0x01);
        command(0x20, 0x08);  // LIVE
        acknowledge(0x20, 0x01);
    }
    void TearDown() override { (void)close_session_blocking(state_, session_); }

    static Bytes block() {
        static constexpr std::uint8_t kOrder[80] = {
            1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25,
            26, 27, 28, 29, 30, 31, 103, 119, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
            49, 67, 118, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 85, 121, 73, 74, 75,
            76, 77, 78, 79, 80, 81, 82, 83, 84, 101, 120, 91, 92, 93, 94, 96, 98, 99, 100, 102};
        Bytes data(512, 0);
        for (std::size_t g = 0; g < 80; ++g) {
            data[g * 4] = kOrder[g];
            data[g * 4 + 1] = 0x20;
        }
        return data;
    }

    void each_report_takes(std::chrono::milliseconds wire_time) {
        script_->on_feature_sent = [clock = clock_, wire_time](const Bytes&) { clock->advance(wire_time); };
    }

    std::shared_ptr<DeviceScript> script_ = std::make_shared<DeviceScript>();
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

TEST_F(NovaBlockTest, EightReportsWithinTheLimit) {
    each_report_takes(10ms);  // 8 x 10 ms on the wire + 7 x 2 ms between = 94 ms
    const auto before = script_->features_sent.size();
    const auto spent = queue_nova_frame(state_, session_, block());
    ASSERT_TRUE(spent) << to_string(spent.error());
    EXPECT_EQ(*spent, 94u);
    std::lock_guard lock(script_->mutex);
    ASSERT_EQ(script_->features_sent.size(), before + 8);
    const Bytes data = block();
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes expected{0x00};  // report id 0, then the block's next 64 bytes
        expected.insert(expected.end(), data.begin() + 64 * i, data.begin() + 64 * (i + 1));
        EXPECT_EQ(script_->features_sent[before + i], expected) << i;
    }
}

TEST_F(NovaBlockTest, EighthReportPastTheLimitEndsTheSession) {
    each_report_takes(11ms);  // the eighth goes out at 102 ms
    const auto spent = queue_nova_frame(state_, session_, block());
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error(), HidError::FrameDeadline);
    ASSERT_TRUE(script_->journal->wait_for("closed"));
    // An ordinary end: stage 7 was reached, so END goes out as the release.
    const auto journal = script_->journal->snapshot();
    EXPECT_EQ(journal[journal.size() - 2],
              "event {\"session\":" + std::to_string(session_) +
                  ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}");
    std::lock_guard lock(script_->mutex);
    EXPECT_EQ(script_->features_sent.back(), body_of(65, {0x00, 0x04, 0x02}));
}

TEST_F(NovaBlockTest, RefusedBlockSendsNothing) {
    Bytes bad = block();
    bad[80 * 4 + 1] = 1;  // a colour in group 80
    const auto before = script_->features_sent.size();
    EXPECT_EQ(queue_nova_frame(state_, session_, bad).error(), HidError::CommandNotAllowed);
    EXPECT_EQ(script_->features_sent.size(), before);
    EXPECT_TRUE(queue_nova_frame(state_, session_, block()));  // the session goes on
}

TEST_F(NovaBlockTest, StopIsRefusedWhileAFrameIsOpen) {
    EXPECT_EQ(queue_stop_stream(state_, session_).error(), HidError::CommandNotAllowed);  // stage 6
    EXPECT_TRUE(queue_nova_frame(state_, session_, block()));  // the session goes on, still streaming
}

// Nova75 blocks that stop part way: what was sent stays sent and counted, the
// session ends with an ordinary last event, and END goes out only when the eighth
// report was counted (stage 7).
TEST_F(NovaBlockTest, BlockThatStopsPartWayEndsTheSession) {
    struct Case {
        const char* what;
        std::size_t stop_after;  // reports of the block sent before the stop
        bool closing;            // the program begins to close; else the next send fails
        HidError error;
        std::size_t on_wire;     // reports of the block that reached the keyboard
        std::size_t counted;     // reports of the block the rules let through
    };
    // The session's end finishes the frame: the packets after those counted, their
    // keys dark, then END, so that the keyboard hears the next probe.
    const Case cases[] = {
        {"closing after three reports", 3, true, HidError::PlaybackInterrupted, 3, 3},
        {"closing after seven reports", 7, true, HidError::PlaybackInterrupted, 7, 7},
        {"fifth send fails", 4, false, HidError::Io, 4, 5},
        {"eighth send fails", 7, false, HidError::Io, 7, 8},
    };
    for (const auto& c : cases) {
        if (&c != &cases[0]) {
            script_ = std::make_shared<DeviceScript>();
            SetUp();
        }
        const auto before = script_->features_sent.size();
        auto sent = std::make_shared<std::size_t>(0);
        script_->on_feature_sent = [&, sent](const Bytes&) {
            if (++*sent != c.stop_after) return;
            if (c.closing) {
                state_.closing->store(true);
            } else {
                script_->failing_features = 1;
            }
        };
        const auto spent = queue_nova_frame(state_, session_, block());
        ASSERT_FALSE(spent) << c.what;
        EXPECT_EQ(spent.error(), c.error) << c.what;
        ASSERT_TRUE(script_->journal->wait_for("closed")) << c.what;
        const auto journal = script_->journal->snapshot();
        EXPECT_EQ(journal[journal.size() - 2], last_event(session_)) << c.what;
        std::lock_guard lock(script_->mutex);
        const Bytes data = block();
        ASSERT_EQ(script_->features_sent.size(), before + c.on_wire + (8 - c.counted) + 1) << c.what;
        for (std::size_t i = 0; i < c.on_wire; ++i) {
            EXPECT_EQ(Bytes(script_->features_sent[before + i].begin() + 1, script_->features_sent[before + i].end()),
                      Bytes(data.begin() + 64 * i, data.begin() + 64 * (i + 1)))
                << c.what << " " << i;
        }
        for (std::size_t p = c.counted; p < 8; ++p) {
            Bytes dark{0x00};
            dark.insert(dark.end(), data.begin() + 64 * p, data.begin() + 64 * (p + 1));
            for (std::size_t group = 0; group < 16; ++group) std::fill_n(dark.begin() + 2 + 4 * group, 3, 0);
            EXPECT_EQ(script_->features_sent[before + c.on_wire + p - c.counted], dark) << c.what << " " << p;
        }
        EXPECT_EQ(script_->features_sent.back(), body_of(65, {0x00, 0x04, 0x02})) << c.what;
        script_->on_feature_sent = nullptr;
        (void)close_session_blocking(state_, session_);
        state_.closing->store(false);
    }
}

// Feature reads of a Nova75 (declared 64 bytes, so a buffer of 65): one to 65 bytes
// come back as read; nothing, too much or an error ends the session.
TEST(SessionFeatureReads, DeviceAnswersOutsideTheBufferEndTheSession) {
    struct Case {
        const char* what;
        std::optional<Bytes> answer;  // none: the read fails
        std::optional<HidError> error;
    };
    const Case cases[] = {
        {"one byte", Bytes{0x00}, std::nullopt},
        {"the whole buffer", body_of(65, {0x00, 0x04, 0xF5}), std::nullopt},
        {"the body without its id", body_of(64, {0x04, 0xF5}), std::nullopt},
        {"zero bytes", Bytes{}, HidError::Io},
        {"one byte more than the buffer", Bytes(66, 0x01), HidError::Io},
        {"read error", std::nullopt, HidError::Io},
    };
    for (const auto& c : cases) {
        auto script = std::make_shared<DeviceScript>();
        script->descriptor = sim::build_descriptor(0xFF13, 0x0001, {{ReportKind::Feature, 0, 64}});
        if (c.answer) {
            if (!c.answer->empty()) script->feature_answers.push_back(*c.answer);
        } else {
            script->fail_feature_reads = true;
        }
        SessionEnvironment environment;
        environment.backend = std::make_shared<ScriptedBackend>(
            HidInterfaceInfo{"/dev/hidraw2", 0x0C45, 0x800A, 0xFF13, 0x0001, std::string("AULA-NOVA75")}, script);
        environment.events = std::make_shared<RecordingSink>(script->journal);
        environment.clock = std::make_shared<ManualClock>();
        HidState state;
        const auto session = open_session(state, environment, device_id_for_path("/dev/hidraw2")).value();

        const auto read = queue_read_feature(state, session, 0);
        if (c.error) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error(), *c.error) << c.what;
            ASSERT_TRUE(script->journal->wait_for("closed")) << c.what;
            EXPECT_EQ(script->journal->snapshot(), (std::vector<std::string>{last_event(session), "closed"})) << c.what;
            EXPECT_EQ(queue_read_feature(state, session, 0).error(), HidError::QueueUnavailable) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what;
            EXPECT_EQ(*read, *c.answer) << c.what;
            EXPECT_TRUE(queue_stop_stream(state, session)) << c.what << ": the session goes on";
        }
        ASSERT_TRUE(close_session_blocking(state, session));
    }
}

// An F75 in software lighting whose mode report B "off" (which clears software
// lighting by rule) fails on the wire: HID_IO, and the end sequence still sends the
// family's release, mode report B off on report 60.
TEST(SessionFeatureWrites, FailedWriteStillSendsTheRelease) {
    auto script = std::make_shared<DeviceScript>();
    script->descriptor = sim::build_descriptor(
        0xFF00, 0x0001,
        {{ReportKind::Feature, 6, 519}, {ReportKind::Feature, 57, 519}, {ReportKind::Feature, 60, 519}});
    Bytes identity = body_of(520, {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCD});
    Bytes configuration = body_of(520, {0x06, 0x84, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00});
    configuration[134] = 0x5A;
    configuration[135] = 0xA5;
    script->feature_answers = {identity, configuration};
    SessionEnvironment environment;
    environment.backend = std::make_shared<ScriptedBackend>(
        HidInterfaceInfo{"/dev/hidraw3", 0x258A, 0x010C, 0xFF00, 0x0001, std::string("AULA F75")}, script);
    environment.events = std::make_shared<RecordingSink>(script->journal);
    environment.clock = std::make_shared<ManualClock>();
    HidState state;
    const auto session = open_session(state, environment, device_id_for_path("/dev/hidraw3")).value();

    ASSERT_TRUE(queue_read_feature(state, session, 6));  // the configuration answer
    ASSERT_TRUE(queue_write(state, session, 57, true, body_of(519, {0x20, 0x06, 0x01, 0x01})));  // mode A: on
    script->failing_features = 1;
    const auto off = queue_write(state, session, 60, true, body_of(519, {0x20, 0x00}));
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), HidError::Io);
    ASSERT_TRUE(script->journal->wait_for("closed"));
    const auto journal = script->journal->snapshot();
    EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
              (std::vector<std::string>{"feature 60", last_event(session), "closed"}));
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->features_sent.back(), body_of(520, {0x3C, 0x20}));
}

// A session on one simulated keyboard of profiles 5, 6 and 7, whose answers come
// back as input reports: the rules must observe them inside the running session
// before the keyboard's software lighting can be opened.
class ObservedSession : public ::testing::Test {
protected:
    void open(std::string_view name) {
        auto interface = sim::make_sim_interface(name, std::nullopt, "/dev/hidraw4");
        ASSERT_TRUE(interface);
        keyboard_ = interface->keyboard;
        backend_->add(*interface);
        environment_.backend = backend_;
        environment_.events = sink_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw4")).value();
    }
    void TearDown() override { (void)close_session_blocking(state_, session_); }

    HidStatus write(std::uint8_t report_id, const Bytes& body) {
        return queue_write(state_, session_, report_id, false, body);
    }
    // Writes a request and returns the body of the "hid-input" event its answer made.
    Bytes request(std::uint8_t report_id, const Bytes& body) {
        const auto seen = sink_->events().size();
        EXPECT_TRUE(write(report_id, body));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (sink_->events().size() == seen && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto events = sink_->events();
        EXPECT_GT(events.size(), seen) << "no answer";
        if (events.size() == seen) return {};
        const auto event = nlohmann::json::parse(events[seen].substr(std::string_view("hid-input ").size()));
        EXPECT_FALSE(event["disconnected"].get<bool>());
        return event["data"].get<Bytes>();
    }

    std::shared_ptr<sim::SimBackend> backend_ = std::make_shared<sim::SimBackend>();
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(std::make_shared<testing::Journal>());
    std::shared_ptr<sim::SimKeyboard> keyboard_;
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

TEST_F(ObservedSession, Mad60HeProtocolAndInformationAnswers) {
    open("mad60he");
    const Bytes information_read = body_of(32, {0x08, 0x41});
    // Before any answer: not verified, nothing saved.
    Bytes early_live = body_of(32, {0x07, 0x41});
    EXPECT_EQ(write(0, early_live).error(), HidError::CommandNotAllowed);

    // The keyboard takes a packet no sooner than 2 ms after the one before.
    const auto gap = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    EXPECT_EQ(request(0, body_of(32, {0x01})).at(2), 0x09);  // protocol answer 01 00 09: verified
    gap();
    Bytes live = request(0, information_read);  // saved while verified
    ASSERT_EQ(live.size(), 32u);
    live[0] = 0x07;
    live[2] = 0x01;
    live[8] = 0xC8;
    gap();
    ASSERT_TRUE(write(0, live));
    EXPECT_TRUE(keyboard_->software_lighting());
    // Software lighting is on for the rules too: block colour writes pass.
    gap();
    EXPECT_TRUE(write(0, body_of(32, {0x07, 0x42, 0x00, 0x00, 0x07, 0xFF})));
    EXPECT_EQ(keyboard_->refused_packets(), 0u) << keyboard_->last_refusal();
}

TEST_F(ObservedSession, Hero68HeIdentityLightingAndColourAnswers) {
    open("hero68he");
    const auto packet = [](std::uint8_t command, std::uint8_t sub_command, const Bytes& payload) {
        return hero68_packet(command, sub_command, payload);
    };
    const Bytes lighting_on = packet(0x01, 0x80, {0x10});

    EXPECT_EQ(request(9, packet(0x82, 0x01, Bytes(6, 0x00))).at(6), 0x11);  // identity: verified
    EXPECT_EQ(request(9, packet(0x84, 0x01, {})).at(5), 7);                 // lighting bytes saved
    const auto& keys = sim::Hero68HeKeyboard::kKeyIds;
    for (std::size_t first = 0; first < keys.size(); first += 11) {
        // Not yet all 68 colours saved: software lighting stays closed.
        EXPECT_EQ(write(9, lighting_on).error(), HidError::CommandNotAllowed);
        Bytes pairs;
        for (std::size_t k = first; k < std::min(first + 11, keys.size()); ++k) pairs.insert(pairs.end(), {0x00, keys[k]});
        EXPECT_EQ(request(9, packet(0x86, 0x00, pairs)).at(5), pairs.size() / 2 * 5);
    }
    ASSERT_TRUE(write(9, lighting_on));
    EXPECT_TRUE(keyboard_->software_lighting());
}

TEST_F(ObservedSession, Win60SeIdentityAndLightingAnswers) {
    open("win60se");
    constexpr std::uint8_t kSessionByte = 0x5A;
    const auto frame_packet = [](std::uint8_t p) {
        return body_of(64, {kSessionByte, 0x06, 0x06, 0x00, 0x01, 0x04, p});
    };
    EXPECT_EQ(write(0, frame_packet(1)).error(), HidError::CommandNotAllowed);
    EXPECT_EQ(request(0, body_of(64, {kSessionByte, 0x01, 0x01})).at(0), kSessionByte);  // identity: session byte
    EXPECT_EQ(write(0, frame_packet(1)).error(), HidError::CommandNotAllowed);  // lighting not yet read
    EXPECT_EQ(request(0, body_of(64, {kSessionByte, 0x06, 0x02})).at(5), 0x01);    // lighting on
    for (std::uint8_t p = 1; p <= 4; ++p) ASSERT_TRUE(write(0, frame_packet(p))) << int(p);
    EXPECT_TRUE(keyboard_->software_lighting());
}

// A session on a MAD60 HE or a HERO68 HE that the page took into software lighting, the way
// its adapter does: everything it needs to give the keyboard its lighting back was read
// first, and `stop_` holds what the adapter's stop sends to do so. Whichever way the session
// ends while streaming, the keyboard gets exactly that from the session's end; after the
// page's own restore, the end sends nothing.
class StreamingSession : public ObservedSession {
protected:
    virtual void start_streaming() = 0;

    // The keyboard wants a moment after each packet before the next.
    HidStatus paced_write(const Bytes& body) {
        std::this_thread::sleep_for(3ms);
        return write(report_id_, body);
    }
    Bytes paced_request(const Bytes& body) {
        std::this_thread::sleep_for(3ms);
        return request(report_id_, body);
    }

    void start() {
        own_leds_ = keyboard_->leds();
        start_streaming();
        ASSERT_TRUE(keyboard_->software_lighting());
        ASSERT_NE(keyboard_->leds(), own_leds_);
    }

    void expect_own_lighting() {
        EXPECT_FALSE(keyboard_->software_lighting());
        EXPECT_EQ(keyboard_->leds(), own_leds_);
        EXPECT_EQ(keyboard_->refused_packets(), 0u);
    }

    // What reached the keyboard from `from` on, report id first.
    std::vector<Bytes> sent_since(std::size_t from) {
        std::vector<Bytes> sent;
        const auto log = keyboard_->wire_log();
        for (std::size_t i = from; i < log.size(); ++i) sent.push_back(log[i].bytes);
        return sent;
    }

    void ends_in_software_lighting_with_the_stops_restore(std::int64_t gap_us) {
        start();
        const std::size_t before_end = keyboard_->wire_log().size();
        ASSERT_TRUE(close_session_blocking(state_, session_));
        std::vector<Bytes> expected;
        for (const auto& body : stop_) {
            expected.push_back({report_id_});
            expected.back().insert(expected.back().end(), body.begin(), body.end());
        }
        EXPECT_EQ(sent_since(before_end), expected);
        const auto log = keyboard_->wire_log();
        for (std::size_t i = before_end; i < log.size(); ++i)
            EXPECT_GE(log[i].arrived_us - log[i - 1].arrived_us, gap_us) << "packet " << i - before_end;
        expect_own_lighting();
    }

    void ends_after_the_stops_restore_without_a_packet() {
        start();
        for (const auto& body : stop_) ASSERT_TRUE(paced_write(body));
        expect_own_lighting();
        const std::size_t before_end = keyboard_->wire_log().size();
        ASSERT_TRUE(close_session_blocking(state_, session_));
        EXPECT_EQ(sent_since(before_end), std::vector<Bytes>{});
        expect_own_lighting();
    }

    std::uint8_t report_id_ = 0;
    Bytes own_leds_;
    std::vector<Bytes> stop_;
};

class Mad60HeStreamingSession : public StreamingSession {
protected:
    void SetUp() override { open("mad60he"); }
    // Protocol and information reads, the ten blocks' colours, the live information, a red frame.
    void start_streaming() override {
        ASSERT_EQ(paced_request(body_of(32, {0x01})).at(2), 0x09);
        const Bytes information = paced_request(body_of(32, {0x08, 0x41}));
        ASSERT_EQ(information.size(), 32u);
        for (std::uint8_t block = 0; block < 10; ++block) {
            const std::uint8_t row = block / 2, column = block % 2 ? 0x07 : 0x00;
            Bytes colours = paced_request(body_of(32, {0x08, 0x45, row, column, 0x07}));
            ASSERT_EQ(colours.size(), 32u);
            colours[0] = 0x07;  // the answer, made the colour write of the same block
            colours[1] = 0x42;
            stop_.push_back(colours);
        }
        Bytes restore = information;
        restore[0] = 0x07;
        stop_.push_back(restore);
        Bytes live = restore;
        live[2] = 0x01;
        live[8] = 0xC8;
        ASSERT_TRUE(paced_write(live));
        for (std::uint8_t block = 0; block < 10; ++block) {
            Bytes red = body_of(32, {0x07, 0x42, static_cast<std::uint8_t>(block / 2),
                                     static_cast<std::uint8_t>(block % 2 ? 0x07 : 0x00), 0x07});
            for (std::size_t led = 0; led < 7; ++led) red[5 + 3 * led] = 0xFF;
            ASSERT_TRUE(paced_write(red));
        }
    }
};

TEST_F(Mad60HeStreamingSession, EndInSoftwareLightingWritesTheColoursAndInformationBack) {
    ends_in_software_lighting_with_the_stops_restore(2000);
}

TEST_F(Mad60HeStreamingSession, EndAfterThePagesRestoreSendsNothing) {
    ends_after_the_stops_restore_without_a_packet();
}

class Hero68HeStreamingSession : public StreamingSession {
protected:
    void SetUp() override {
        report_id_ = 9;
        open("hero68he");
    }
    // Identity, lighting and the seven colour reads, the three switches, a red frame.
    void start_streaming() override {
        ASSERT_EQ(paced_request(hero68_packet(0x82, 0x01, Bytes(6, 0x00))).at(6), 0x11);
        const Bytes lighting = paced_request(hero68_packet(0x84, 0x01, {}));
        ASSERT_EQ(lighting.size(), 63u);
        const auto& keys = sim::Hero68HeKeyboard::kKeyIds;
        for (std::uint8_t read = 0; read < 7; ++read) {
            Bytes pairs;
            for (std::size_t k = 11u * read; k < std::min<std::size_t>(11u * read + 11, keys.size()); ++k)
                pairs.insert(pairs.end(), {0x00, keys[k]});
            const Bytes answer = paced_request(hero68_packet(0x86, 0x00, pairs));
            ASSERT_EQ(answer.size(), 63u);
            // Its entries, 00 id R G B, are what the restore of the same keys carries.
            const Bytes entries(answer.begin() + 6, answer.begin() + 6 + answer[5]);
            stop_.push_back(hero68_packet(0x06, 0x00, entries, 7, read));
        }
        stop_.push_back(hero68_packet(0x04, 0x01, Bytes(lighting.begin() + 6, lighting.begin() + 13)));
        stop_.push_back(hero68_packet(0x01, 0x00, {}));
        ASSERT_TRUE(paced_write(hero68_packet(0x01, 0x80, {0x10})));
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(paced_write(hero68_packet(0x04, 0x02, {0x13, 0x00})));
        ASSERT_TRUE(paced_write(hero68_packet(0x04, 0x04, {0x64, 0x04})));
        for (std::uint8_t part = 0; part < 2; ++part) {
            Bytes payload{0xFF, 0x00, 0x00, static_cast<std::uint8_t>(part == 0 ? 52 : 16)};
            payload.insert(payload.end(), keys.begin() + 52 * part, keys.begin() + (part == 0 ? 52 : 68));
            ASSERT_TRUE(paced_write(hero68_packet(0x08, 0x01, payload, 2, part)));
        }
        ASSERT_TRUE(paced_write(hero68_packet(0x01, 0x00, {})));
    }
};

TEST_F(Hero68HeStreamingSession, EndInSoftwareLightingRestoresColoursAndLighting) {
    ends_in_software_lighting_with_the_stops_restore(0);
}

TEST_F(Hero68HeStreamingSession, EndAfterThePagesRestoreSendsNothing) {
    ends_after_the_stops_restore_without_a_packet();
}

}  // namespace
}  // namespace corvessa
