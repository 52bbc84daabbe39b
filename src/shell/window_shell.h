#pragma once

// The window shell's seam: what the toolkit offers the shell's logic and what it
// reports back. The platform layer implements one side, the shell's logic the other.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

// What the window and the tray report to the shell's logic, on the main thread.
class ShellEvents {
public:
    virtual ~ShellEvents() = default;
    virtual void handle_tray_menu_event(std::string_view item_id) = 0;
    virtual void handle_window_event(WindowEvent event) = 0;
    // A second launch handed over its arguments and working folder.
    virtual void on_second_instance(std::vector<std::string> arguments, std::string working_directory) = 0;
    // The system asked the program to end (SIGTERM at logout or shutdown, SIGHUP, SIGINT).
    virtual void on_end_signal() = 0;
};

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

}  // namespace corvessa
