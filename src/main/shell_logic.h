#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_state.h"
#include "main/command_dispatcher.h"

namespace corvessa {

// What the window toolkit offers the shell's logic. Everything but `exit` is called
// on the main thread; `exit` may be called from any thread.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual bool has_main_window() = 0;
    virtual void show_window() = 0;
    virtual void unminimize_window() = 0;
    virtual void focus_window() = 0;
    virtual std::expected<void, std::string> hide_window() = 0;
    // To every window and listener; a failure is dropped.
    virtual void emit_all(std::string_view event, std::string payload_json) = 0;
    // Ends the event loop, and with it the process, with this code.
    virtual void exit(int code) = 0;
};

enum class WindowEvent { CloseRequested, Destroyed, Other };

// The tray menu, in this order: each item's id and its fixed, untranslated text.
struct TrayMenuItem {
    std::string_view id;
    std::string_view text;
};
inline constexpr std::array<TrayMenuItem, 2> kTrayMenu{{
    {"open", "Mở ứng dụng / Open"},
    {"quit", "Thoát / Quit"},
}};
// An indicator tray never reports a click on its icon: its host opens the menu on a
// click. Its middle click (the indicator's secondary activation) chooses this item.
inline constexpr std::string_view kTraySecondaryActivateItem = "open";

inline constexpr auto kQuitWatchdogDelay = std::chrono::seconds(8);

// The program's life on the desktop: close turned into a question for the
// interface, the tray's open and quit, hiding, the exit path and its watchdog.
class ShellLogic final : public ShellOperations {
public:
    using LinkOpener = std::function<std::expected<void, std::string>(std::string_view)>;

    ShellLogic(std::shared_ptr<WindowShell> window, HidState state, LinkOpener open_link,
               std::chrono::milliseconds quit_watchdog_delay = kQuitWatchdogDelay);

    void show_main_window();
    void handle_tray_menu_event(std::string_view item_id);
    void handle_window_event(WindowEvent event);
    void on_second_instance(std::vector<std::string> arguments, std::string working_directory);

    void request_exit() override;
    std::expected<void, std::string> desktop_hide(std::string_view window) override;
    std::expected<void, std::string> open_external_link(std::string_view url) override;

private:
    void start_quit_watchdog();

    std::shared_ptr<WindowShell> window_;
    HidState state_;
    LinkOpener open_link_;
    std::chrono::milliseconds quit_watchdog_delay_;
};

}  // namespace corvessa
