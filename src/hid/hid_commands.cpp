/*
 * Turns the front end's HID commands into jobs and answers each one through its responder. Session
 * commands run on a pool of 32 workers, and listings and diagnostics run on a separate pool of 4.
 * Sizes and bounds are checked on the calling thread first, so a bad request is answered at once
 * without queuing. Each job captures copies of the state and environment it needs, and its result,
 * a success value or a HidError, is turned into a CommandOutcome.
 */
#include "hid/hid_commands.h"

#include <algorithm>

#include "hid/diagnostics.h"
#include "hid/listing.h"

namespace corvessa {
namespace {

constexpr std::size_t kSessionWorkers = 32;
constexpr std::size_t kListingWorkers = 4;

// Failures carry only the error's text name.
CommandOutcome error_outcome(HidError error) { return CommandOutcome::failure(std::string(to_string(error))); }

template <typename T, typename ToJson>
CommandOutcome outcome(const HidResult<T>& result, ToJson to_json_value) {
    if (!result) return error_outcome(result.error());
    return CommandOutcome::success(to_json_value(*result));
}

// A status with no value succeeds with a JSON null.
CommandOutcome outcome(const HidStatus& status) {
    if (!status) return error_outcome(status.error());
    return CommandOutcome::success(nullptr);
}

template <typename List>
nlohmann::ordered_json json_array(const List& list) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : list) array.push_back(to_json(item));
    return array;
}

}  // namespace

bool paced_frame_in_bounds(const std::vector<PacedReport>& reports) noexcept {
    // An empty frame, or one with more than kPacedFrameMaxReports reports, is refused before any
    // report is looked at.
    if (reports.empty() || reports.size() > kPacedFrameMaxReports) return false;
    std::uint32_t waits = 0;
    for (const auto& report : reports) {
        if (report.data.empty() || report.data.size() > kMaxReportBytes) return false;
        if (report.wait_ms > kPacedReportMaxWaitMs) return false;
        waits += report.wait_ms;
    }
    // Besides each wait being capped on its own, their sum is capped: even with every per-report
    // wait within its limit, the frame still fails if the waits add up past kPacedFrameMaxWaitMs.
    return waits <= kPacedFrameMaxWaitMs;
}

bool paced_echo_in_bounds(const std::vector<PacedReport>& reports, std::uint64_t echo) noexcept {
    // The echo must fit in every non-empty report: an echo of 4 with a 3-byte report in the frame
    // is refused.
    if (echo > kPacedMaxEcho) return false;
    // An empty report is refused for its length, as a lone write of it is, not for the echo.
    return std::ranges::all_of(reports, [echo](const PacedReport& report) {
        return report.data.empty() || echo <= report.data.size();
    });
}

HidCommands::HidCommands(HidState state, SessionEnvironment environment)
    : state_(std::move(state)),
      environment_(std::move(environment)),
      session_jobs_(kSessionWorkers, environment_.start_thread),
      listing_jobs_(kListingWorkers, environment_.start_thread) {}

void HidCommands::run(JobPool& pool, Responder respond, std::function<CommandOutcome()> body) {
    // Shared by the job and its refusal, of which exactly one runs.
    auto answer = std::make_shared<Responder>(std::move(respond));
    pool.submit(
        [answer, body = std::move(body)] {
            CommandOutcome result;
            try {
                result = body();
            } catch (...) {
                result = error_outcome(HidError::Io);  // a failed job
            }
            (*answer)(std::move(result));
        },
        [answer] { (*answer)(error_outcome(HidError::Io)); });  // no thread could run the job
}

void HidCommands::hid_list(Responder respond) {
    run(listing_jobs_, std::move(respond), [backend = environment_.backend] {
        return outcome(list_devices(*backend), [](const auto& list) { return json_array(list); });
    });
}

void HidCommands::hid_open(std::string id, Responder respond) {
    // The lambda captures copies of state_ and environment_, so the job does not refer to this
    // object's members once queued.
    run(session_jobs_, std::move(respond), [state = state_, environment = environment_, id = std::move(id)]() mutable {
        return outcome(open_session(state, environment, id), [](std::uint64_t session) {
            return nlohmann::ordered_json(session);
        });
    });
}

void HidCommands::hid_close(std::uint64_t session, Responder respond) {
    run(session_jobs_, std::move(respond),
        [state = state_, session]() mutable { return outcome(close_session_blocking(state, session)); });
}

void HidCommands::write_report(std::uint64_t session, std::uint8_t report_id, bool feature, Bytes data,
                               Responder respond) {
    // These are the same length limits each paced report must meet: 1 to kMaxReportBytes bytes.
    if (data.empty() || data.size() > kMaxReportBytes) {
        respond(error_outcome(HidError::InvalidReport));  // before any lock, nothing queued
        return;
    }
    run(session_jobs_, std::move(respond), [state = state_, session, report_id, feature, data = std::move(data)]() mutable {
        return outcome(queue_write(state, session, report_id, feature, std::move(data)));
    });
}

void HidCommands::hid_write_nova_frame(std::uint64_t session, Bytes data, Responder respond) {
    // A Nova frame must be exactly kNovaBlockBytes long. On success the job answers with a
    // millisecond count as a JSON number.
    if (data.size() != kNovaBlockBytes) {
        respond(error_outcome(HidError::InvalidReport));
        return;
    }
    run(session_jobs_, std::move(respond), [state = state_, session, data = std::move(data)]() mutable {
        return outcome(queue_nova_frame(state, session, std::move(data)),
                       [](std::uint32_t millis) { return nlohmann::ordered_json(millis); });
    });
}

void HidCommands::hid_write_paced(std::uint64_t session, std::uint8_t report_id, bool feature,
                                  std::vector<PacedReport> reports, std::uint8_t echo, Responder respond) {
    // Both the frame and echo checks run here, so a refused frame is answered without submitting a
    // job.
    if (!paced_frame_in_bounds(reports) || !paced_echo_in_bounds(reports, echo)) {
        respond(error_outcome(HidError::InvalidReport));  // before any lock, nothing queued
        return;
    }
    run(session_jobs_, std::move(respond),
        [state = state_, session, report_id, feature, reports = std::move(reports), echo]() mutable {
            return outcome(queue_paced_frame(state, session, report_id, feature, std::move(reports), echo));
        });
}

void HidCommands::hid_read_feature(std::uint64_t session, std::uint8_t report_id, Responder respond) {
    run(session_jobs_, std::move(respond), [state = state_, session, report_id]() mutable {
        return outcome(queue_read_feature(state, session, report_id),
                       [](const Bytes& bytes) { return nlohmann::ordered_json(bytes); });
    });
}

void HidCommands::hid_stop_stream(std::uint64_t session, Responder respond) {
    run(session_jobs_, std::move(respond),
        [state = state_, session]() mutable { return outcome(queue_stop_stream(state, session)); });
}

void HidCommands::close_open_session() {
    // This runs with a responder that discards the outcome, so no caller is told whether closing
    // succeeded.
    run(session_jobs_, [](CommandOutcome) {}, [state = state_]() mutable {
        return outcome(corvessa::close_open_session(state));
    });
}

void HidCommands::hid_diagnostic_list(Responder respond) {
    run(listing_jobs_, std::move(respond), [backend = environment_.backend] {
        return outcome(list_interfaces(*backend), [](const auto& list) { return json_array(list); });
    });
}

void HidCommands::hid_diagnostic_descriptor(std::string id, Responder respond) {
    // The descriptor read runs on the listing pool, not the session pool, even though it may open
    // the device.
    run(listing_jobs_, std::move(respond), [backend = environment_.backend, id = std::move(id)] {
        return outcome(read_interface_descriptor(*backend, id),
                       [](const HidDiagnosticEntry& entry) { return to_json(entry); });
    });
}

}  // namespace corvessa
