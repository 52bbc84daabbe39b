/*
 * Turns one named command call with JSON arguments into a call on the HID commands or the shell
 * operations, and answers through the call's own respond callback. Each branch reads its arguments
 * through one Arguments object, which records only the first missing or malformed key. answer_or
 * then either answers that error or runs the command, so no command runs with partly converted
 * arguments. Link commands open entries from fixed constants, never a caller-supplied address. A
 * name that matches no branch returns false without calling respond.
 */
#include "main/command_dispatcher.h"

#include <array>
#include <limits>

namespace corvessa {
namespace {

// Fixed kind-to-link table that contact_link searches in order, so open_contact_link can only ever
// open one of these three entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kContactLinks{{
    {"email", "mailto:support@corvessa.app"},
    {"website", "https://corvessa.app/"},
    {"tiktok", "https://www.tiktok.com/@corvessa.app"},
}};
constexpr std::string_view kReportIssueLink = "https://forms.corvessa.app/report-issue";

// Takes the arguments of one call in order; the first that is missing or does not
// convert becomes the call's argument error.
class Arguments {
public:
    // Keeps references to the command name and the JSON, so both must outlive the object;
    // dispatch_command keeps it only for one call.
    Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    std::optional<std::string> error() const { return error_; }

    // An absent key gives an empty string and records the missing-key error; a present non-string
    // records a type error. Either way the value only counts when error() is empty.
    std::string text(std::string_view key) {
        const auto* value = find(key);
        if (value == nullptr) return {};
        if (!value->is_string()) return fail(key, "expected a string"), std::string{};
        return value->get<std::string>();
    }

    // The range is 0 to max inclusive: with max 255, 255 passes while 256 or -1 fail. Any failure
    // returns 0, so the result only counts when error() is empty.
    std::uint64_t integer(std::string_view key, std::uint64_t max) {
        const auto* value = find(key);
        if (value == nullptr) return 0;
        const auto number = as_integer(*value, max);
        if (!number) return fail(key, "expected an integer from 0 to " + std::to_string(max)), 0;
        return *number;
    }

    // One bad element fails the whole array: [1, 2.0] or [1, "2"] is refused, not truncated.
    Bytes bytes(std::string_view key) {
        const auto* value = find(key);
        if (value == nullptr) return {};
        auto out = byte_array(*value);
        if (!out) return fail(key, "expected an array of integers from 0 to 255"), Bytes{};
        return std::move(*out);
    }

    bool boolean(std::string_view key) {
        const auto* value = find(key);
        if (value == nullptr) return false;
        if (!value->is_boolean()) return fail(key, "expected a boolean"), false;
        return value->get<bool>();
    }

    // A paced frame: "reports", 1 to 16 byte arrays, and "waits", the milliseconds after each
    // report, one per report, each at most 50 and together at most 100. A report's length is
    // judged later, as a lone write's is, with the same code.
    std::vector<PacedReport> paced_reports(std::string_view reports_key, std::string_view waits_key) {
        // Reports are converted before waits, so a bad report is the error reported even when
        // waits is wrong too.
        const auto* reports = find(reports_key);
        if (reports == nullptr) return {};
        constexpr auto reports_reason = "expected an array of 1 to 16 reports, each an array of integers from 0 to 255";
        if (!reports->is_array() || reports->empty() || reports->size() > kPacedFrameMaxReports) {
            return fail(reports_key, reports_reason), std::vector<PacedReport>{};
        }
        std::vector<PacedReport> out;
        out.reserve(reports->size());
        for (const auto& element : *reports) {
            auto data = byte_array(element);
            if (!data) {
                return fail(reports_key, reports_reason), std::vector<PacedReport>{};
            }
            out.push_back({std::move(*data), 0});
        }
        const auto* waits = find(waits_key);
        // A missing waits key returns an empty list; find has already recorded the missing-key
        // error.
        if (waits == nullptr) return {};
        // The reason names the expected count, e.g. three reports give "one integer per report
        // (3)".
        const auto waits_reason = "expected an array of one integer per report (" + std::to_string(out.size()) +
                                  "), each from 0 to 50, together at most 100";
        if (!waits->is_array() || waits->size() != out.size()) return fail(waits_key, waits_reason), std::vector<PacedReport>{};
        // Each wait is capped alone by as_integer, then the sum is checked: waits [50, 50, 1] each
        // pass, but their total of 101 fails.
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto wait = as_integer((*waits)[i], kPacedReportMaxWaitMs);
            if (!wait) return fail(waits_key, waits_reason), std::vector<PacedReport>{};
            out[i].wait_ms = static_cast<std::uint32_t>(*wait);
            total += out[i].wait_ms;
        }
        if (total > kPacedFrameMaxWaitMs) return fail(waits_key, waits_reason), std::vector<PacedReport>{};
        return out;
    }

    // How many leading bytes of each report its echo repeats: 0 to 64, and no more than the
    // shortest of the frame's `reports`.
    std::uint8_t echo_length(std::string_view key, const std::vector<PacedReport>& reports) {
        // Runs after paced_reports. If that failed, find returns null at once, the echo stays 0
        // and the first error is kept.
        const auto* value = find(key);
        if (value == nullptr) return 0;
        const auto echo = as_integer(*value, kPacedMaxEcho);
        if (!echo || !paced_echo_in_bounds(reports, *echo)) {
            return fail(key, "expected an integer from 0 to 64, at most the length of the shortest report"), 0;
        }
        return static_cast<std::uint8_t>(*echo);
    }

private:
    // Returns none for a non-array or for any element outside 0 to 255, and leaves the wording of
    // the error to the caller.
    static std::optional<Bytes> byte_array(const nlohmann::json& value) {
        if (!value.is_array()) return std::nullopt;
        Bytes out;
        out.reserve(value.size());
        for (const auto& element : value) {
            const auto number = as_integer(element, 255);
            if (!number) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(*number));
        }
        return out;
    }

    // Integers written without fraction or exponent only: the JSON reader keeps
    // those as integer kinds, and anything else as a float.
    static std::optional<std::uint64_t> as_integer(const nlohmann::json& value, std::uint64_t max) {
        // A non-negative number can be held as either integer kind, so both are accepted. Negative
        // signed values, floats and all other kinds are refused.
        std::uint64_t number = 0;
        if (value.is_number_unsigned()) {
            number = value.get<std::uint64_t>();
        } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
            number = static_cast<std::uint64_t>(value.get<std::int64_t>());
        } else {
            return std::nullopt;
        }
        if (number > max) return std::nullopt;
        return number;
    }

    // Once an error exists it returns null without recording another, so later getters cannot
    // overwrite the first message. A non-object args makes every key count as missing.
    const nlohmann::json* find(std::string_view key) {
        if (error_) return nullptr;
        if (args_.is_object()) {
            const auto found = args_.find(key);
            if (found != args_.end()) return &*found;
        }
        fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
        return nullptr;
    }

    // Only the first failure is kept: a missing "session" followed by a bad "data" reports only
    // the session.
    void fail(std::string_view key, const std::string& reason) {
        if (!error_) {
            error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
        }
    }

    std::string_view command_;
    const nlohmann::json& args_;
    std::optional<std::string> error_;
};

// Upper bound for session ids, so any 64-bit value passes the range check.
constexpr std::uint64_t kAnySession = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Compared exactly and case-sensitively: "Email" finds no link.
std::optional<std::string_view> contact_link(std::string_view kind) {
    for (const auto& [name, link] : kContactLinks) {
        if (name == kind) return link;
    }
    return std::nullopt;
}

std::string_view report_issue_link() { return kReportIssueLink; }

CommandDispatcher::CommandDispatcher(std::shared_ptr<HidCommands> hid, std::shared_ptr<ShellOperations> shell)
    : hid_(std::move(hid)), shell_(std::move(shell)) {}

bool CommandDispatcher::dispatch_command(CommandCall call) {
    const std::string& name = call.name;
    // Each branch calls its getters first, then answer_or checks the error they built up.
    Arguments args(name, call.args);
    // Moved out so a branch can hand respond on to the command, which may answer later.
    auto respond = std::move(call.respond);
    // Runs the command once its arguments converted; otherwise answers the error.
    const auto answer_or = [&](auto&& run) {
        if (auto error = args.error()) {
            respond(CommandOutcome::failure(*error));
        } else {
            run();
        }
        return true;
    };
    const auto link_outcome = [](const std::expected<void, std::string>& opened) {
        return opened ? CommandOutcome::success(nullptr) : CommandOutcome::failure(opened.error());
    };

    if (name == "hid_list") return answer_or([&] { hid_->hid_list(std::move(respond)); });
    if (name == "hid_open") {
        auto id = args.text("id");
        return answer_or([&] { hid_->hid_open(std::move(id), std::move(respond)); });
    }
    if (name == "hid_close") {
        const auto session = args.integer("session", kAnySession);
        return answer_or([&] { hid_->hid_close(session, std::move(respond)); });
    }
    if (name == "hid_write" || name == "hid_write_feature") {
        const auto session = args.integer("session", kAnySession);
        // The cast cannot truncate, because integer has already refused anything above 255.
        const auto report_id = static_cast<std::uint8_t>(args.integer("reportId", 255));
        auto data = args.bytes("data");
        // Both write commands share one path and differ only in this flag.
        const bool feature = name == "hid_write_feature";
        return answer_or(
            [&] { hid_->write_report(session, report_id, feature, std::move(data), std::move(respond)); });
    }
    if (name == "hid_write_nova_frame") {
        const auto session = args.integer("session", kAnySession);
        auto data = args.bytes("data");
        return answer_or([&] { hid_->hid_write_nova_frame(session, std::move(data), std::move(respond)); });
    }
    if (name == "hid_write_paced") {
        const auto session = args.integer("session", kAnySession);
        const auto report_id = static_cast<std::uint8_t>(args.integer("reportId", 255));
        // Here "feature" is a required argument; for single writes the command name chooses it
        // instead.
        const bool feature = args.boolean("feature");
        auto reports = args.paced_reports("reports", "waits");
        // Judged against the converted reports, which are empty if conversion failed; error() then
        // already holds that failure, so the echo check adds nothing.
        const auto echo = args.echo_length("echo", reports);
        return answer_or([&] {
            hid_->hid_write_paced(session, report_id, feature, std::move(reports), echo, std::move(respond));
        });
    }
    if (name == "hid_read_feature") {
        const auto session = args.integer("session", kAnySession);
        const auto report_id = static_cast<std::uint8_t>(args.integer("reportId", 255));
        return answer_or([&] { hid_->hid_read_feature(session, report_id, std::move(respond)); });
    }
    if (name == "hid_stop_stream") {
        const auto session = args.integer("session", kAnySession);
        return answer_or([&] { hid_->hid_stop_stream(session, std::move(respond)); });
    }
    if (name == "hid_diagnostic_list") return answer_or([&] { hid_->hid_diagnostic_list(std::move(respond)); });
    if (name == "hid_diagnostic_descriptor") {
        auto id = args.text("id");
        return answer_or([&] { hid_->hid_diagnostic_descriptor(std::move(id), std::move(respond)); });
    }
    // Takes no arguments and answers success right after requesting exit.
    if (name == "desktop_exit") {
        shell_->request_exit();
        respond(CommandOutcome::success(nullptr));
        return true;
    }
    if (name == "desktop_hide") {
        // The shell's result is passed on unchanged as success or its error text.
        const auto hidden = shell_->desktop_hide(call.window);
        respond(hidden ? CommandOutcome::success(nullptr) : CommandOutcome::failure(hidden.error()));
        return true;
    }
    if (name == "open_contact_link") {
        const auto kind = args.text("kind");
        // An unknown kind answers kUnknownContactLink and opens nothing.
        return answer_or([&] {
            const auto link = contact_link(kind);
            if (!link) {
                respond(CommandOutcome::failure(std::string(kUnknownContactLink)));
                return;
            }
            respond(link_outcome(shell_->open_external_link(*link)));
        });
    }
    if (name == "open_report_issue") {
        // Takes no arguments and opens only the fixed issue link.
        respond(link_outcome(shell_->open_external_link(kReportIssueLink)));
        return true;
    }
    // Leaves respond unanswered so the caller can reject the name as not found.
    return false;
}

}  // namespace corvessa
