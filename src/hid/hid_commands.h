#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "hid/job_pool.h"
#include "hid/session.h"

namespace corvessa {

// The answer of one command: its JSON value, or its failure (a JSON string).
struct CommandOutcome {
    bool ok = true;
    nlohmann::ordered_json value;

    static CommandOutcome success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
    static CommandOutcome failure(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
};

// Answers a call exactly once, from whatever thread finished it.
using Responder = std::function<void(CommandOutcome)>;

inline constexpr std::size_t kMaxReportBytes = 1024;
inline constexpr std::size_t kNovaBlockBytes = 512;

// Whether a paced frame keeps within its bounds: 1 to 16 reports of 1 to 1024 bytes, each wait
// at most 50 ms, all waits together at most 100 ms.
bool paced_frame_in_bounds(const std::vector<PacedReport>& reports) noexcept;
// Whether a paced frame's echo length fits: at most 64, and no longer than any of its reports.
bool paced_echo_in_bounds(const std::vector<PacedReport>& reports, std::uint64_t echo) noexcept;

// The eleven HID commands: length checks first, then one blocking job each. Session
// work and listing run on separate pools, so a listing never waits behind a
// session's writes.
class HidCommands {
public:
    HidCommands(HidState state, SessionEnvironment environment);

    void hid_list(Responder respond);
    void hid_open(std::string id, Responder respond);
    void hid_close(std::uint64_t session, Responder respond);
    void write_report(std::uint64_t session, std::uint8_t report_id, bool feature, Bytes data, Responder respond);
    void hid_write_nova_frame(std::uint64_t session, Bytes data, Responder respond);
    void hid_write_paced(std::uint64_t session, std::uint8_t report_id, bool feature, std::vector<PacedReport> reports,
                         std::uint8_t echo, Responder respond);
    void hid_read_feature(std::uint64_t session, std::uint8_t report_id, Responder respond);
    void hid_stop_stream(std::uint64_t session, Responder respond);
    void hid_diagnostic_list(Responder respond);
    void hid_diagnostic_descriptor(std::string id, Responder respond);
    // Closes whatever is open, in the background (a reloaded page no longer knows its session).
    void close_open_session();

    const HidState& state() const noexcept { return state_; }

private:
    void run(JobPool& pool, Responder respond, std::function<CommandOutcome()> body);

    HidState state_;
    SessionEnvironment environment_;
    JobPool session_jobs_;
    JobPool listing_jobs_;
};

}  // namespace corvessa
