// Queued frames against their callers and against the close, on a simulated WIN60 HE behind a
// slow link: many callers whose frames outlast their 2 s, and a close behind a full queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "sim/sim_keyboards.h"
#include "support/session_fixture.h"
#include "support/tapped_backend.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Journal;
using testing::RecordingSink;
using SteadyClock = std::chrono::steady_clock;

// Every transfer to the keyboard takes this long before it arrives.
constexpr auto kTransfer = 10ms;
// The wait after each packet of a frame: eight of them make 96 ms, within a frame's 100 ms.
constexpr std::uint32_t kPacketWaitMs = 12;

// The steady clock, noting every sleep of the session thread: when it began and how long it was
// asked to last.
class SleepLog final : public MonotonicClock {
public:
    struct Sleep {
        SteadyClock::time_point began;
        Duration length;
    };
    TimePoint now() const override { return base_->now(); }
    void sleep_for(Duration duration) const override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back({SteadyClock::now(), duration});
        }
        base_->sleep_for(duration);
    }
    std::vector<Sleep> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    std::shared_ptr<const MonotonicClock> base_ = steady_monotonic_clock();
    mutable std::mutex mutex_;
    mutable std::vector<Sleep> sleeps_;
};

Bytes body_of(std::initializer_list<std::uint8_t> head) {
    Bytes body(63, 0);
    std::copy(head.begin(), head.end(), body.begin());
    return body;
}

// One frame of eight packets whose colour bytes all carry `mark`, so that every packet on the
// wire tells whose frame it belongs to.
std::vector<PacedReport> marked_frame(std::uint8_t mark) {
    std::vector<PacedReport> packets;
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t n = i == 7 ? 18 : 54;
        Bytes packet = body_of({0x0F, 0x00, 0x00, i, n});
        std::fill_n(packet.begin() + 5, n, mark);
        packets.push_back({std::move(packet), kPacketWaitMs});
    }
    return packets;
}

// The mark of a frame packet on the wire (report id first), none for any other report.
std::optional<std::uint8_t> mark_of(const Bytes& report) {
    if (report.size() != 64 || report[0] != 0x01 || report[1] != 0x0F) return std::nullopt;
    return report[6];
}

std::int64_t micros(SteadyClock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

struct Answer {
    HidStatus status;
    SteadyClock::time_point at;
};

class QueuedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        auto interface = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0");
        ASSERT_TRUE(interface);
        keyboard_ = interface->keyboard;
        auto backend = std::make_shared<sim::SimBackend>();
        backend->add(*interface);
        // Every transfer takes kTransfer before it reaches the keyboard.
        tap_->before_send = [] { std::this_thread::sleep_for(kTransfer); };
        environment_.backend = std::make_shared<testing::TappedBackend>(backend, tap_);
        environment_.events = std::make_shared<RecordingSink>(journal_);
        environment_.clock = clock_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw0")).value();
        ASSERT_TRUE(queue_write(state_, session_, 1, false, body_of({0x17, 0, 0, 0, 0x02, 0x01, 0x01})));
        std::this_thread::sleep_for(50ms);  // the keyboard sets software lighting up
        keyboard_->clear_wire_log();
    }
    void TearDown() override { (void)close_session_blocking(state_, session_); }

    // A caller of its own sending the frame marked `mark`.
    std::future<Answer> send_frame(std::uint8_t mark) {
        return std::async(std::launch::async, [this, mark] {
            auto status = queue_paced_frame(state_, session_, 1, false, marked_frame(mark));
            return Answer{std::move(status), SteadyClock::now()};
        });
    }

    // The arrival of every frame packet on the wire with the given mark.
    std::vector<std::int64_t> arrivals_of(std::uint8_t mark) const {
        std::vector<std::int64_t> arrivals;
        for (const auto& entry : keyboard_->wire_log()) {
            if (mark_of(entry.bytes) == mark) arrivals.push_back(entry.arrived_us);
        }
        return arrivals;
    }

    std::shared_ptr<testing::Tap> tap_ = std::make_shared<testing::Tap>();
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    std::shared_ptr<SleepLog> clock_ = std::make_shared<SleepLog>();
    std::shared_ptr<sim::SimKeyboard> keyboard_;
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

// Frames of about 180 ms from 24 callers at once: the queue takes sixteen behind the one in
// hand, and those the thread cannot reach within their callers' 2 s time out. A caller that
// was answered never has its frame sent afterwards.
TEST_F(QueuedFrames, FrameOfACallerThatTimedOutIsNeverSentAfterwards) {
    std::vector<std::future<Answer>> callers;
    for (std::uint8_t mark = 1; mark <= 24; ++mark) callers.push_back(send_frame(mark));
    std::vector<Answer> answers;
    for (auto& caller : callers) answers.push_back(caller.get());
    // One more frame, queued behind whatever the thread still held: once it is answered, every
    // frame before it has been sent or dropped.
    ASSERT_TRUE(send_frame(25).get().status);

    int timed_out = 0;
    for (std::uint8_t mark = 1; mark <= 24; ++mark) {
        SCOPED_TRACE("frame " + std::to_string(mark));
        const auto& answer = answers[mark - 1];
        const auto arrivals = arrivals_of(mark);
        if (answer.status) {
            EXPECT_EQ(arrivals.size(), 8u);
            continue;
        }
        const auto error = answer.status.error();
        ASSERT_TRUE(error == HidError::WriteTimeout || error == HidError::QueueUnavailable) << to_string(error);
        if (error == HidError::WriteTimeout) ++timed_out;
        for (const auto arrived : arrivals) EXPECT_LT(arrived, micros(answer.at)) << "a packet after the answer";
    }
    ASSERT_GT(timed_out, 0) << "the callers were all served in time: the case was not shown";
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
}

// A close behind a full queue of frames: the frame under way stops at its next report, none of
// the queued frames sends anything, the release goes out, and the queued callers are answered
// at once. The close takes at most the transfer in progress, one slice of a wait and the
// release, where the queue holds about three seconds of frames.
TEST_F(QueuedFrames, CloseBehindAFullQueueSendsNothingQueuedAndEndsWithinItsBound) {
    std::vector<std::future<Answer>> callers;
    for (std::uint8_t mark = 1; mark <= 17; ++mark) callers.push_back(send_frame(mark));
    // A frame is under way once two of its packets are on the wire.
    const auto under_way = [&] {
        for (std::uint8_t mark = 1; mark <= 17; ++mark) {
            if (arrivals_of(mark).size() >= 2) return true;
        }
        return false;
    };
    while (!under_way()) std::this_thread::sleep_for(1ms);
    // The queue is full once a further frame is refused; one that still found room joins it.
    for (std::uint8_t mark = 18;; ++mark) {
        ASSERT_LT(mark, 40) << "the queue never filled";
        callers.push_back(send_frame(mark));
        if (callers.back().wait_for(20ms) != std::future_status::ready) continue;
        const auto answer = callers.back().get();
        callers.pop_back();
        ASSERT_FALSE(answer.status);
        ASSERT_EQ(answer.status.error(), HidError::QueueUnavailable);
        break;
    }

    // Some 25 ms on a quiet machine; the limit leaves room for a loaded one (and sanitizers),
    // still far below the seconds the queued frames would take.
    const auto began = SteadyClock::now();
    ASSERT_TRUE(close_session_blocking(state_, session_));
    EXPECT_LT(SteadyClock::now() - began, 500ms);

    // The mode switch off, as output report 1.
    Bytes release(64, 0);
    release[0] = 0x01;
    release[1] = 0x17;
    release[5] = 0x02;
    const auto log = keyboard_->wire_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().bytes, release);
    int stopped_frames = 0;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        const auto mark = static_cast<std::uint8_t>(i + 1);
        SCOPED_TRACE("frame " + std::to_string(mark));
        std::size_t before = 0, after = 0;
        for (const auto arrived : arrivals_of(mark)) (arrived < micros(began) ? before : after) += 1;
        const auto answer = callers[i].get();
        if (before == 8) {
            EXPECT_TRUE(answer.status);  // done before the close
        } else if (before > 0) {
            ++stopped_frames;  // under way: stopped at its next report
            EXPECT_LE(after, 1u);
            // Interrupted, or done when its last packet was the one in transfer.
            EXPECT_TRUE(answer.status ? before + after == 8 : answer.status.error() == HidError::PlaybackInterrupted);
        } else {
            EXPECT_EQ(after, 0u) << "a queued frame reached the keyboard after the close began";
            // Discarded with the queue (or, for a probe late to start, refused by a full queue or
            // by the closed session).
            ASSERT_FALSE(answer.status);
            const auto error = answer.status.error();
            EXPECT_TRUE(error == HidError::WriteTimeout || error == HidError::QueueUnavailable ||
                        error == HidError::StaleSession)
                << to_string(error);
            EXPECT_LT(answer.at - began, 500ms) << "a queued caller waited for its own time-out";
        }
    }
    EXPECT_LE(stopped_frames, 1);
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
    EXPECT_FALSE(keyboard_->software_lighting());
}

// A close during a frame's long wait: the wait is taken in slices, so the close is noticed
// within one of them; the frame's next report never goes out, and the release follows.
TEST_F(QueuedFrames, CloseDuringAWaitStopsTheFrameWithinASlice) {
    auto frame = marked_frame(7);
    frame.resize(2);
    frame[0].wait_ms = frame[1].wait_ms = 50;
    auto caller = std::async(std::launch::async, [&] { return queue_paced_frame(state_, session_, 1, false, frame); });
    while (arrivals_of(7).empty()) std::this_thread::sleep_for(100us);

    const auto began = SteadyClock::now();
    ASSERT_TRUE(close_session_blocking(state_, session_));
    const auto answer = caller.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), HidError::PlaybackInterrupted);
    const auto log = keyboard_->wire_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(mark_of(log[0].bytes), 7);
    EXPECT_FALSE(mark_of(log[1].bytes)) << "the frame's second report went out after the close began";
    EXPECT_FALSE(keyboard_->software_lighting());

    // The 50 ms wait was slept a slice at a time (if at all: the close may come before its
    // first), and at most one slice began once the close had.
    std::size_t after = 0;
    for (const auto& sleep : clock_->sleeps()) {
        EXPECT_LE(sleep.length, kWaitSlice);
        if (sleep.began >= began) ++after;
    }
    EXPECT_LE(after, 1u);
}

}  // namespace
}  // namespace corvessa
