#include "shell/updater_operations.h"

#include <string>
#include <thread>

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
        const auto done = updater.download([&call](const DownloadProgress& progress) {
            if (call.events) emit_progress(*call.events, progress);
        });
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
    return operation == op::updater_check || operation == op::updater_download || operation == op::updater_install;
}

void run_updater_operation(std::string_view operation, const nlohmann::json& args, const UpdaterCall& call,
                           Responder answer) {
    if (!call.updater || !call.updater->has_feed()) {
        // Without a feed there is never an update, and so nothing to download or install.
        if (operation == op::updater_check) return answer(CommandOutcome::success(nullptr));
        return answer(CommandOutcome::failure(std::string(operation) + " is not available"));
    }
    const bool restart_requested =
        args.is_object() && args.contains("restartAfterInstall") && args["restartAfterInstall"] == true;
    try {
        std::thread([operation = std::string(operation), restart_requested, call, answer]() {
            bool restart = false;
            CommandOutcome outcome;
            try {
                outcome = answer_operation(operation, restart_requested, call, restart);
            } catch (...) {
                // Nothing may leave this thread; the page still gets its answer.
                outcome = CommandOutcome::failure(operation.substr(operation.find(':') + 1) + ": unexpected failure");
            }
            answer(std::move(outcome));
            if (restart && call.restart) call.restart();
        }).detach();
    } catch (const std::system_error&) {
        answer(CommandOutcome::failure(std::string(operation) + " could not be started"));
    }
}

}  // namespace corvessa
