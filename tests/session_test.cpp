/*
 * Tests the HID session layer against a scripted device. It covers opening and closing with one
 * slot and growing ids, writes checked before they reach the device, and the fixed end sequence:
 * release report, then a final disconnected event, then the device closed. It also covers a
 * watchdog driven by a ManualClock, a sixteen-deep command queue with a 2 s reply limit, direct
 * runs of session_io_loop, input report filtering and the event JSON. The SessionTest fixture
 * shares one DeviceScript between the ScriptedBackend and the RecordingSink, so writes, events and
 * the close all land in one ordered journal. open() records the id in current_ so that TearDown
 * can close whatever is still open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "hid-descriptor/device_id.h"
#include "hid/session.h"
#include "hid/session_io_loop.h"
#include "sim/s75_keyboard.h"
#include "sim/sim_backend.h"
#include "support/session_fixture.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::DeviceScript;
using testing::ManualClock;
using testing::RecordingSink;
using testing::ScriptedBackend;

// Used both for the interface info in SetUp and for deriving the device id passed to open_session.
constexpr const char* kPath = "/dev/hidraw5";

// Builds a 63-byte body, the output report size declared in SetUp, from the given leading bytes
// with zeros after them; {0x01} gives 0x01 followed by 62 zeros. The head must have at most 63
// bytes.
Bytes win60_body(std::initializer_list<std::uint8_t> head) {
    Bytes body(63, 0);
    std::copy(head.begin(), head.end(), body.begin());
    return body;
}

const Bytes kKeepAlive = win60_body({0x01});
// kModeOn and kModeOff differ only in the last two head bytes. In these tests kModeOn starts
// software lighting, which arms the watchdog and makes a release due at the end, and kModeOff
// leaves it.
const Bytes kModeOn = win60_body({0x17, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01});
const Bytes kModeOff = win60_body({0x17, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00});

// The same bytes as kModeOff sent with report id 1 in front, 64 bytes in all. The session sends
// this on its own when a session in software lighting ends.
Bytes release_on_wire() {
    Bytes report(64, 0);
    const std::uint8_t head[] = {0x01, 0x17, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::copy(std::begin(head), std::end(head), report.begin());
    return report;
}

// Expected journal text of a session's final event: report id 0, empty data, disconnected true.
// The caller passes error as JSON text, for example "null" or "\"HID_PLAYBACK_INTERRUPTED\"".
std::string last_event(std::uint64_t session, const char* error) {
    return "event {\"session\":" + std::to_string(session) +
           ",\"reportId\":0,\"data\":[],\"disconnected\":true,\"error\":" + error + "}";
}

class SessionTest : public ::testing::Test {
public:
    void SetUp() override {
        // Declares input and output report 1, 63 bytes each, under the same usage page and usage
        // that the interface info repeats. SetUp runs again per case in EndSequenceOnEveryPath, so
        // it builds the backend from whatever script_ currently holds.
        script_->descriptor = sim::build_descriptor(
            0xFF1B, 0x0091, {{ReportKind::Input, 1, 63}, {ReportKind::Output, 1, 63}});
        HidInterfaceInfo info{kPath, 0x2E3C, 0xC365, 0xFF1B, 0x0091, std::string("AULA WIN60 HE")};
        environment_.backend = std::make_shared<ScriptedBackend>(info, script_);
        environment_.events = sink_;
        environment_.clock = clock_;
    }

    void TearDown() override {
        // Held writes are let go first; otherwise a session thread blocked in a write could keep
        // the close from finishing. The close result is ignored because many tests have already
        // closed, and current_ is 0 when nothing was opened.
        script_->release_writes();
        (void)close_session(*state_.session_slot, current_);
    }

    std::uint64_t open() {
        // A failed open still yields 0 in current_ and a test failure via EXPECT_TRUE.
        auto id = open_session(state_, environment_, device_id_for_path(kPath));
        EXPECT_TRUE(id.has_value());
        current_ = id.value_or(0);
        return current_;
    }

    HidStatus write(std::uint64_t session, const Bytes& body) { return queue_write(state_, session, 1, false, body); }

    // One script feeds both the backend and the sink's journal, so device writes, events and the
    // close are logged in a single order.
    std::shared_ptr<DeviceScript> script_ = std::make_shared<DeviceScript>();
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(script_->journal);
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    SessionEnvironment environment_;
    HidState state_;
    std::uint64_t current_ = 0;
};

TEST_F(SessionTest, IdsGrowOnlyOnSuccessfulOpens) {
    const auto first = open();
    ASSERT_TRUE(close_session_blocking(state_, first));
    // Failed opens take no id.
    EXPECT_EQ(open_session(state_, environment_, "0000000000000000").error(), HidError::DeviceUnavailable);
    // An id equal to the real one except for its last character still finds no device.
    EXPECT_EQ(open_session(state_, environment_, device_id_for_path(kPath).substr(0, 15) + "X").error(),
              HidError::DeviceUnavailable);
    // Thread creation failing after the device opened must report Io, close the device again and
    // consume no id.
    environment_.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_EQ(open_session(state_, environment_, device_id_for_path(kPath)).error(), HidError::Io);
    EXPECT_FALSE(script_->open);  // the device was closed again
    environment_.start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    EXPECT_EQ(open(), first + 1);  // and HID stays usable
}

TEST_F(SessionTest, SlotStates) {
    EXPECT_TRUE(close_session_blocking(state_, 42));  // closing nothing is no error
    EXPECT_EQ(write(1, kKeepAlive).error(), HidError::StaleSession);
    const auto id = open();
    // Only one session at a time: a second open of the same device while one is live is Busy.
    EXPECT_EQ(open_session(state_, environment_, device_id_for_path(kPath)).error(), HidError::Busy);
    EXPECT_EQ(write(id + 1, kKeepAlive).error(), HidError::StaleSession);
    EXPECT_EQ(close_session_blocking(state_, id + 1).error(), HidError::StaleSession);
    EXPECT_TRUE(write(id, kKeepAlive));  // still running
    ASSERT_TRUE(close_session_blocking(state_, id));
    EXPECT_FALSE(script_->open);  // close returns only after the device is closed
    EXPECT_EQ(write(id, kKeepAlive).error(), HidError::StaleSession);
    // The slot is free again after a blocking close; TearDown closes this session.
    open();
}

TEST_F(SessionTest, WritesPassTheRulesOnTheirWayToTheDevice) {
    const auto id = open();
    struct Case {
        const char* what;
        std::uint8_t report_id;
        bool feature;
        Bytes body;
        std::optional<HidError> error;
    };
    const Case cases[] = {
        {"keep-alive", 1, false, kKeepAlive, std::nullopt},
        {"undeclared output report", 2, false, kKeepAlive, HidError::InvalidReport},
        {"wrong length", 1, false, Bytes(62, 0), HidError::InvalidReport},
        {"body the rules refuse", 1, false, win60_body({0x55}), HidError::CommandNotAllowed},
        {"feature report not declared", 1, true, kKeepAlive, HidError::InvalidReport},
    };
    // Each case goes through the rules in turn. Only the first passes, so exactly one write may
    // reach the device.
    for (const auto& c : cases) {
        const auto result = queue_write(state_, id, c.report_id, c.feature, c.body);
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(result) << c.what;
        }
    }
    // No feature report is declared here, and a feature read is refused with CommandNotAllowed.
    EXPECT_EQ(queue_read_feature(state_, id, 1).error(), HidError::CommandNotAllowed);
    std::lock_guard lock(script_->mutex);
    ASSERT_EQ(script_->writes.size(), 1u);
    // Wire form of the keep-alive: report id 1, then body byte 0x01, then zeros, 64 bytes in all.
    Bytes expected(64, 0);
    expected[0] = 1;
    expected[1] = 1;
    EXPECT_EQ(script_->writes[0], expected);
}

// Every way a live session ends: release report first, then the last event, then
// the device closed.
TEST_F(SessionTest, EndSequenceOnEveryPath) {
    struct Case {
        const char* what;
        // Each `end` stops a session already in software lighting a different way; `error` is the
        // JSON expected in its final event.
        std::function<void(SessionTest&, std::uint64_t)> end;
        const char* error;
        bool release;
    };
    const Case cases[] = {
        {"close", [](SessionTest& t, std::uint64_t id) { ASSERT_TRUE(close_session_blocking(t.state_, id)); },
         "null", true},
        {"closing", [](SessionTest& t, std::uint64_t) { t.state_.closing->store(true); }, "null", true},
        {"read error", [](SessionTest& t, std::uint64_t) { t.script_->fail_reads = true; }, "null", true},
        {"thread failure", [](SessionTest& t, std::uint64_t) { t.script_->throw_on_read = true; }, "null", true},
        {"watchdog", [](SessionTest& t, std::uint64_t) { t.clock_->advance(5s + 1ns); },
         "\"HID_PLAYBACK_INTERRUPTED\"", true},
        {"write failure",
         [](SessionTest& t, std::uint64_t id) {
             t.script_->failing_writes = 1;  // the release after it goes through
             EXPECT_EQ(t.write(id, kKeepAlive).error(), HidError::Io);
         },
         "null", true},
        {"failed mode switch off still releases",
         [](SessionTest& t, std::uint64_t id) {
             // The mode switch off is cut short, so the session still counts as in software
             // lighting and must send the release.
             t.script_->short_writes = 1;
             EXPECT_EQ(t.write(id, kModeOff).error(), HidError::Io);
         },
         "null", true},
    };
    for (const auto& c : cases) {
        // A fresh script per case keeps journal and writes from earlier cases out. SetUp does not
        // rebuild the sink, so it is replaced here against the new journal.
        script_ = std::make_shared<DeviceScript>();
        SetUp();
        sink_ = std::make_shared<RecordingSink>(script_->journal);
        environment_.events = sink_;
        const auto id = open();
        // Entering software lighting first makes a release due on every path.
        ASSERT_TRUE(write(id, kModeOn)) << c.what;
        c.end(*this, id);
        ASSERT_TRUE(script_->journal->wait_for("closed")) << c.what;
        auto journal = script_->journal->snapshot();
        // The last three journal entries must be the release write, the final event and the close,
        // in that order. The 23 in "write 1:23" matches the release body's first byte, 0x17, as
        // keep-alive's 0x01 appears as "write 1:1".
        const std::vector<std::string> tail(journal.end() - 3, journal.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"write 1:23", last_event(id, c.error), "closed"})) << c.what;
        {
            std::lock_guard lock(script_->mutex);
            EXPECT_EQ(script_->writes.back(), release_on_wire()) << c.what;
        }
        (void)close_session_blocking(state_, id);
    }
}

TEST_F(SessionTest, NoReleaseOutsideSoftwareLighting) {
    const auto id = open();
    ASSERT_TRUE(write(id, kModeOn));
    ASSERT_TRUE(write(id, kModeOff));
    ASSERT_TRUE(close_session_blocking(state_, id));
    std::lock_guard lock(script_->mutex);
    // Only kModeOn and kModeOff went out: after switching off, closing sends no release.
    EXPECT_EQ(script_->writes.size(), 2u);
    EXPECT_EQ(script_->journal->entries.back(), "closed");
}

TEST_F(SessionTest, WatchdogRunsOnlyWhileLiveAndOnlyPastFiveSeconds) {
    const auto id = open();
    // ManualClock time moves only here, and sleep_for gives the session thread real time to notice
    // it.
    clock_->advance(10s);  // not live: no watchdog
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(write(id, kModeOn));
    clock_->advance(5s);  // exactly 5 s still runs
    std::this_thread::sleep_for(30ms);
    // A zero wait only checks whether the event is already in the journal.
    EXPECT_FALSE(script_->journal->wait_for(last_event(id, "\"HID_PLAYBACK_INTERRUPTED\""), 0ms));
    ASSERT_TRUE(write(id, kKeepAlive));  // a successful write restarts the 5 s
    clock_->advance(5s);
    std::this_thread::sleep_for(20ms);
    // Refused writes do not count as output: one nanosecond later the session ends.
    EXPECT_EQ(write(id, win60_body({0x55})).error(), HidError::CommandNotAllowed);
    clock_->advance(1ns);
    EXPECT_TRUE(script_->journal->wait_for(last_event(id, "\"HID_PLAYBACK_INTERRUPTED\"")));
    ASSERT_TRUE(script_->journal->wait_for("closed"));
    // An ended session still holds the slot until closed: writes get QueueUnavailable instead of
    // StaleSession, and opens get Busy. TearDown closes it.
    EXPECT_EQ(write(id, kKeepAlive).error(), HidError::QueueUnavailable);  // ended, still in the slot
    EXPECT_EQ(open_session(state_, environment_, device_id_for_path(kPath)).error(), HidError::Busy);
}

TEST_F(SessionTest, InputReportsBecomeEvents) {
    const auto id = open();
    Bytes report(64, 0);
    report[0] = 1;
    report[1] = 0xAB;
    script_->push_input(Bytes(63, 7));  // one byte short: dropped
    // 64 bytes read: report id 1 and a 63-byte body starting 0xAB.
    script_->push_input(report);
    // The event's data is the body without the report id byte.
    Bytes expected_data(63, 0);
    expected_data[0] = 0xAB;
    // ordered_json keeps insertion order, so dump() matches the key order of the serialized event.
    nlohmann::ordered_json expected;
    expected["session"] = id;
    expected["reportId"] = 1;
    expected["data"] = expected_data;
    expected["disconnected"] = false;
    expected["error"] = nullptr;
    ASSERT_TRUE(script_->journal->wait_for("event " + expected.dump()));
    // The sink records each event with a "hid-input " prefix. Exactly one event means the short
    // read produced none.
    for (const auto& event : sink_->events()) EXPECT_TRUE(event.starts_with("hid-input ")) << event;
    EXPECT_EQ(sink_->events().size(), 1u);
}

TEST_F(SessionTest, QueueOfSixteen) {
    const auto id = open();
    script_->hold_writes = true;
    std::vector<std::future<HidStatus>> pending;
    // This first write is taken by the session thread and blocks in the held device write.
    pending.push_back(std::async(std::launch::async, [&] { return write(id, kKeepAlive); }));
    while (script_->writes_in_progress == 0) std::this_thread::sleep_for(1ms);  // one in hand
    for (int i = 0; i < 16; ++i) {
        pending.push_back(std::async(std::launch::async, [&] { return write(id, kKeepAlive); }));
    }
    // Once sixteen wait in the queue the next is refused at once. Probes that still
    // found room simply join the queue.
    std::optional<HidStatus> overflow;
    // A probe that answers within 50 ms was refused at once; one that blocks found room and joins
    // pending. 100 attempts bound the loop.
    for (int attempt = 0; attempt < 100 && !overflow; ++attempt) {
        auto probe = std::async(std::launch::async, [&] { return write(id, kKeepAlive); });
        if (probe.wait_for(50ms) == std::future_status::ready) {
            overflow = probe.get();
        } else {
            pending.push_back(std::move(probe));
        }
    }
    ASSERT_TRUE(overflow.has_value());
    ASSERT_FALSE(*overflow);
    EXPECT_EQ(overflow->error(), HidError::QueueUnavailable);
    // The write in hand fails: the session ends and the queued ones learn of it at
    // once instead of after two seconds.
    script_->fail_writes = true;
    const auto released = std::chrono::steady_clock::now();
    script_->release_writes();
    // The write in hand fails with HID_IO (or, on a machine so slow that its caller
    // gave up first, with the 2 s time-out).
    const auto in_hand = pending[0].get().error();
    EXPECT_TRUE(in_hand == HidError::Io || in_hand == HidError::WriteTimeout);
    // Exactly sixteen were queued; a slow probe may have been refused like the overflow.
    int discarded = 0;
    for (std::size_t i = 1; i < pending.size(); ++i) {
        const auto error = pending[i].get().error();
        EXPECT_TRUE(error == HidError::WriteTimeout || error == HidError::QueueUnavailable);
        discarded += error == HidError::WriteTimeout ? 1 : 0;
    }
    EXPECT_EQ(discarded, 16);
    // Well under the 2 s reply limit, so the queued callers were answered when the session ended.
    EXPECT_LT(std::chrono::steady_clock::now() - released, 1s);
}

// A caller waits 2 s, and a little longer for a command already in hand. A command whose caller
// gave up before the session thread reached it is never carried out.
TEST_F(SessionTest, ReplyLimitOfTwoSeconds) {
    const auto id = open();
    script_->hold_writes = true;  // the device does not come back
    const auto start = std::chrono::steady_clock::now();
    auto in_hand = std::async(std::launch::async, [&] { return write(id, kKeepAlive); });
    while (script_->writes_in_progress == 0) std::this_thread::sleep_for(1ms);

    // Queued behind the blocked write, this caller waits kReplyTimeout and gives up.
    const auto behind = write(id, kModeOn);
    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error(), HidError::WriteTimeout);
    // The in-hand caller waits kReplyTimeout plus kClaimedReplyGrace before it too gives up.
    const auto held = in_hand.get();
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), HidError::WriteTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kReplyTimeout + kClaimedReplyGrace);

    // The device moves on: the write in hand goes out, the one its caller gave up on never
    // does, and the session goes on.
    script_->release_writes();
    // The kModeOn whose caller gave up is never sent, so only the held keep-alive and this one
    // appear on the wire.
    EXPECT_TRUE(write(id, kKeepAlive));
    Bytes keep_alive(64, 0);
    keep_alive[0] = keep_alive[1] = 0x01;
    std::lock_guard lock(script_->mutex);
    EXPECT_EQ(script_->writes, (std::vector<Bytes>{keep_alive, keep_alive}));
}

TEST_F(SessionTest, StopStreamEndsSoftwareLightingWithoutSendingAnything) {
    // Stopping with no session open, or with the wrong id, is StaleSession.
    EXPECT_EQ(queue_stop_stream(state_, 1).error(), HidError::StaleSession);
    const auto id = open();
    ASSERT_TRUE(write(id, kModeOn));
    EXPECT_EQ(queue_stop_stream(state_, id + 1).error(), HidError::StaleSession);
    // The stop leaves software lighting without writing anything.
    ASSERT_TRUE(queue_stop_stream(state_, id));
    clock_->advance(10s);  // out of software lighting: no watchdog either
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(write(id, kKeepAlive));
    ASSERT_TRUE(close_session_blocking(state_, id));
    // Only the two writes: the stop sent nothing, and no release was due at the end.
    std::lock_guard lock(script_->mutex);
    // Only kModeOn and the keep-alive; the final event before "closed" carries a null error.
    EXPECT_EQ(script_->writes.size(), 2u);
    EXPECT_EQ(script_->journal->entries.back(), "closed");
    EXPECT_EQ(script_->journal->entries[script_->journal->entries.size() - 2], last_event(id, "null"));
}

TEST_F(SessionTest, ClosingWhateverIsOpen) {
    EXPECT_TRUE(close_open_session(state_));  // nothing open: nothing to do
    const auto id = open();
    ASSERT_TRUE(write(id, kModeOn));
    // Closes without needing the id; the session was in software lighting, so the release goes out
    // first.
    ASSERT_TRUE(close_open_session(state_));
    EXPECT_FALSE(script_->open);
    EXPECT_EQ(script_->journal->snapshot().back(), "closed");
    EXPECT_EQ(write(id, kKeepAlive).error(), HidError::StaleSession);
    std::lock_guard lock(script_->mutex);
    EXPECT_EQ(script_->writes.back(), release_on_wire());
}

TEST_F(SessionTest, ClosingIsClearedByTheNextOpen) {
    // A failed open leaves the flag as it was.
    state_.closing->store(true);
    // An id that matches no device fails before the flag is touched.
    EXPECT_FALSE(open_session(state_, environment_, "0000000000000000"));
    EXPECT_TRUE(state_.closing->load());
    // A successful open clears the flag so that the new session is not ended at once; the write
    // shows it runs.
    const auto id = open();
    EXPECT_FALSE(state_.closing->load());
    EXPECT_TRUE(write(id, kKeepAlive));
}

// The loop run directly on a queue filled beforehand, so that commands follow each
// other without an idle turn between them.
TEST(SessionTurnOrder, RefusedCommandEndsItsTurnBeforeTheWatchdog) {
    auto script = std::make_shared<DeviceScript>();
    auto clock = std::make_shared<ManualClock>();
    auto sink = std::make_shared<RecordingSink>(script->journal);
    // The input poll after the first write lets more than 5 s pass: the next
    // watchdog check would end the session.
    std::atomic<bool> advanced{false};
    // Only the first read advances the clock; exchange makes later reads do nothing.
    script->on_read = [&] {
        if (!advanced.exchange(true)) clock->advance(5s + 1ns);
    };
    // Report 1 in the input and output lists and no feature reports, as the fixture's descriptor
    // declares.
    HidCollection collection{0xFF1B, 0x91, {{1, {{8, 63}}}}, {{1, {{8, 63}}}}, {}};
    // The session starts already in software lighting, so the watchdog is armed and a release is
    // due at the end.
    ProtocolState protocol = initial_protocol_state(DeviceProfile::Win60He, 0xC365);
    protocol.live_mode = true;

    // Everything is queued before the loop runs, so commands come back to back with no idle turn.
    auto [commands, receiver] = make_bounded_queue<SessionCommand>(kCommandQueueCapacity);
    std::vector<ReplyReceiver<HidStatus>> replies;
    for (const Bytes& body : {kKeepAlive, win60_body({0x55}), kKeepAlive}) {
        auto [reply, waiting] = make_reply_slot<HidStatus>();
        ASSERT_EQ(commands.try_push(SessionCommand(WriteCommand{1, false, body, std::move(reply)})),
                  PushResult::Queued);
        replies.push_back(std::move(waiting));
    }
    // The close comes last, so session_io_loop returns once all commands are handled and the call
    // is synchronous.
    ASSERT_EQ(commands.try_push(SessionCommand(CloseCommand{})), PushResult::Queued);

    // Arguments in order: receiver, sink, a closing flag left false, session id 9, the scripted
    // device, collection, protocol state and clock.
    session_io_loop({std::move(receiver), sink, std::make_shared<std::atomic<bool>>(false), 9,
                     std::make_unique<testing::ScriptedDevice>(script), collection, std::move(protocol), clock});

    // Zero waits only read answers the loop has already given.
    const auto first = replies[0].wait(0ms, 0ms);
    const auto refused = replies[1].wait(0ms, 0ms);
    const auto behind = replies[2].wait(0ms, 0ms);
    ASSERT_TRUE(first && refused && behind) << "every command was answered";
    EXPECT_TRUE(*first);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), HidError::CommandNotAllowed);
    EXPECT_TRUE(*behind) << "the good write behind the refused one was carried out";
    // The good write behind the refused one went out, and the final event has a null error, not
    // HID_PLAYBACK_INTERRUPTED, so the clock jump did not end the session first.
    EXPECT_EQ(script->journal->snapshot(),
              (std::vector<std::string>{"write 1:1", "write 1:1", "write 1:23", last_event(9, "null"), "closed"}));
}

// The sending end of a reply slot whose caller `abandon` makes give up, as one whose 2 s ran out.
template <typename T>
ReplySender<T> reply_slot(std::function<void()>& abandon) {
    // The receiver is kept in a shared_ptr so the lambda stays copyable for std::function. A zero
    // wait returns with no answer, leaving the slot given up on.
    auto [reply, waiting] = make_reply_slot<T>();
    abandon = [w = std::make_shared<ReplyReceiver<T>>(std::move(waiting))] { (void)w->wait(0ms, 0ms); };
    return std::move(reply);
}

// Every kind of command, queued for a thread that reaches it only after its caller has given
// up: it is dropped unsent. The same command with its caller still waiting is carried out, so
// each row shows what the drop prevents.
TEST(SessionTurnOrder, CommandWhoseCallerGaveUpIsNeverCarriedOut) {
    // win60 declares input and output report 1; s75 declares only feature report 0 of 64 bytes.
    const HidCollection win60{0xFF1B, 0x91, {{1, {{8, 63}}}}, {{1, {{8, 63}}}}, {}};
    const HidCollection s75{0xFF13, 0x01, {}, {}, {{0, {{8, 64}}}}};
    ProtocolState streaming = initial_protocol_state(DeviceProfile::Win60He, 0xC365);
    streaming.live_mode = true;
    const ProtocolState s75_idle{.device_profile = DeviceProfile::S75Pro, .family = S75State{}};
    // A Nova75 already verified and in software lighting at its Rgb stage, ready for a frame
    // block.
    const ProtocolState nova_frame{.device_profile = DeviceProfile::Nova75, .live_mode = true, .verified = true,
                                   .family = S75State{.stage = S75Stage::Rgb}};
    Bytes probe(64, 0);
    probe[0] = 0x04;
    probe[1] = 0xF5;
    probe[8] = 0x09;
    // The Nova75's frame: each key's group [key id, 0x11, 0x22, 0x33] in slot order.
    Bytes block(512, 0);
    const auto& order = sim::S75Keyboard::key_order(sim::S75Keyboard::Model::Nova75);
    // Four bytes per slot in a 512-byte block, so the key order must have at most 128 entries.
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
        const std::uint8_t group[] = {order[slot], 0x11, 0x22, 0x33};
        std::copy(std::begin(group), std::end(group), block.begin() + 4 * slot);
    }
    // Prepends the report id: a 63-byte body becomes 64 bytes.
    const auto with_id = [](std::uint8_t id, std::span<const std::uint8_t> body) {
        Bytes report(body.size() + 1, id);
        std::copy(body.begin(), body.end(), report.begin() + 1);
        return report;
    };
    // Counts a report as sent if it appears among output writes or feature reports.
    const auto sent = [](const Bytes& report) {
        return [report](DeviceScript& script) {
            std::lock_guard lock(script.mutex);
            return std::ranges::count(script.writes, report) + std::ranges::count(script.features_sent, report) > 0;
        };
    };

    struct Case {
        const char* what;
        const HidCollection& collection;
        const ProtocolState& state;
        // The command, its reply slot given up on by `abandon`.
        std::function<SessionCommand(std::function<void()>& abandon)> command;
        std::function<bool(DeviceScript&)> carried_out;
    };
    const Case cases[] = {
        {"a lone write", win60, streaming,
         [](auto& abandon) { return WriteCommand{1, false, kKeepAlive, reply_slot<HidStatus>(abandon)}; },
         sent(with_id(1, kKeepAlive))},
        {"a paced frame", win60, streaming,
         [](auto& abandon) {
             return PacedFrameCommand{1, false, {{kKeepAlive, 2}, {kKeepAlive, 2}}, reply_slot<HidStatus>(abandon)};
         },
         sent(with_id(1, kKeepAlive))},
        {"a feature write", s75, s75_idle,
         [&](auto& abandon) { return WriteCommand{0, true, probe, reply_slot<HidStatus>(abandon)}; },
         sent(with_id(0, probe))},
        {"a feature read", s75, s75_idle,
         [](auto& abandon) { return ReadFeatureCommand{0, reply_slot<HidResult<Bytes>>(abandon)}; },
         [](DeviceScript& script) {
             std::lock_guard lock(script.mutex);
             return script.feature_answers.empty();  // its one answer was taken
         }},
        {"a Nova75 block", s75, nova_frame,
         [&](auto& abandon) { return NovaFrameCommand{block, reply_slot<HidResult<std::uint32_t>>(abandon)}; },
         sent(with_id(0, std::span(block).first(64)))},
        // Carried out, a stop ends software lighting: no release at the session's end.
        {"a stop", win60, streaming, [](auto& abandon) { return StopStreamCommand{reply_slot<HidStatus>(abandon)}; },
         [&](DeviceScript& script) { return !sent(release_on_wire())(script); }},
    };
    for (const auto& c : cases) {
        for (const bool gave_up : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (gave_up ? ", its caller gone" : ", its caller waiting"));
            auto script = std::make_shared<DeviceScript>();
            // The single answer for the feature read case; the other cases leave it untouched.
            script->feature_answers.push_back(Bytes(65, 0));
            auto [commands, receiver] = make_bounded_queue<SessionCommand>(kCommandQueueCapacity);
            std::function<void()> abandon;
            ASSERT_EQ(commands.try_push(c.command(abandon)), PushResult::Queued);
            ASSERT_EQ(commands.try_push(SessionCommand(CloseCommand{})), PushResult::Queued);
            // Giving up before the loop runs means the caller is already gone when the thread
            // reaches the command.
            if (gave_up) abandon();
            session_io_loop({std::move(receiver), std::make_shared<RecordingSink>(script->journal),
                             std::make_shared<std::atomic<bool>>(false), 9,
                             std::make_unique<testing::ScriptedDevice>(script), c.collection, c.state,
                             std::make_shared<ManualClock>()});
            // Carried out exactly when the caller was still waiting; either way the session ends
            // closed.
            EXPECT_EQ(c.carried_out(*script), !gave_up);
            EXPECT_EQ(script->journal->snapshot().back(), "closed");
        }
    }
}

TEST(InputFilter, DeclaredReportsOnly) {
    // unnumbered declares input id 0 of 32 bytes; numbered declares ids 1 and 2 with bodies of 63
    // and 3 bytes.
    HidCollection unnumbered{0xFF60, 0x61, {{0, {{8, 32}}}}, {}, {}};
    HidCollection numbered{0xFF1B, 0x91, {{1, {{8, 63}}}, {2, {{8, 3}}}}, {}, {}};
    struct Case {
        const char* what;
        const HidCollection* collection;
        Bytes read;
        std::optional<std::uint8_t> id;
        std::size_t body;
    };
    // 33 bytes for a 32-byte id 0 report are accepted only when the first byte is 0, which is then
    // stripped; the same length with 5 first is refused.
    Bytes unnumbered_with_zero(33, 5);
    unnumbered_with_zero[0] = 0;
    Bytes unnumbered_with_other(33, 5);
    Bytes numbered_ok(64, 0);
    numbered_ok[0] = 1;
    Bytes second{2, 9, 9, 9};
    const Case cases[] = {
        {"id 0 as declared", &unnumbered, Bytes(32, 4), 0, 32},
        {"id 0 with its leading 0", &unnumbered, unnumbered_with_zero, 0, 32},
        {"33 bytes not starting with 0", &unnumbered, unnumbered_with_other, std::nullopt, 0},
        {"numbered", &numbered, numbered_ok, 1, 63},
        {"numbered second report", &numbered, second, 2, 3},
        {"numbered, wrong size", &numbered, Bytes{1, 2, 3}, std::nullopt, 0},
        {"undeclared id", &numbered, Bytes{7, 1, 2, 3}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Yields the report id and the body without the id byte, or nothing when the read matches
        // no declared report.
        const auto accepted = filter_input_report(*c.collection, c.read);
        ASSERT_EQ(accepted.has_value(), c.id.has_value()) << c.what;
        if (accepted) {
            EXPECT_EQ(accepted->report_id, *c.id) << c.what;
            EXPECT_EQ(accepted->body.size(), c.body) << c.what;
        }
    }
}

TEST(HidInputEvent, ExactJson) {
    EXPECT_EQ(serialize_hid_input({7, 1, {1, 255}, false, std::nullopt}),
              R"({"session":7,"reportId":1,"data":[1,255],"disconnected":false,"error":null})");
    // The largest uint64 session id is printed in full, and an error appears as its code string.
    EXPECT_EQ(serialize_hid_input({18446744073709551615ULL, 0, {}, true, HidError::PlaybackInterrupted}),
              R"({"session":18446744073709551615,"reportId":0,"data":[],"disconnected":true,"error":"HID_PLAYBACK_INTERRUPTED"})");
}

}  // namespace
}  // namespace corvessa
