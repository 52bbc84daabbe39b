#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hid/event_sink.h"
#include "hid/hid_commands.h"
#include "hid/owned_threads.h"
#include "updater/updater.h"

namespace corvessa {

// The event that carries a download's progress to the page, with the payload
// {"event": "Started", "data": {"contentLength": N or null}} once, then
// {"event": "Progress", "data": {"chunkLength": N}} for the pieces received since the last
// one (at least 1/200 of the announced size or 64 KiB, or whatever came once 2 s have
// passed since the last event, the rest before the answer).
inline constexpr std::string_view kUpdaterProgressEvent = "updater-progress";

// The name of each update step's thread (what `ps -L` and /proc/PID/task/*/comm show).
inline constexpr const char* kUpdaterStepThreadName = "corvessa-update";

// The operations `UpdaterSteps::run` answers.
bool is_updater_operation(std::string_view operation);

struct UpdaterCall {
    std::shared_ptr<Updater> updater;  // none: no feed, as without one
    std::shared_ptr<EventSink> events;
    // Ends this process and starts the installed program; called after a successful
    // install that asked for it ("restartAfterInstall": true), once the answer is sent.
    std::function<void()> restart;
};

// Runs the page's update operations, each on a thread of its own (a download takes long,
// and no caller may wait on the network), and owns those threads: none of them outlives
// this, so that no transfer is still inside libcurl or OpenSSL while the process that
// ends normally tears them down.
class UpdaterSteps {
public:
    explicit UpdaterSteps(UpdaterCall call);
    // Ends as `end` does and waits for every step's thread to be gone, however long its
    // cancelled transfer takes to stop (each is bounded by its own time-outs).
    ~UpdaterSteps();
    UpdaterSteps(const UpdaterSteps&) = delete;
    UpdaterSteps& operator=(const UpdaterSteps&) = delete;

    // Answers "updater:check", "updater:download" or "updater:install" on a thread of its
    // own, calling `answer` there exactly once; "resources:close" (the page closing its
    // update handle) drops the offer and any downloaded package and answers null at once:
    //   check    -> null, or {"version", "currentVersion", "body": text or null}; in a build
    //               without an update feed {"configured": false}
    //   download -> null once the package is downloaded and its signature verified
    //   install  -> {"version", "bytes", "replaced"}; the devhost's updater replaces nothing
    // A failure is a text "check: ...", "download: ..." or "install: ..." naming the step.
    void run(std::string_view operation, const nlohmann::json& args, Responder answer);

    // For an owner that is ending: cancels the running check or download at once, and every
    // one asked for later, and waits at most `limit` for every step's thread to be gone;
    // true when none runs any more.
    bool end(std::chrono::milliseconds limit);

private:
    void start(std::function<void()> body);

    const UpdaterCall call_;
    // Declared after what the steps use, so that it goes (and joins them) first.
    OwnedThreads steps_;
};

}  // namespace corvessa
