// Sessions against the simulated keyboards and scripted feature-report devices:
// what actually reaches the keyboard, and the Nova75 block's time limit.

#include <gtest/gtest.h>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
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
    // One whole red frame: eight packets of up to 54 colour bytes.
    Bytes frame(396, 0);
    for (std::size_t slot = 0; slot < 132; ++slot) frame[slot * 3] = 0xFF;
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t n = i == 7 ? 18 : 54;
        Bytes packet = body_of(63, {0x0F, 0x00, 0x00, i, n});
        std::copy_n(frame.begin() + i * 54, n, packet.begin() + 5);
        ASSERT_TRUE(queue_write(state, *session, 1, false, packet)) << int(i);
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

}  // namespace
}  // namespace corvessa
