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
#include "shell/program.h"
#include "shell/shell_operations.h"
#include "shell/window_shell.h"

namespace corvessa {

inline constexpr auto kQuitWatchdogDelay = std::chrono::seconds(8);

// The program's life on the desktop: close turned into a question for the
// interface, the tray's open and quit, hiding, the exit path and its watchdog.
class ShellLogic final : public ShellOperations, public ShellEvents {
public:
    using LinkOpener = corvessa::LinkOpener;

    ShellLogic(std::shared_ptr<WindowShell> window, HidState state, LinkOpener open_link,
               std::chrono::milliseconds quit_watchdog_delay = kQuitWatchdogDelay);

    void show_main_window();
    void handle_tray_menu_event(std::string_view item_id) override;
    void handle_window_event(WindowEvent event) override;
    void on_second_instance(std::vector<std::string> arguments, std::string working_directory) override;
    // Ends the program as the tray's "quit" does, so that the keyboard is released the same
    // way; a signal that comes again while that quit runs ends the program at once.
    void on_end_signal() override;

    void request_exit() override;
    std::expected<void, std::string> desktop_hide(std::string_view window) override;
    std::expected<void, std::string> open_external_link(std::string_view url) override;

private:
    void quit();
    void start_quit_watchdog();

    std::shared_ptr<WindowShell> window_;
    HidState state_;
    LinkOpener open_link_;
    std::chrono::milliseconds quit_watchdog_delay_;
    bool ending_by_signal_ = false;  // main thread only
};

}  // namespace corvessa
