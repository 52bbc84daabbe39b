/*
 * Tests ShellLogic against a fake WindowShell that records each call as a string, then checks the
 * page-call parser's limits. FakeWindow appends to its log under a mutex and wakes waiters, so a
 * test can wait for calls made later from another thread, such as the quit watchdog's exit. The
 * fixture builds ShellLogic over the fake, a HidState, a link opener that records URLs, and a 50
 * ms delay that the quit tests outlast within their 2 s waits. Each test drives events and
 * compares the exact call log and the closing flag.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "shell/page_call.h"
#include "main/shell_logic.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;

class FakeWindow final : public WindowShell {
public:
    bool has_main_window() override { return present; }
    void show_window() override { record("show"); }
    void unminimize_window() override { record("unminimize"); }
    void focus_window() override { record("focus"); }
    // The call is logged before the failure is chosen, so a failed hide still shows up as "hide"
    // in the log.
    std::expected<void, std::string> hide_window() override {
        record("hide");
        if (hide_fails) return std::unexpected(std::string("the window is gone"));
        return {};
    }
    void emit_all(std::string_view event, std::string payload) override {
        record("emit " + std::string(event) + " " + payload);
    }
    void exit(int code) override { record("exit " + std::to_string(code)); }

    // Returns a copy taken under the lock, so a test can compare it while a watchdog thread may
    // still be recording.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return log;
    }
    // The predicate guards against spurious wakeups. The method returns false only if the log is
    // still shorter than count when the limit runs out.
    bool wait_for_count(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return log.size() >= count; });
    }

    bool present = true;
    bool hide_fails = false;

private:
    // Notifies after the lock is released, so a woken waiter can take the mutex at once.
    void record(std::string call) {
        {
            std::lock_guard lock(mutex);
            log.push_back(std::move(call));
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
};

class ShellLogicTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
    HidState state_;
    std::vector<std::string> links_;
    // The fields above are declared first so that they are built before logic_, which holds the
    // window and the state and whose opener captures this to fill links_.
    ShellLogic logic_{window_, state_,
                      [this](std::string_view url) -> std::expected<void, std::string> {
                          links_.emplace_back(url);
                          return {};
                      },
                      50ms};
};

using Calls = std::vector<std::string>;

// A close request only asks the interface, with a null payload, and an Other event does nothing.
// Only Destroyed sets the closing flag.
TEST_F(ShellLogicTest, CloseAsksTheInterfaceAndDestroySetsClosing) {
    logic_.handle_window_event(WindowEvent::CloseRequested);
    logic_.handle_window_event(WindowEvent::Other);
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-close null"}));
    EXPECT_FALSE(state_.closing->load());
    logic_.handle_window_event(WindowEvent::Destroyed);
    EXPECT_TRUE(state_.closing->load());
}

// The tray is an indicator: its host opens the menu on a click and reports no click
// on the icon; the menu's items and the middle click reach the program as item ids.
TEST_F(ShellLogicTest, TheIndicatorTrayShowsTheWindow) {
    ASSERT_EQ(kTrayMenu.size(), 2u);
    EXPECT_EQ(kTrayMenu[0].id, "open");
    EXPECT_EQ(kTrayMenu[0].text, "Mở ứng dụng / Open");
    EXPECT_EQ(kTrayMenu[1].id, "quit");
    EXPECT_EQ(kTrayMenu[1].text, "Thoát / Quit");
    // The middle click is the item "open".
    EXPECT_EQ(kTraySecondaryActivateItem, "open");

    // The four calls a shown window makes, in this order.
    const Calls shown{"show", "unminimize", "focus", "emit desktop-visibility true"};
    logic_.handle_tray_menu_event(kTraySecondaryActivateItem);
    EXPECT_EQ(window_->calls(), shown);
    // Already visible: shown and announced again.
    logic_.handle_tray_menu_event("open");
    Calls twice = shown;
    twice.insert(twice.end(), shown.begin(), shown.end());
    EXPECT_EQ(window_->calls(), twice);

    // Ids are exact.
    for (const char* other : {"Open", " open", "open ", "", "show"}) logic_.handle_tray_menu_event(other);
    // None of the near-miss ids reached the window: the log is unchanged.
    EXPECT_EQ(window_->calls(), twice);

    const auto before = window_->calls().size();
    // The arguments and working directory are ignored here; a second instance gets the same four
    // show calls.
    logic_.on_second_instance({"--whatever", "file"}, "/tmp");
    const Calls all = window_->calls();
    EXPECT_EQ(Calls(all.begin() + static_cast<long>(before), all.end()), shown);

    window_->present = false;
    logic_.handle_tray_menu_event("open");
    logic_.on_second_instance({}, "/");
    // With no main window, neither the tray item nor the second instance calls anything. The log
    // stays at before + 4, the four calls from the earlier second instance.
    EXPECT_EQ(window_->calls().size(), before + 4);
}

// Only a hide that succeeds announces visibility false. A failed hide passes the window's error
// text through unchanged and emits nothing.
TEST_F(ShellLogicTest, HidingAnnouncesOnlySuccess) {
    EXPECT_TRUE(logic_.desktop_hide("main"));
    window_->hide_fails = true;
    const auto failed = logic_.desktop_hide("main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the window is gone");
    EXPECT_EQ(window_->calls(), (Calls{"hide", "emit desktop-visibility false", "hide"}));
}

TEST_F(ShellLogicTest, ExitRequestSetsClosingAndEndsWithZero) {
    // Exits at once with code 0 and sets closing, with no request to the interface first.
    logic_.request_exit();
    EXPECT_TRUE(state_.closing->load());
    EXPECT_EQ(window_->calls(), (Calls{"exit 0"}));
}

TEST_F(ShellLogicTest, TrayQuitAsksThenForcesTheExit) {
    // Each quit emits desktop-quit and starts its own watchdog. Neither is cancelled, so two exits
    // follow, and closing stays false until the first one fires.
    logic_.handle_tray_menu_event("quit");
    logic_.handle_tray_menu_event("quit");  // a second watchdog, never cancelled
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "emit desktop-quit null"}));
    EXPECT_FALSE(state_.closing->load());
    ASSERT_TRUE(window_->wait_for_count(4, 2s));
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "emit desktop-quit null", "exit 0", "exit 0"}));
    EXPECT_TRUE(state_.closing->load());
}

// A logout, a shutdown or `kill`: the interface releases the keyboard as for the tray's quit,
// under the same watchdog; the same signal again does not wait for it.
TEST_F(ShellLogicTest, AnEndSignalQuitsAsTheTrayDoesAndASecondEndsAtOnce) {
    // The first end signal behaves like the tray's quit. The second exits at once, and the first
    // signal's watchdog still adds a third call later.
    logic_.on_end_signal();
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null"}));
    EXPECT_FALSE(state_.closing->load());
    logic_.on_end_signal();
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "exit 0"}));
    EXPECT_TRUE(state_.closing->load());
    ASSERT_TRUE(window_->wait_for_count(3, 2s));  // the watchdog still fires, harmlessly
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "exit 0", "exit 0"}));
}

TEST_F(ShellLogicTest, LinksGoToTheOpener) {
    EXPECT_TRUE(logic_.open_external_link("https://corvessa.app/"));
    EXPECT_EQ(links_, (std::vector<std::string>{"https://corvessa.app/"}));
    EXPECT_EQ(kQuitWatchdogDelay, 8s);
}

// A call padded with spaces to exactly `size` bytes.
std::string call_of_size(std::size_t size) {
    // Spaces inserted after the opening brace are JSON whitespace, so the call stays valid at any
    // size. size must be at least the text's own length, or the unsigned subtraction wraps.
    std::string text = R"({"cmd":"hid_write","args":{"session":1,"reportId":0,"data":[1,2,3]}})";
    text.insert(1, size - text.size(), ' ');
    return text;
}

std::string nested(std::size_t depth) {
    // Gives exactly depth levels: depth 3 yields {"cmd":"hid_list","args":[[]]}, that is an object
    // and two arrays. depth must be at least 1.
    return R"({"cmd":"hid_list","args":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(PageCall, SizeAndNestingAreCheckedBeforeParsing) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view error;  // empty: accepted
    };
    // The 60,000 brackets fit under the 64 KiB limit yet are reported as too deep rather than
    // malformed, so depth is counted before any parse. Brackets inside strings are not counted.
    const Case cases[] = {
        {"at the limit", call_of_size(kMaxCallBytes), {}},
        {"one byte over", call_of_size(kMaxCallBytes + 1), kCallTooLarge},
        // Refused for its size before anything reads it as JSON.
        {"over and broken", std::string(kMaxCallBytes + 1, '['), kCallTooLarge},
        {"as deep as allowed", nested(kMaxCallDepth), {}},
        {"one level deeper", nested(kMaxCallDepth + 1), kCallTooDeep},
        {"deep and broken", std::string(60'000, '['), kCallTooDeep},
        {"brackets in strings", R"({"cmd":"x","args":{"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[[[["}})", {}},
        {"not JSON", "cmd=hid_list", kMalformedCall},
        {"not an object", R"(["hid_list"])", kMalformedCall},
        {"no command", R"({"args":{}})", kMalformedCall},
        {"command not text", R"({"cmd":7})", kMalformedCall},
    };
    for (const auto& c : cases) {
        const auto call = parse_page_call(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(call) << c.name << ": " << (call ? "" : call.error());
        } else {
            ASSERT_FALSE(call) << c.name;
            EXPECT_EQ(call.error(), c.error) << c.name;
        }
    }
    EXPECT_EQ(kMaxCallBytes, 64u * 1024);
}

TEST(PageCall, CommandAndArguments) {
    // The largest 64-bit value stays an exact unsigned number, and the data array comes through
    // intact.
    const auto call = parse_page_call(R"({"cmd":"hid_write","args":{"session":18446744073709551615,"data":[0,255]}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "hid_write");
    EXPECT_TRUE(call->args["session"].is_number_unsigned());
    EXPECT_EQ(call->args["session"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(call->args["data"], nlohmann::json::array({0, 255}));

    // A call with no args gets an empty object.
    const auto bare = parse_page_call(R"({"cmd":"hid_list"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, nlohmann::json::object());
}

}  // namespace
}  // namespace corvessa
