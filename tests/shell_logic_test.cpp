#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    std::expected<void, std::string> hide_window() override {
        record("hide");
        if (hide_fails) return std::unexpected(std::string("the window is gone"));
        return {};
    }
    void emit_all(std::string_view event, std::string payload) override {
        record("emit " + std::string(event) + " " + payload);
    }
    void exit(int code) override { record("exit " + std::to_string(code)); }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return log;
    }
    bool wait_for_count(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return log.size() >= count; });
    }

    bool present = true;
    bool hide_fails = false;

private:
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
    ShellLogic logic_{window_, state_,
                      [this](std::string_view url) -> std::expected<void, std::string> {
                          links_.emplace_back(url);
                          return {};
                      },
                      50ms};
};

using Calls = std::vector<std::string>;

TEST_F(ShellLogicTest, CloseAsksTheInterfaceAndDestroySetsClosing) {
    logic_.handle_window_event(WindowEvent::CloseRequested);
    logic_.handle_window_event(WindowEvent::Other);
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-close null"}));
    EXPECT_FALSE(state_.closing->load());
    logic_.handle_window_event(WindowEvent::Destroyed);
    EXPECT_TRUE(state_.closing->load());
}

TEST_F(ShellLogicTest, ShowingTheWindow) {
    const Calls shown{"show", "unminimize", "focus", "emit desktop-visibility true"};
    logic_.handle_tray_menu_event("open");
    EXPECT_EQ(window_->calls(), shown);

    struct Click {
        TrayIconEvent event;
        bool shows;
    };
    using K = TrayIconEvent::Kind;
    using B = TrayIconEvent::Button;
    const Click clicks[] = {
        {{K::Click, B::Left, true}, true},   {{K::Click, B::Left, false}, false},
        {{K::Click, B::Right, true}, false}, {{K::Click, B::Middle, true}, false},
        {{K::DoubleClick, B::Left, true}, false}, {{K::Other, B::Left, true}, false},
    };
    for (const auto& click : clicks) {
        const auto before = window_->calls().size();
        logic_.handle_tray_icon_event(click.event);
        EXPECT_EQ(window_->calls().size() - before, click.shows ? 4u : 0u);
    }
    const auto before = window_->calls().size();
    logic_.on_second_instance({"--whatever", "file"}, "/tmp");
    const Calls all = window_->calls();
    EXPECT_EQ(Calls(all.begin() + static_cast<long>(before), all.end()), shown);

    window_->present = false;
    logic_.handle_tray_menu_event("open");
    logic_.handle_tray_menu_event("Open");
    EXPECT_EQ(window_->calls().size(), before + 4);
}

TEST_F(ShellLogicTest, HidingAnnouncesOnlySuccess) {
    EXPECT_TRUE(logic_.desktop_hide("main"));
    window_->hide_fails = true;
    const auto failed = logic_.desktop_hide("main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the window is gone");
    EXPECT_EQ(window_->calls(), (Calls{"hide", "emit desktop-visibility false", "hide"}));
}

TEST_F(ShellLogicTest, ExitRequestSetsClosingAndEndsWithZero) {
    logic_.request_exit();
    EXPECT_TRUE(state_.closing->load());
    EXPECT_EQ(window_->calls(), (Calls{"exit 0"}));
}

TEST_F(ShellLogicTest, TrayQuitAsksThenForcesTheExit) {
    logic_.handle_tray_menu_event("quit");
    logic_.handle_tray_menu_event("quit");  // a second watchdog, never cancelled
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "emit desktop-quit null"}));
    EXPECT_FALSE(state_.closing->load());
    ASSERT_TRUE(window_->wait_for_count(4, 2s));
    EXPECT_EQ(window_->calls(), (Calls{"emit desktop-quit null", "emit desktop-quit null", "exit 0", "exit 0"}));
    EXPECT_TRUE(state_.closing->load());
}

TEST_F(ShellLogicTest, LinksGoToTheOpener) {
    EXPECT_TRUE(logic_.open_external_link("https://corvessa.app/"));
    EXPECT_EQ(links_, (std::vector<std::string>{"https://corvessa.app/"}));
    EXPECT_EQ(kQuitWatchdogDelay, 8s);
}

}  // namespace
}  // namespace corvessa
