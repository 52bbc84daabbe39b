#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "hid/channel.h"
#include "hid-io/hid_error.h"

namespace corvessa {

using Bytes = std::vector<std::uint8_t>;

// One entry of a session's command queue. Each carries the sending end of its
// caller's one-entry reply slot.
struct NovaFrameCommand {
    Bytes data;  // the 512-byte block
    ReplySender<HidResult<std::uint32_t>> reply;
};

// A frame's reports of one report id and kind, each followed by its wait, sent by the session
// thread on its own clock so that a frame's pacing does not depend on how fast the page can call.
struct PacedReport {
    Bytes data;  // the report's bytes after its id
    std::uint32_t wait_ms = 0;  // the pause after this report, before the next one (or the reply)
};

inline constexpr std::size_t kPacedFrameMaxReports = 16;
inline constexpr std::uint32_t kPacedReportMaxWaitMs = 50;
inline constexpr std::uint32_t kPacedFrameMaxWaitMs = 100;  // all the waits of one frame together
inline constexpr std::uint8_t kPacedMaxEcho = 64;

struct PacedFrameCommand {
    std::uint8_t report_id = 0;
    bool feature = false;
    std::vector<PacedReport> reports;
    ReplySender<HidStatus> reply;
    // For a keyboard that echoes every report: after each report, an input report of the same
    // id whose first `echo` bytes are the report's own is awaited before the report's wait.
    // 0: nothing is awaited. At most the length of the shortest report.
    std::uint8_t echo = 0;
};

struct WriteCommand {
    std::uint8_t report_id = 0;
    bool feature = false;
    Bytes data;  // the report's bytes after its id
    ReplySender<HidStatus> reply;
};

struct ReadFeatureCommand {
    std::uint8_t report_id = 0;
    ReplySender<HidResult<Bytes>> reply;
};

struct StopStreamCommand {
    ReplySender<HidStatus> reply;
};

struct CloseCommand {};

using SessionCommand = std::variant<NovaFrameCommand, WriteCommand, ReadFeatureCommand, StopStreamCommand,
                                    PacedFrameCommand, CloseCommand>;

inline constexpr std::size_t kCommandQueueCapacity = 16;

using CommandSender = QueueSender<SessionCommand>;
using CommandReceiver = QueueReceiver<SessionCommand>;

}  // namespace corvessa
