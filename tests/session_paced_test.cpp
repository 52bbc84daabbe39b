// Frames paced by the session thread: a WIN60 HE frame of eight packets, each followed by its
// wait, in one command. What reaches the simulated keyboard, when it arrives, and how the frame
// ends when a report is refused, the program begins to close, or the keyboard goes away.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "hid/session_io_loop.h"
#include "sim/sim_keyboards.h"
#include "sim/slept_clock.h"
#include "support/session_fixture.h"
#include "support/tapped_backend.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Journal;
using testing::RecordingSink;

Bytes body_of(std::size_t length, std::initializer_list<std::uint8_t> head) {
    Bytes body(length, 0);
    std::copy(head.begin(), head.end(), body.begin());
    return body;
}

const Bytes kModeOn = body_of(63, {0x17, 0, 0, 0, 0x02, 0x01, 0x01});

Bytes with_report_id(const Bytes& body) {
    Bytes report(body.size() + 1, 0x01);
    std::copy(body.begin(), body.end(), report.begin() + 1);
    return report;
}

// The mode switch off, as output report 1: what the keyboard gets back at the session's end.
Bytes release_report() { return with_report_id(body_of(63, {0x17, 0, 0, 0, 0x02, 0x00, 0x00})); }

// The eight packets of one frame: 54 colour bytes each, 18 in the last.
std::vector<PacedReport> frame_packets(std::uint8_t red, std::uint32_t wait_ms = 2) {
    std::vector<PacedReport> packets;
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t n = i == 7 ? 18 : 54;
        Bytes packet = body_of(63, {0x0F, 0x00, 0x00, i, n});
        for (std::size_t b = 0; b < n; b += 3) packet[5 + b] = red;
        packets.push_back({std::move(packet), wait_ms});
    }
    return packets;
}

class PacedFrameSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto interface = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0");
        ASSERT_TRUE(interface);
        keyboard_ = interface->keyboard;
        auto backend = std::make_shared<sim::SimBackend>();
        backend->add(*interface);
        environment_.backend = std::make_shared<testing::TappedBackend>(backend, tap_);
        environment_.events = std::make_shared<RecordingSink>(journal_);
        environment_.clock = clock_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw0")).value();
        ASSERT_TRUE(queue_write(state_, session_, 1, false, kModeOn));
        std::this_thread::sleep_for(50ms);  // the keyboard sets software lighting up
        keyboard_->clear_wire_log();
    }
    void TearDown() override { (void)close_session_blocking(state_, session_); }

    std::vector<Bytes> wire() const {
        std::vector<Bytes> bytes;
        for (const auto& entry : keyboard_->wire_log()) bytes.push_back(entry.bytes);
        return bytes;
    }

    std::string last_event() const {
        return "event {\"session\":" + std::to_string(session_) +
               ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":null}";
    }

    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    // The frames' bound on the slept clock: only a test's own jump reaches it, never a loaded
    // machine; the hook after the n-th sleep is the moment between two reports of a frame.
    std::shared_ptr<sim::SleptClock> clock_ = std::make_shared<sim::SleptClock>();
    std::shared_ptr<testing::Tap> tap_ = std::make_shared<testing::Tap>();
    std::shared_ptr<sim::SimKeyboard> keyboard_;
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

TEST_F(PacedFrameSession, EightPacketsArriveWithEachWaitBetweenThem) {
    const auto packets = frame_packets(0xFF);
    ASSERT_TRUE(queue_paced_frame(state_, session_, 1, false, packets));
    const auto answered = std::chrono::steady_clock::now();

    const auto log = keyboard_->wire_log();
    ASSERT_EQ(log.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(log[i].kind, sim::WireKind::Output) << i;
        EXPECT_EQ(log[i].bytes, with_report_id(packets[i].data)) << i;
        if (i > 0) {
            EXPECT_GE(log[i].arrived_us - log[i - 1].arrived_us, 2000) << "gap before packet " << i;
        }
    }
    // The wait after the last packet is the frame's too: the answer comes after it, so that
    // the next command cannot reach the keyboard sooner than the protocol allows.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(answered.time_since_epoch()).count() -
                  log.back().arrived_us,
              2000);
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
    Bytes red(396, 0);
    for (std::size_t slot = 0; slot < 132; ++slot) red[slot * 3] = 0xFF;
    EXPECT_EQ(keyboard_->leds(), red);
    EXPECT_TRUE(keyboard_->software_lighting());
}

// A report of a paced frame meets exactly what it would meet alone: a refusal answers the same
// code, sends nothing more of the frame and leaves the session streaming.
TEST_F(PacedFrameSession, RefusedReportEndsTheFrameAsALoneRefusalWould) {
    struct Case {
        const char* what;
        bool feature;
        std::size_t refused;  // index of the refused report
        Bytes report;
        HidError error;
    };
    const Case cases[] = {
        {"a ninth packet index second", false, 1, body_of(63, {0x0F, 0x00, 0x00, 0x08, 18}), HidError::CommandNotAllowed},
        {"a short report fourth", false, 3, body_of(62, {0x0F, 0x00, 0x00, 0x03, 54}), HidError::InvalidReport},
        {"an unknown command last", false, 7, body_of(63, {0x55}), HidError::CommandNotAllowed},
        {"a feature report the keyboard does not declare", true, 0, body_of(63, {0x0F}), HidError::InvalidReport},
    };
    for (const auto& c : cases) {
        keyboard_->clear_wire_log();
        const auto alone = queue_write(state_, session_, 1, c.feature, c.report);
        ASSERT_FALSE(alone) << c.what;
        EXPECT_EQ(wire().size(), 0u) << c.what;

        auto packets = frame_packets(0x40);
        packets[c.refused].data = c.report;
        const auto paced = queue_paced_frame(state_, session_, 1, c.feature, packets);
        ASSERT_FALSE(paced) << c.what;
        EXPECT_EQ(paced.error(), alone.error()) << c.what;
        EXPECT_EQ(paced.error(), c.error) << c.what;
        std::vector<Bytes> sent;
        if (!c.feature) {
            for (std::size_t i = 0; i < c.refused; ++i) sent.push_back(with_report_id(packets[i].data));
        }
        EXPECT_EQ(wire(), sent) << c.what << ": the reports before the refused one, and nothing after it";

        // Still streaming: the next frame goes out whole.
        ASSERT_TRUE(queue_paced_frame(state_, session_, 1, false, frame_packets(0x80))) << c.what;
        EXPECT_TRUE(keyboard_->software_lighting()) << c.what;
    }
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
}

// A frame that stops part way: the reports sent stay sent, the session ends, and the keyboard
// gets its own lighting back where it can still be reached.
TEST_F(PacedFrameSession, FrameStoppedPartWayEndsTheSessionWithTheRelease) {
    struct Case {
        const char* what;
        std::function<void(HidState&, sim::SimKeyboard&)> between;  // after the third packet and its wait
        HidError error;
        bool release_on_wire;
        bool own_lighting;  // the keyboard shows its own lighting afterwards
    };
    const Case cases[] = {
        {"the program begins to close", [](HidState& state, sim::SimKeyboard&) { state.closing->store(true); },
         HidError::PlaybackInterrupted, true, true},
        {"the keyboard is unplugged", [](HidState&, sim::SimKeyboard& keyboard) { keyboard.faults().unplugged = true; },
         HidError::Io, false, true},
        {"the keyboard stops taking reports", [](HidState&, sim::SimKeyboard& keyboard) { keyboard.faults().write_error = true; },
         HidError::Io, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        journal_ = std::make_shared<Journal>();
        clock_ = std::make_shared<sim::SleptClock>();
        state_.closing->store(false);
        SetUp();
        // The mode switch of SetUp made no sleep: the third sleep is the third packet's wait.
        clock_->after_sleep = [this, &c](int sleep) {
            if (sleep == 3) c.between(state_, *keyboard_);
        };
        const auto packets = frame_packets(0xFF);
        const auto paced = queue_paced_frame(state_, session_, 1, false, packets);
        ASSERT_FALSE(paced);
        EXPECT_EQ(paced.error(), c.error);
        ASSERT_TRUE(journal_->wait_for(last_event()));

        std::vector<Bytes> expected{with_report_id(packets[0].data), with_report_id(packets[1].data),
                                    with_report_id(packets[2].data)};
        if (c.release_on_wire) expected.push_back(release_report());
        EXPECT_EQ(wire(), expected);
        EXPECT_EQ(keyboard_->software_lighting(), !c.own_lighting);
        // Ended: a later command finds no thread to carry it out (the queue gone, or dropped with it).
        const auto later = queue_write(state_, session_, 1, false, kModeOn);
        ASSERT_FALSE(later);
        EXPECT_TRUE(later.error() == HidError::QueueUnavailable || later.error() == HidError::WriteTimeout);
    }
}

// A keyboard whose reports each take 100 ms to go out: the frame stops at its time limit, long
// before the caller's own 2 s, and the release follows.
TEST_F(PacedFrameSession, SlowKeyboardStopsTheFrameAtItsLimit) {
    // Every pause between reports lasts 100 ms, as if each transfer took that long.
    class SlowClock final : public MonotonicClock {
    public:
        TimePoint now() const override { return TimePoint(Duration(offset_.load())); }
        void sleep_for(Duration) const override { offset_ += Duration(100ms).count(); }

    private:
        mutable std::atomic<std::int64_t> offset_{1'000'000'000};
    };
    TearDown();
    environment_.clock = std::make_shared<SlowClock>();
    session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw0")).value();
    ASSERT_TRUE(queue_write(state_, session_, 1, false, kModeOn));
    keyboard_->clear_wire_log();

    const auto packets = frame_packets(0xFF);
    const auto paced = queue_paced_frame(state_, session_, 1, false, packets);
    ASSERT_FALSE(paced);
    EXPECT_EQ(paced.error(), HidError::FrameDeadline);
    ASSERT_TRUE(journal_->wait_for(last_event()));
    // Reports start at 0, 100, ... 500 ms; the seventh, at 600 ms, is past the limit.
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < 6; ++i) expected.push_back(with_report_id(packets[i].data));
    expected.push_back(release_report());
    EXPECT_EQ(wire(), expected);
}

// The bound holds after a report too: a frame whose last report takes 700 ms to go out ends the
// session with the release, rather than answering as if all were well.
TEST_F(PacedFrameSession, SlowLastTransferEndsTheSessionWithTheRelease) {
    const auto packets = frame_packets(0xFF);
    tap_->on_sent = [&](std::span<const std::uint8_t> report) {
        if (std::ranges::equal(report, with_report_id(packets.back().data))) clock_->advance(700ms);
    };
    const auto paced = queue_paced_frame(state_, session_, 1, false, packets);
    ASSERT_FALSE(paced);
    EXPECT_EQ(paced.error(), HidError::FrameDeadline);
    ASSERT_TRUE(journal_->wait_for(last_event()));
    std::vector<Bytes> expected;
    for (const auto& packet : packets) expected.push_back(with_report_id(packet.data));
    expected.push_back(release_report());
    EXPECT_EQ(wire(), expected);
    EXPECT_FALSE(keyboard_->software_lighting());
}

// The bound holds over the last report's wait as well: a frame whose last report goes out at
// about 480 ms (a transfer, or an echo, that came late) and then waits 50 ms is past its bound
// when it would answer, so it ends the session with the release rather than answering ok.
TEST_F(PacedFrameSession, FramePastItsBoundInItsLastWaitEndsTheSessionWithTheRelease) {
    auto packets = frame_packets(0xFF);
    packets.back().wait_ms = 50;
    tap_->on_sent = [&](std::span<const std::uint8_t> report) {
        if (std::ranges::equal(report, with_report_id(packets.back().data))) clock_->advance(480ms);
    };
    const auto paced = queue_paced_frame(state_, session_, 1, false, packets);
    ASSERT_FALSE(paced);
    EXPECT_EQ(paced.error(), HidError::FrameDeadline);
    ASSERT_TRUE(journal_->wait_for(last_event()));
    std::vector<Bytes> expected;
    for (const auto& packet : packets) expected.push_back(with_report_id(packet.data));
    expected.push_back(release_report());
    EXPECT_EQ(wire(), expected);
    EXPECT_FALSE(keyboard_->software_lighting());
}

// A long wait inside a frame is slept in short slices, so that a program beginning to close
// does not wait for the rest of it.
TEST_F(PacedFrameSession, ClosingCutsAWaitShort) {
    auto packets = frame_packets(0xFF);
    packets[0].wait_ms = 50;
    clock_->after_sleep = [this](int sleep) {
        if (sleep == 1) state_.closing->store(true);
    };
    const auto paced = queue_paced_frame(state_, session_, 1, false, packets);
    ASSERT_FALSE(paced);
    EXPECT_EQ(paced.error(), HidError::PlaybackInterrupted);
    EXPECT_LE(clock_->slept(), kWaitSlice);
    ASSERT_TRUE(journal_->wait_for(last_event()));
    EXPECT_EQ(wire(), (std::vector<Bytes>{with_report_id(packets[0].data), release_report()}));
}

}  // namespace
}  // namespace corvessa
