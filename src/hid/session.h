#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "hid/event_sink.h"
#include "hid-io/hid_backend.h"
#include "hid/hid_state.h"
#include "hid-io/monotonic_clock.h"
#include "hid/owned_threads.h"
#include "hid/session_io_loop.h"
#include "hid/thread_starter.h"

namespace corvessa {

// What a session needs besides HidState: the HID library, where its events go,
// the clock its limits run on, and how threads are started (the session's I/O
// thread, and the command workers of HidCommands).
struct SessionEnvironment {
    std::shared_ptr<HidBackend> backend;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<const MonotonicClock> clock = steady_monotonic_clock();
    ThreadStarter start_thread = default_thread_starter();
};

inline constexpr auto kReplyTimeout = std::chrono::seconds(2);
// How much longer a caller waits for a command that the session thread had already taken in
// hand when its 2 s ran out: a paced frame's own limit, with room for the report in progress
// and the wait after the last one. Together well inside the interface's 3 s per command.
inline constexpr auto kClaimedReplyGrace = kPacedFrameLimit + std::chrono::milliseconds(250);

HidResult<std::uint64_t> open_session(HidState& state, const SessionEnvironment& environment,
                                      std::string_view device_id);

HidStatus queue_write(HidState& state, std::uint64_t session, std::uint8_t report_id, bool feature, Bytes data);
// `echo`: see PacedFrameCommand.
HidStatus queue_paced_frame(HidState& state, std::uint64_t session, std::uint8_t report_id, bool feature,
                            std::vector<PacedReport> reports, std::uint8_t echo = 0);
HidResult<std::uint32_t> queue_nova_frame(HidState& state, std::uint64_t session, Bytes data);
HidResult<Bytes> queue_read_feature(HidState& state, std::uint64_t session, std::uint8_t report_id);
HidStatus queue_stop_stream(HidState& state, std::uint64_t session);

// Closing nothing is no error; returns once the session's thread has ended and
// its device is closed.
HidStatus close_session(SessionSlot& slot, std::uint64_t session);
HidStatus close_session_blocking(HidState& state, std::uint64_t session);
// Closes whatever session is open (its id no longer known to anyone).
HidStatus close_open_session(HidState& state);

// How long an ending process waits for the open session's release before it ends anyway.
inline constexpr auto kReleaseWaitAtEnd = std::chrono::seconds(1);

// The name of the thread a close begun by `begin_closing_open_session` runs on.
inline constexpr const char* kSessionCloseThreadName = "corvessa-close";

// `close_open_session` on a thread of its own, so that a caller can bound its wait for the
// release (an ending process, a page that replaces another): ready once the session's thread
// has sent its release report and closed its device, at once when no thread could be started
// (HID_IO, nothing closed). The close goes on after a wait for it has given up, on a thread
// that `owner` keeps: it never outlives `owner`.
std::future<HidStatus> begin_closing_open_session(HidState state, OwnedThreads& owner);

}  // namespace corvessa
