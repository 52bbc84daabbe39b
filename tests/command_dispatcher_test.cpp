/*
 * Drives CommandDispatcher through dispatch_command with a simulated HID backend holding one
 * keyboard and a shell that records its calls. The tests check which command names it accepts, how
 * argument errors are worded and ordered, that report lengths are checked before the session is
 * looked up, and what HID and shell commands answer. The fixture builds HidCommands in its
 * constructor body, so the dispatcher member starts with null pointers and is only assigned in
 * SetUp. Every command goes through call, which turns the asynchronous reply callback into a
 * bounded wait.
 */
#include <gtest/gtest.h>

#include <future>

#include "hid-descriptor/device_id.h"
#include "main/command_dispatcher.h"
#include "sim/sim_backend.h"

namespace corvessa {
namespace {

// Records each shell request as a short string in calls, so tests can compare the exact sequence;
// fail_links makes open_external_link fail with kUnableToOpenLink.
class FakeShell final : public ShellOperations {
public:
    void request_exit() override { calls.push_back("exit"); }
    std::expected<void, std::string> desktop_hide(std::string_view window) override {
        calls.push_back("hide " + std::string(window));
        return {};
    }
    std::expected<void, std::string> open_external_link(std::string_view url) override {
        calls.push_back("open " + std::string(url));
        // The attempt is recorded before failing, so a failed open still appears in calls.
        if (fail_links) return std::unexpected(std::string(kUnableToOpenLink));
        return {};
    }
    std::vector<std::string> calls;
    bool fail_links = false;
};

class NullSink final : public EventSink {
public:
    // Discards every event, so sessions can emit without any reader.
    void emit_to_main(std::string_view, std::string) override {}
};

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        sim::SimInterface keyboard;
        // The path given here is what later tests pass to device_id_for_path to get the id that
        // hid_list reports.
        keyboard.info = {"/dev/hidraw1", 0x2E3C, 0xC365, 0xFF1B, 0x0091, std::string("AULA WIN60 HE")};
        keyboard.descriptor =
            sim::build_descriptor(0xFF1B, 0x0091, {{ReportKind::Input, 1, 63}, {ReportKind::Output, 1, 63}});
        backend_->add(keyboard);
        SessionEnvironment environment;
        environment.backend = backend_;
        environment.events = std::make_shared<NullSink>();
        // HidCommands shares backend_, so every device it opens shows in backend_->open_count().
        hid_ = std::make_shared<HidCommands>(HidState{}, environment);
    }

    // Dispatches and waits for the answer; none when the name was declined.
    std::optional<CommandOutcome> call(const std::string& name, const std::string& args_text = "{}") {
        // The promise is shared with the reply callback, so a reply that arrives after the
        // five-second wait has given up still finds it alive.
        auto promise = std::make_shared<std::promise<CommandOutcome>>();
        auto future = promise->get_future();
        const bool handled = dispatcher_.dispatch_command(
            {name, nlohmann::json::parse(args_text), "main", [promise](CommandOutcome o) { promise->set_value(o); }});
        // dispatch_command returns false for names it does not own, and no reply is awaited then.
        if (!handled) return std::nullopt;
        // A reply not ready within five seconds becomes a failure with value "hang", so a stuck
        // command fails the test instead of blocking it.
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return CommandOutcome::failure("hang");
        return future.get();
    }

    std::shared_ptr<sim::SimBackend> backend_ = std::make_shared<sim::SimBackend>();
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    std::shared_ptr<HidCommands> hid_;
    // Built with null pointers because hid_ only exists after the constructor body runs; SetUp
    // replaces it before any test body.
    CommandDispatcher dispatcher_{nullptr, nullptr};

    void SetUp() override { dispatcher_ = CommandDispatcher(hid_, shell_); }
};

// Builds a JSON array of count ones: count 3 gives "[1,1,1]", count 0 gives "[]".
std::string bytes_json(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i ? ",1" : "1";
    return text + "]";
}

TEST_F(DispatcherTest, TheOwnNamesAndNothingElse) {
    const char* names[] = {"hid_list", "hid_open", "hid_close", "hid_write", "hid_write_feature",
                           "hid_write_nova_frame", "hid_write_paced", "hid_read_feature", "hid_stop_stream", "hid_diagnostic_list",
                           "hid_diagnostic_descriptor", "desktop_exit", "desktop_hide", "open_contact_link",
                           "open_report_issue"};
    // Every call passes "{}", so many of these commands fail on their arguments; only whether the
    // name was accepted matters here.
    for (const char* name : names) EXPECT_TRUE(call(name).has_value()) << name;
    shell_->calls.clear();
    // The shell calls and the open count are reset or captured after the valid names, so the near
    // misses below are measured alone.
    const int opens = backend_->open_count();
    // Case changes, a trailing space, a bare prefix, the empty name and an unlisted name must all
    // be declined.
    for (const char* near_miss : {"HID_LIST", "hid_list ", "Hid_open", "hid_", "", "desktop_quit"}) {
        EXPECT_FALSE(call(near_miss).has_value()) << near_miss;
    }
    EXPECT_TRUE(shell_->calls.empty());
    EXPECT_EQ(backend_->open_count(), opens);
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheFirstBadKey) {
    struct Case {
        const char* name;
        const char* args;
        const char* key;  // none: the arguments convert
    };
    // session must be an unsigned 64-bit integer: 1.0, 1e2, -1, "1", null and 2^64 are refused,
    // while 2^64-1 converts. A request missing session, or with a negative one, cites session even
    // when reportId and data are bad too, so session is checked first. reportId 300 or -1 and byte
    // 256 are refused, as are non-array or fractional data.
    const Case cases[] = {
        {"hid_close", "{}", "session"},
        {"hid_close", R"({"session":1.0})", "session"},
        {"hid_close", R"({"session":1e2})", "session"},
        {"hid_close", R"({"session":-1})", "session"},
        {"hid_close", R"({"session":"1"})", "session"},
        {"hid_close", R"({"session":18446744073709551616})", "session"},
        {"hid_close", R"({"session":18446744073709551615})", nullptr},
        {"hid_write", R"({"session":1,"reportId":300,"data":[1]})", "reportId"},
        {"hid_write", R"({"session":1,"reportId":1,"data":[0,256]})", "data"},
        {"hid_write", R"({"session":1,"reportId":1,"data":"1"})", "data"},
        {"hid_write", R"({"session":1,"reportId":1,"data":[1.5]})", "data"},
        {"hid_write", R"({"reportId":300,"data":"x"})", "session"},
        {"hid_write", R"({"session":-1,"reportId":300})", "session"},
        {"hid_write_feature", R"({"session":1,"data":[1]})", "reportId"},
        {"hid_write_nova_frame", R"({"session":1})", "data"},
        {"hid_read_feature", R"({"session":1,"reportId":-1})", "reportId"},
        {"hid_stop_stream", R"({"session":null})", "session"},
        {"hid_open", R"({"id":7})", "id"},
        {"hid_diagnostic_descriptor", "{}", "id"},
        {"open_contact_link", "{}", "kind"},
    };
    for (const auto& c : cases) {
        const auto outcome = call(c.name, c.args);
        ASSERT_TRUE(outcome) << c.name << " " << c.args;
        // Non-string values become empty text, so the prefix checks below fail instead of
        // throwing.
        const std::string text = outcome->value.is_string() ? outcome->value.get<std::string>() : "";
        if (c.key) {
            EXPECT_FALSE(outcome->ok) << c.args;
            EXPECT_TRUE(text.starts_with("invalid args `" + std::string(c.key) + "` for command `" + c.name + "`"))
                << c.args << " -> " << text;
        } else {
            // For the converting case, only require that the answer, whatever it is, is not an
            // argument error.
            EXPECT_FALSE(text.starts_with("invalid args")) << c.args << " -> " << text;
        }
    }
    // No case reaches the point of opening a device.
    EXPECT_EQ(backend_->open_count(), 0);
}

// A paced frame's arguments: one report id and kind, 1 to 16 reports, one wait per report of at
// most 50 ms, 100 ms together, and the echo's length, at most 64 and no longer than any report.
// Anything else is refused before any work; a report of 0 or more than 1024 bytes answers the code
// a lone write of it does, before the session is looked up.
TEST_F(DispatcherTest, PacedFrameArgumentsAreCheckedStrictly) {
    // Builds count reports of bytes ones each; reports(2, 1) gives "[[1],[1]]".
    const auto reports = [](std::size_t count, std::size_t bytes) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + bytes_json(bytes);
        return text + "]";
    };
    // Builds count equal waits; waits(3, 2) gives "[2,2,2]".
    const auto waits = [](std::size_t count, int each) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(each);
        return text + "]";
    };
    // Session 3 is never opened, so arguments that convert end at the session lookup with
    // HID_STALE_SESSION; echo defaults to 0.
    const auto args = [](const std::string& feature, const std::string& reports, const std::string& waits,
                         const std::string& echo = "0") {
        return R"({"session":3,"reportId":1,"feature":)" + feature + R"(,"reports":)" + reports +
               R"(,"waits":)" + waits + R"(,"echo":)" + echo + "}";
    };
    struct Case {
        std::string args;
        const char* key;  // none: the arguments convert, and the call answers `code`
        const char* code = "HID_STALE_SESSION";
    };
    // Limits are hit exactly: 16 reports of 1024 bytes with waits of 50+50 convert, while 17
    // reports, 51 ms or waits summing to 101 (50,50,1) do not. An echo of 2 beside reports of 3
    // and 2 bytes converts, but 3 is refused. Empty or 1025-byte reports convert and answer
    // HID_INVALID_REPORT, even beside an echo of 2. A byte of 256, a flat array or an object
    // refuses reports. A count of waits that differs from the reports, a negative wait or a
    // fractional wait refuses waits.
    const Case cases[] = {
        {args("false", reports(8, 63), waits(8, 2)), nullptr},
        {args("true", reports(16, 1024), "[50,50,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"), nullptr},
        {args("false", reports(1, 1), "[0]"), nullptr},
        {args("false", reports(2, 64), "[2,0]", "64"), nullptr},
        {args("false", "[[1,2,3],[1,2]]", "[2,0]", "2"), nullptr},
        {args("false", reports(2, 1025), waits(2, 0)), nullptr, "HID_INVALID_REPORT"},
        {args("true", "[[1],[]]", waits(2, 0)), nullptr, "HID_INVALID_REPORT"},
        {args("false", "[[]]", "[0]"), nullptr, "HID_INVALID_REPORT"},
        {args("false", "[[1,2],[]]", "[0,0]", "2"), nullptr, "HID_INVALID_REPORT"},
        {R"({"session":3,"reportId":1,"reports":[[1]],"waits":[0],"echo":0})", "feature"},
        {args("0", reports(1, 1), "[0]"), "feature"},
        {args("false", "[]", "[]"), "reports"},
        {args("false", reports(17, 1), waits(17, 0)), "reports"},
        {args("false", "[[1],[256]]", waits(2, 0)), "reports"},
        {args("false", "[1,2]", waits(2, 0)), "reports"},
        {args("false", R"({"0":[1]})", "[0]"), "reports"},
        {args("false", reports(2, 1), "[2]"), "waits"},
        {args("false", reports(2, 1), "[2,2,2]"), "waits"},
        {args("false", reports(2, 1), "[51,0]"), "waits"},
        {args("false", reports(2, 1), "[-1,0]"), "waits"},
        {args("false", reports(2, 1), "[2.5,0]"), "waits"},
        {args("false", reports(3, 1), "[50,50,1]"), "waits"},
        {R"({"session":3,"reportId":1,"feature":false,"reports":[[1]],"echo":0})", "waits"},
        {R"({"session":3,"reportId":256,"feature":false,"reports":[[1]],"waits":[0],"echo":0})", "reportId"},
        {R"({"session":3,"reportId":1,"feature":false,"reports":[[1]],"waits":[0]})", "echo"},
        {args("false", reports(2, 65), "[2,0]", "65"), "echo"},
        {args("false", "[[1,2,3],[1,2]]", "[2,0]", "3"), "echo"},
        {args("false", reports(1, 1), "[0]", "-1"), "echo"},
        {args("false", reports(1, 1), "[0]", "true"), "echo"},
    };
    for (const auto& c : cases) {
        const auto outcome = call("hid_write_paced", c.args);
        ASSERT_TRUE(outcome) << c.args;
        // Every case fails, either on its arguments or with the code it expects.
        EXPECT_FALSE(outcome->ok) << c.args;
        const std::string text = outcome->value.is_string() ? outcome->value.get<std::string>() : "";
        if (c.key) {
            EXPECT_TRUE(text.starts_with("invalid args `" + std::string(c.key) + "` for command `hid_write_paced`"))
                << c.args << " -> " << text;
        } else {
            EXPECT_EQ(text, c.code) << c.args;
        }
    }
    EXPECT_EQ(backend_->open_count(), 0);
}

TEST_F(DispatcherTest, LengthChecksComeBeforeTheSession) {
    struct Case {
        const char* name;
        std::size_t bytes;
        const char* code;
    };
    const Case cases[] = {
        {"hid_write", 0, "HID_INVALID_REPORT"},          {"hid_write", 1025, "HID_INVALID_REPORT"},
        {"hid_write", 1024, "HID_STALE_SESSION"},        {"hid_write_feature", 0, "HID_INVALID_REPORT"},
        {"hid_write_feature", 1, "HID_STALE_SESSION"},   {"hid_write_nova_frame", 511, "HID_INVALID_REPORT"},
        {"hid_write_nova_frame", 513, "HID_INVALID_REPORT"}, {"hid_write_nova_frame", 512, "HID_STALE_SESSION"},
        {"hid_write_paced", 0, "HID_INVALID_REPORT"},    {"hid_write_paced", 1025, "HID_INVALID_REPORT"},
        {"hid_write_paced", 1024, "HID_STALE_SESSION"},
    };
    for (const auto& c : cases) {
        // A paced frame of one report of that length.
        const auto bytes = bytes_json(c.bytes);
        // Each request carries both data and reports with the same bytes, so one text serves lone
        // writes and paced frames alike.
        const auto outcome = call(c.name, R"({"session":3,"reportId":1,"feature":false,"data":)" + bytes +
                                              R"(,"reports":[)" + bytes + R"(],"waits":[0],"echo":0})");
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->ok) << c.name << " " << c.bytes;
        // Lengths out of range answer HID_INVALID_REPORT even though session 3 does not exist;
        // in-range lengths reach the lookup and answer HID_STALE_SESSION. A nova frame must be
        // exactly 512 bytes: 511 and 513 are both refused.
        EXPECT_EQ(outcome->value, c.code) << c.name << " " << c.bytes;
    }
    for (const char* name : {"hid_read_feature", "hid_stop_stream"}) {
        // These commands carry no report bytes, so the unknown session is the first thing they
        // report.
        EXPECT_EQ(call(name, R"({"session":3,"reportId":0})")->value, "HID_STALE_SESSION") << name;
    }
    // Closing an unknown session answers null, the same as a successful close.
    EXPECT_EQ(call("hid_close", R"({"session":3})")->value, nullptr);
}

TEST_F(DispatcherTest, HidCommandsAnswerTheirValues) {
    // The unrelated key is ignored rather than refused, because hid_list takes no arguments.
    const auto list = call("hid_list", R"({"unrelated":1})");
    ASSERT_TRUE(list && list->ok);
    ASSERT_EQ(list->value.size(), 1u);
    EXPECT_EQ(list->value[0]["id"], device_id_for_path("/dev/hidraw1"));
    const auto diagnostics = call("hid_diagnostic_list");
    ASSERT_TRUE(diagnostics && diagnostics->ok);
    // The descriptor has not been read before any diagnostic asks for it.
    EXPECT_EQ(diagnostics->value[0]["descriptorStatus"], "not-read");
    // An id that matches no listed path answers HID_DEVICE_UNAVAILABLE.
    EXPECT_EQ(call("hid_open", R"({"id":"0000000000000000"})")->value, "HID_DEVICE_UNAVAILABLE");
    const auto opened = call("hid_open", R"({"id":")" + device_id_for_path("/dev/hidraw1") + R"("})");
    ASSERT_TRUE(opened && opened->ok) << opened->value.dump();
    EXPECT_TRUE(opened->value.is_number_unsigned());
    const auto session = opened->value.get<std::uint64_t>();
    // A second open of the device while the first session is open answers HID_BUSY.
    EXPECT_EQ(call("hid_open", R"({"id":")" + device_id_for_path("/dev/hidraw1") + R"("})")->value, "HID_BUSY");
    EXPECT_EQ(call("hid_close", R"({"session":)" + std::to_string(session) + "}")->value, nullptr);
}

TEST_F(DispatcherTest, HidCommandsAnswerHidIoWhenNoThreadCanRunThem) {
    SessionEnvironment environment;
    environment.backend = backend_;
    environment.events = std::make_shared<NullSink>();
    // Every attempt to start a thread throws, as when the system cannot create one.
    environment.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // A new HidCommands is built because the environment is taken when it is constructed.
    dispatcher_ = CommandDispatcher(std::make_shared<HidCommands>(HidState{}, environment), shell_);
    const std::pair<const char*, std::string> calls[] = {
        {"hid_list", "{}"},
        {"hid_open", R"({"id":")" + device_id_for_path("/dev/hidraw1") + R"("})"},
        {"hid_write", R"({"session":1,"reportId":1,"data":[1]})"},
        {"hid_diagnostic_list", "{}"},
    };
    for (const auto& [name, args] : calls) {
        const auto outcome = call(name, args);
        ASSERT_TRUE(outcome) << name;
        EXPECT_FALSE(outcome->ok) << name;
        // Whether listing, opening, writing or diagnosing, a failed thread start answers HID_IO,
        // and nothing gets opened.
        EXPECT_EQ(outcome->value, "HID_IO") << name;
    }
    EXPECT_EQ(backend_->open_count(), 0);
}

TEST_F(DispatcherTest, ShellCommands) {
    struct Case {
        const char* name;
        const char* args;
        bool fail_links;
        nlohmann::ordered_json value;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"desktop_exit", "{}", false, nullptr, {"exit"}},
        {"desktop_hide", "{}", false, nullptr, {"hide main"}},
        {"open_contact_link", R"({"kind":"email"})", false, nullptr, {"open mailto:support@corvessa.app"}},
        {"open_contact_link", R"({"kind":"website"})", false, nullptr, {"open https://corvessa.app/"}},
        {"open_contact_link", R"({"kind":"tiktok"})", false, nullptr, {"open https://www.tiktok.com/@corvessa.app"}},
        {"open_contact_link", R"({"kind":"Email"})", false, "Unknown contact link", {}},
        {"open_contact_link", R"({"kind":"email"})", true, "Unable to open external link",
         {"open mailto:support@corvessa.app"}},
        {"open_report_issue", "{}", true, "Unable to open external link", {"open " + std::string(report_issue_link())}},
    };
    for (const auto& c : cases) {
        shell_->calls.clear();
        // shell_ is shared by every case, so its record and failure switch are reset before each
        // one.
        shell_->fail_links = c.fail_links;
        const auto outcome = call(c.name, c.args);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->value, c.value) << c.name << " " << c.args;
        // A command succeeds exactly when its value is null; on failure the value is the error
        // text.
        EXPECT_EQ(outcome->ok, c.value.is_null()) << c.name;
        EXPECT_EQ(shell_->calls, c.calls) << c.name << " " << c.args;
    }
}

}  // namespace
}  // namespace corvessa
