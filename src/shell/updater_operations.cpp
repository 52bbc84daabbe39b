#include "shell/updater_operations.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "config/permissions.h"

namespace corvessa {
namespace {

namespace op = platform_operation;

std::string step_name(UpdateFailure::Step step) {
    switch (step) {
        case UpdateFailure::Step::Check: return "check";
        case UpdateFailure::Step::Download: return "download";
        case UpdateFailure::Step::Install: return "install";
    }
    return "update";
}

CommandOutcome failed(const UpdateFailure& failure) {
    return CommandOutcome::failure(step_name(failure.step) + ": " + failure.detail);
}

nlohmann::ordered_json offer_answer(const UpdateOffer& offer, std::string_view current) {
    nlohmann::ordered_json answer;
    answer["version"] = offer.version;
    answer["currentVersion"] = std::string(current);
    answer["body"] = offer.notes ? nlohmann::ordered_json(*offer.notes) : nlohmann::ordered_json(nullptr);
    return answer;
}

void emit_progress(EventSink& events, const DownloadProgress& progress) {
    nlohmann::ordered_json payload;
    if (progress.kind == DownloadProgress::Kind::Started) {
        payload["event"] = "Started";
        payload["data"]["contentLength"] =
            progress.content_length ? nlohmann::ordered_json(*progress.content_length) : nlohmann::ordered_json(nullptr);
    } else {
        payload["event"] = "Progress";
        payload["data"]["chunkLength"] = progress.chunk_length;
    }
    events.emit_to_main(kUpdaterProgressEvent, payload.dump());
}

// Progress pieces are summed into events of at least this share of the announced size
// (or this many bytes when none is announced), so that a large download sends the page a
// few hundred events rather than one per network read; the sum is always exact. A slow
// download still sends one at least this often while bytes arrive, since the page takes
// a long silence for a download that has stopped.
constexpr std::uint64_t kProgressShares = 200;
constexpr std::uint64_t kMinProgressBytes = 64 * 1024;
constexpr std::chrono::seconds kMaxProgressSilence{2};

class ProgressEvents {
public:
    explicit ProgressEvents(EventSink* events) : events_(events) {}
    void on(const DownloadProgress& progress) {
        if (events_ == nullptr) return;
        if (progress.kind == DownloadProgress::Kind::Started) {
            if (progress.content_length) step_ = std::max(kMinProgressBytes, *progress.content_length / kProgressShares);
            emit_progress(*events_, progress);
            last_event_ = std::chrono::steady_clock::now();
            return;
        }
        pending_ += progress.chunk_length;
        const bool quiet_too_long = std::chrono::steady_clock::now() - last_event_ >= kMaxProgressSilence;
        if (pending_ >= step_ || quiet_too_long) flush();
    }
    void flush() {
        if (events_ == nullptr || pending_ == 0) return;
        emit_progress(*events_, {DownloadProgress::Kind::Progress, std::nullopt, pending_});
        pending_ = 0;
        last_event_ = std::chrono::steady_clock::now();
    }

private:
    EventSink* events_;
    std::chrono::steady_clock::time_point last_event_ = std::chrono::steady_clock::now();
    std::uint64_t step_ = kMinProgressBytes;
    std::uint64_t pending_ = 0;
};

// The operation itself, on the worker thread.
CommandOutcome answer_operation(const std::string& operation, bool restart_requested, const UpdaterCall& call,
                                bool& restart) {
    Updater& updater = *call.updater;
    if (operation == op::updater_check) {
        const auto offer = updater.check();
        if (!offer) return failed(offer.error());
        if (!*offer) return CommandOutcome::success(nullptr);
        return CommandOutcome::success(offer_answer(**offer, updater.running_version()));
    }
    if (operation == op::updater_download) {
        ProgressEvents events(call.events.get());
        const auto done = updater.download([&events](const DownloadProgress& progress) { events.on(progress); });
        events.flush();  // before the answer, so that a finished download shows all its bytes
        return done ? CommandOutcome::success(nullptr) : failed(done.error());
    }
    const auto report = updater.install();
    if (!report) return failed(report.error());
    restart = report->replaced && restart_requested;
    nlohmann::ordered_json answer;
    answer["version"] = report->version;
    answer["bytes"] = report->bytes;
    answer["replaced"] = report->replaced;
    return CommandOutcome::success(std::move(answer));
}

}  // namespace

bool is_updater_operation(std::string_view operation) {
    return operation == op::updater_check || operation == op::updater_download || operation == op::updater_install ||
           operation == op::resources_close;
}

UpdaterSteps::UpdaterSteps(UpdaterCall call) : call_(std::move(call)) {}

UpdaterSteps::~UpdaterSteps() {
    // Every transfer is cancelled at once; `steps_` then waits for their threads.
    if (call_.updater) call_.updater->end(std::chrono::milliseconds(0));
}

void UpdaterSteps::run(std::string_view operation, const nlohmann::json& args, Responder answer) {
    if (operation == op::resources_close) {
        // The page's one resource is the update handle: closing it drops the offer and
        // the downloaded package at once.
        if (call_.updater) call_.updater->close();
        return answer(CommandOutcome::success(nullptr));
    }
    if (!call_.updater || !call_.updater->has_feed()) {
        // A build without a feed says so, rather than that this is the latest version; there
        // is nothing to download or install.
        if (operation == op::updater_check) return answer(CommandOutcome::success(nlohmann::ordered_json{{"configured", false}}));
        return answer(CommandOutcome::failure(std::string(operation) + " is not available"));
    }
    const bool restart_requested =
        args.is_object() && args.contains("restartAfterInstall") && args["restartAfterInstall"] == true;
    try {
        start([this, operation = std::string(operation), restart_requested, answer] {
            bool restart = false;
            CommandOutcome outcome;
            try {
                outcome = answer_operation(operation, restart_requested, call_, restart);
            } catch (...) {
                // Nothing may leave this thread; the page still gets its answer.
                outcome = CommandOutcome::failure(operation.substr(operation.find(':') + 1) + ": unexpected failure");
            }
            answer(std::move(outcome));
            if (restart && call_.restart) call_.restart();
        });
    } catch (const std::system_error&) {
        answer(CommandOutcome::failure(std::string(operation) + " could not be started"));
    }
}

void UpdaterSteps::start(std::function<void()> body) {
    steps_.start([body = std::move(body)] {
        pthread_setname_np(pthread_self(), kUpdaterStepThreadName);
        body();
    });
}

bool UpdaterSteps::end(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (call_.updater) call_.updater->end(limit);
    return steps_.wait_until(deadline);
}

}  // namespace corvessa
