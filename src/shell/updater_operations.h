#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hid/event_sink.h"
#include "hid/hid_commands.h"
#include "updater/updater.h"

namespace corvessa {

// The event that carries a download's progress to the page, with the payload
// {"event": "Started", "data": {"contentLength": N or null}} once, then
// {"event": "Progress", "data": {"chunkLength": N}} for the pieces received since the last
// one (at least 1/200 of the announced size or 64 KiB, or whatever came once 2 s have
// passed since the last event, the rest before the answer).
inline constexpr std::string_view kUpdaterProgressEvent = "updater-progress";

bool is_updater_operation(std::string_view operation);

struct UpdaterCall {
    std::shared_ptr<Updater> updater;  // none: no feed, as without one
    std::shared_ptr<EventSink> events;
    // Ends this process and starts the installed program; called after a successful
    // install that asked for it ("restartAfterInstall": true), once the answer is sent.
    std::function<void()> restart;
};

// Answers "updater:check", "updater:download" or "updater:install" on a thread of its
// own (a download takes long, and no caller may wait on the network), calling `answer`
// there exactly once; "resources:close" (the page closing its update handle) drops the
// offer and any downloaded package and answers null at once:
//   check    -> null, or {"version", "currentVersion", "body": text or null}; in a build
//               without an update feed {"configured": false}
//   download -> null once the package is downloaded and its signature verified
//   install  -> {"version", "bytes", "replaced"}; the devhost's updater replaces nothing
// A failure is a text "check: ...", "download: ..." or "install: ..." naming the step.
void run_updater_operation(std::string_view operation, const nlohmann::json& args, const UpdaterCall& call,
                           Responder answer);

}  // namespace corvessa
