// Queued frames against their callers and against the close, on a simulated WIN60 HE: callers
// whose frames wait longer than their 2 s, and a close behind a full queue. Where the session
// thread must be somewhere when a caller gives up or the close begins, the test holds it there,
// so that what is shown does not depend on how a loaded machine schedules the threads.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "sim/sim_keyboards.h"
#include "sim/slept_clock.h"
#include "sim/win60he_keyboard.h"
#include "support/session_fixture.h"
#include "support/tapped_backend.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Journal;
using testing::RecordingSink;
using SteadyClock = std::chrono::steady_clock;

// The wait after each packet of a frame: eight of them make 96 ms, within a frame's 100 ms.
constexpr std::uint32_t kPacketWaitMs = 12;
// Longer than any hold a test means: past it, the held thread goes on and the test fails on
// what it then sees, rather than hanging.
constexpr auto kHoldLimit = 60s;

// Whether thread `waiter` of this process waits for thread `joined` to end: it is in a futex
// wait for the word that holds `joined`'s id, which the thread library clears as the thread
// ends (how pthread_join waits). Read from the kernel's own account of the waiter.
bool joining(pid_t waiter, pid_t joined) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(waiter) + "/syscall");
    long number = -1;
    std::string address, operation, value;
    if (!(syscall >> number >> address >> operation >> value)) return false;
    constexpr long kFutex = 202;
    return number == kFutex && std::stol(value, nullptr, 16) == joined;
}

// A place where the session thread waits for the test: the test learns when the thread is
// there, and lets it go on, either at once or once the test's own thread waits in a close of
// the session. A close first shuts the session's queue and then waits for the session thread
// to end: the closing thread waiting in that join means the close has begun, wherever the
// session thread looks for it next. So the close lands exactly where the test holds the
// session thread, however long a loaded machine keeps either thread from running.
class Hold {
public:
    // On the session thread.
    void wait_here() {
        std::unique_lock lock(mutex_);
        held_ = true;
        held_thread_ = ::gettid();
        changed_.notify_all();
        const auto limit = SteadyClock::now() + kHoldLimit;
        while (!let_go_locked() && SteadyClock::now() < limit) changed_.wait_for(lock, 200us);
    }
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHoldLimit, [this] { return held_; });
    }
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            let_go_ = true;
        }
        changed_.notify_all();
    }
    // Called by the thread that closes the session, right before it does.
    void let_go_once_closing() {
        std::lock_guard lock(mutex_);
        closer_ = ::gettid();
    }

private:
    bool let_go_locked() const { return let_go_ || (closer_ && joining(*closer_, held_thread_)); }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    pid_t held_thread_ = 0;
    bool let_go_ = false;
    std::optional<pid_t> closer_;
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
    SteadyClock::time_point asked;  // just before the call
    SteadyClock::time_point at;     // once it returned
};

class QueuedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        auto interface = sim::make_sim_interface("win60he", std::nullopt, "/dev/hidraw0");
        ASSERT_TRUE(interface);
        // A keyboard that stays in software lighting while a test holds the session thread for
        // seconds, where a real one falls back to its own after three without a packet.
        interface->keyboard = std::make_shared<sim::Win60HeKeyboard>("win60he", kHoldLimit);
        keyboard_ = interface->keyboard;
        auto backend = std::make_shared<sim::SimBackend>();
        backend->add(*interface);
        // The report that a test holds waits at the start of its transfer.
        tap_->before_send = [this] {
            if (sends_to_hold_ > 0 && --sends_to_hold_ == 0) hold_.wait_here();
        };
        environment_.backend = std::make_shared<testing::TappedBackend>(backend, tap_);
        environment_.events = std::make_shared<RecordingSink>(journal_);
        // A held thread is not a slow frame: the slept clock leaves out what the thread did not
        // sleep itself, so the frames' bound is never reached here.
        environment_.clock = clock_;
        session_ = open_session(state_, environment_, device_id_for_path("/dev/hidraw0")).value();
        ASSERT_TRUE(queue_write(state_, session_, 1, false, body_of({0x17, 0, 0, 0, 0x02, 0x01, 0x01})));
        std::this_thread::sleep_for(50ms);  // the keyboard sets software lighting up
        keyboard_->clear_wire_log();
    }
    void TearDown() override {
        hold_.let_go();
        (void)close_session_blocking(state_, session_);
    }

    // The n-th report sent from now on waits at the start of its transfer, in `hold_`.
    void hold_send(int n) { sends_to_hold_ = n; }

    // A caller of its own sending the frame marked `mark`.
    std::future<Answer> send_frame(std::uint8_t mark) {
        return std::async(std::launch::async, [this, mark] {
            const auto asked = SteadyClock::now();
            auto status = queue_paced_frame(state_, session_, 1, false, marked_frame(mark));
            return Answer{std::move(status), asked, SteadyClock::now()};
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

    Hold hold_;
    std::atomic<int> sends_to_hold_{0};
    std::shared_ptr<testing::Tap> tap_ = std::make_shared<testing::Tap>();
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    std::shared_ptr<sim::SleptClock> clock_ = std::make_shared<sim::SleptClock>();
    std::shared_ptr<sim::SimKeyboard> keyboard_;
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t session_ = 0;
};

// The session thread held on a lone write for longer than its callers' 2 s, with 24 callers'
// frames behind it: the queue takes sixteen and turns the other eight away, and the sixteen
// callers time out. Once let go, the thread drops their frames unsent: a caller that was
// answered never has its frame sent afterwards. A frame queued behind them then goes out whole.
TEST_F(QueuedFrames, FrameOfACallerThatTimedOutIsNeverSentAfterwards) {
    hold_send(1);
    // The lighting read, which the keyboard answers and which changes nothing; its own caller
    // may time out too (the write still goes out, and the session goes on).
    auto holder = std::async(std::launch::async,
                             [this] { return queue_write(state_, session_, 1, false, body_of({0x07, 0x01})); });
    ASSERT_TRUE(hold_.wait_until_held());
    std::vector<std::future<Answer>> callers;
    for (std::uint8_t mark = 1; mark <= 24; ++mark) callers.push_back(send_frame(mark));
    std::vector<Answer> answers;
    for (auto& caller : callers) answers.push_back(caller.get());
    hold_.let_go();
    (void)holder.get();

    // Taken once the thread has dropped those frames and the queue has room again.
    std::optional<HidError> failed;
    for (const auto limit = SteadyClock::now() + kHoldLimit;; std::this_thread::sleep_for(1ms)) {
        const auto last = queue_paced_frame(state_, session_, 1, false, marked_frame(25));
        failed = last ? std::nullopt : std::optional(last.error());
        if (failed != HidError::QueueUnavailable || SteadyClock::now() >= limit) break;
    }
    ASSERT_FALSE(failed) << to_string(*failed);
    EXPECT_EQ(arrivals_of(25).size(), 8u);

    int timed_out = 0;
    int turned_away = 0;
    for (std::uint8_t mark = 1; mark <= 24; ++mark) {
        SCOPED_TRACE("frame " + std::to_string(mark));
        const auto& answer = answers[mark - 1];
        ASSERT_FALSE(answer.status);
        const auto error = answer.status.error();
        if (error == HidError::WriteTimeout) {
            ++timed_out;
            EXPECT_GE(answer.at - answer.asked, kReplyTimeout);
        } else {
            EXPECT_EQ(error, HidError::QueueUnavailable) << to_string(error);
            ++turned_away;
        }
        EXPECT_EQ(arrivals_of(mark).size(), 0u) << "a frame whose caller was answered reached the keyboard";
    }
    EXPECT_EQ(timed_out, 16);
    EXPECT_EQ(turned_away, 8);
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
}

// A close behind a full queue of frames, the frame in hand held as its third report goes out:
// that report is the only one after the close began, the frame stops there, none of the queued
// frames sends anything, the release goes out, and the queued callers are answered at once.
TEST_F(QueuedFrames, CloseBehindAFullQueueSendsNothingQueuedAndEndsWithinItsBound) {
    hold_send(3);
    std::vector<std::future<Answer>> callers;
    for (std::uint8_t mark = 1; mark <= 17; ++mark) callers.push_back(send_frame(mark));
    ASSERT_TRUE(hold_.wait_until_held());
    // The queue is full once a further frame is turned away; one that is not answered at once
    // found room and joins it.
    for (std::uint8_t mark = 18;; ++mark) {
        ASSERT_LT(mark, 250) << "the queue never filled";
        callers.push_back(send_frame(mark));
        if (callers.back().wait_for(200ms) != std::future_status::ready) continue;
        const auto answer = callers.back().get();
        callers.pop_back();
        ASSERT_FALSE(answer.status);
        ASSERT_EQ(answer.status.error(), HidError::QueueUnavailable);
        break;
    }

    const auto began = SteadyClock::now();
    hold_.let_go_once_closing();
    ASSERT_TRUE(close_session_blocking(state_, session_));
    const auto closed = SteadyClock::now();
    // The close waits for the report in transfer and the release, never for the queue: sixteen
    // frames of eight waits each would take this long at the least, however fast the machine.
    EXPECT_LT(closed - began, 16 * 8 * std::chrono::milliseconds(kPacketWaitMs));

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
        ASSERT_FALSE(answer.status);
        const auto error = answer.status.error();
        if (before > 0) {
            // In hand: two reports out, the held third goes out, and the frame stops. Its caller
            // is told so, unless its own time ran out while the queue was being filled.
            ++stopped_frames;
            EXPECT_EQ(before, 2u);
            EXPECT_EQ(after, 1u);
            EXPECT_TRUE(error == HidError::PlaybackInterrupted || error == HidError::WriteTimeout) << to_string(error);
        } else {
            EXPECT_EQ(after, 0u) << "a queued frame reached the keyboard after the close began";
            // Discarded with the queue (or, for a caller late to start, turned away by a full
            // queue or by the closed session).
            EXPECT_TRUE(error == HidError::WriteTimeout || error == HidError::QueueUnavailable ||
                        error == HidError::StaleSession)
                << to_string(error);
            // Answered at once by the close, not at its own time-out, unless that came first.
            if (answer.asked + kReplyTimeout > closed) {
                EXPECT_LT(answer.at - answer.asked, kReplyTimeout) << "a queued caller waited for its own time-out";
            }
        }
    }
    EXPECT_EQ(stopped_frames, 1);
    EXPECT_EQ(keyboard_->refused_packets(), 0u);
    EXPECT_FALSE(keyboard_->software_lighting());
}

// A close during a frame's long wait, the session thread held after the first slice of it: the
// wait is taken in slices, so the close is noticed at the next look; nothing more of the wait is
// slept, the frame's next report never goes out, and the release follows.
TEST_F(QueuedFrames, CloseDuringAWaitStopsTheFrameWithinASlice) {
    auto frame = marked_frame(7);
    frame.resize(2);
    frame[0].wait_ms = frame[1].wait_ms = 50;
    std::atomic<bool> hold_next_sleep{true};
    clock_->after_sleep = [&](int) {
        if (hold_next_sleep.exchange(false)) hold_.wait_here();
    };
    auto caller = std::async(std::launch::async, [&] { return queue_paced_frame(state_, session_, 1, false, frame); });
    ASSERT_TRUE(hold_.wait_until_held());
    const auto slept = clock_->slept();
    EXPECT_EQ(arrivals_of(7).size(), 1u);

    hold_.let_go_once_closing();
    ASSERT_TRUE(close_session_blocking(state_, session_));
    const auto answer = caller.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), HidError::PlaybackInterrupted);
    const auto log = keyboard_->wire_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(mark_of(log[0].bytes), 7);
    EXPECT_FALSE(mark_of(log[1].bytes)) << "the frame's second report went out after the close began";
    EXPECT_FALSE(keyboard_->software_lighting());
    // One slice of the 50 ms wait was slept before the hold, and none after it.
    EXPECT_LE(slept, kWaitSlice);
    EXPECT_EQ(clock_->slept(), slept);
}

}  // namespace
}  // namespace corvessa
