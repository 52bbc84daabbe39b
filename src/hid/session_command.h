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

using SessionCommand = std::variant<NovaFrameCommand, WriteCommand, ReadFeatureCommand, StopStreamCommand, CloseCommand>;

inline constexpr std::size_t kCommandQueueCapacity = 16;

using CommandSender = QueueSender<SessionCommand>;
using CommandReceiver = QueueReceiver<SessionCommand>;

}  // namespace corvessa
