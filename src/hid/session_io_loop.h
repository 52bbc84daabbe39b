#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hid-descriptor/report_model.h"
#include "hid-profiles/protocol_state.h"
#include "hid/event_sink.h"
#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"
#include "hid/session_command.h"

namespace corvessa {

inline constexpr auto kCommandWait = std::chrono::milliseconds(2);
inline constexpr auto kWatchdogLimit = std::chrono::seconds(5);
inline constexpr auto kNovaBlockLimit = std::chrono::milliseconds(100);
inline constexpr auto kNovaReportGap = std::chrono::milliseconds(2);
// Far above a paced frame's own waits (at most 100 ms) and far below a caller's 2 s reply limit.
inline constexpr auto kPacedFrameLimit = std::chrono::milliseconds(500);
// The longest sleep of a wait inside a paced frame: a close is looked at, and input read, between
// two, so a close never waits for more than one slice of it.
inline constexpr auto kWaitSlice = std::chrono::milliseconds(2);
// How often a paced frame looks for an answer or echo it waits for. A keyboard answers within
// about a millisecond.
inline constexpr auto kAnswerPollGap = std::chrono::microseconds(200);
// Input reports read in one go inside a paced frame at most, so that a keyboard flooding its
// input cannot hold the frame there.
inline constexpr std::size_t kInputDrainLimit = 64;

struct HidInputEvent {
    std::uint64_t session = 0;
    std::uint8_t report_id = 0;
    Bytes data;
    bool disconnected = false;
    std::optional<HidError> error;
};

std::string serialize_hid_input(const HidInputEvent& event);

struct AcceptedInput {
    std::uint8_t report_id;
    std::span<const std::uint8_t> body;
};

// Matches n bytes read against the declared input reports; none when dropped.
std::optional<AcceptedInput> filter_input_report(const HidCollection& collection,
                                                 std::span<const std::uint8_t> read);

struct SessionContext {
    CommandReceiver commands;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<std::atomic<bool>> closing;
    std::uint64_t session = 0;
    std::unique_ptr<HidDevice> device;
    HidCollection collection;
    ProtocolState state;
    std::shared_ptr<const MonotonicClock> clock;
};

// The body of a session's I/O thread. Returns only after the end sequence: the
// release report where one is due, the last "hid-input" event, the device closed.
// Never throws.
void session_io_loop(SessionContext context) noexcept;

}  // namespace corvessa
