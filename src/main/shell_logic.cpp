/*
 * Handles tray, window, second-instance and end-signal events by showing or hiding the main
 * window, emitting events to the interface and ending the process. A quit first emits desktop-quit
 * so the interface can wind down, then starts a detached watchdog that ends the process after
 * quit_watchdog_delay_ if nothing ends it sooner. Every exit path sets the shared closing flag
 * before calling exit(0).
 */
#include "main/shell_logic.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvessa {
namespace {

// The one exit path: a running session thread sees `closing` at its next turn and
// releases the keyboard; nothing waits for it.
void end_process(WindowShell& window, std::atomic<bool>& closing) {
    // Set before exit so a session thread's next check sees the close.
    closing.store(true);
    window.exit(0);
}

}  // namespace

ShellLogic::ShellLogic(std::shared_ptr<WindowShell> window, HidState state, LinkOpener open_link,
                       std::chrono::milliseconds quit_watchdog_delay)
    : window_(std::move(window)),
      state_(std::move(state)),
      open_link_(std::move(open_link)),
      quit_watchdog_delay_(quit_watchdog_delay) {}

void ShellLogic::show_main_window() {
    // Without a main window nothing is shown and no visibility event is sent.
    if (!window_->has_main_window()) return;
    window_->show_window();
    window_->unminimize_window();
    window_->focus_window();
    window_->emit_all("desktop-visibility", "true");
}

void ShellLogic::handle_tray_menu_event(std::string_view item_id) {
    if (item_id == "open") {
        show_main_window();
    } else if (item_id == "quit") {
        quit();
    }
}

void ShellLogic::quit() {
    window_->emit_all("desktop-quit", "null");
    start_quit_watchdog();
}

void ShellLogic::on_end_signal() {
    // A first end signal quits gracefully; a repeated one exits at once.
    if (ending_by_signal_) return request_exit();
    ending_by_signal_ = true;
    quit();
}

void ShellLogic::handle_window_event(WindowEvent event) {
    switch (event) {
        case WindowEvent::CloseRequested:
            // The close itself is prevented by the toolkit layer; the interface decides.
            window_->emit_all("desktop-close", "null");
            break;
        // Only sets closing; the process itself keeps running.
        case WindowEvent::Destroyed: state_.closing->store(true); break;
        case WindowEvent::Other: break;
    }
}

void ShellLogic::on_second_instance(std::vector<std::string>, std::string) { show_main_window(); }

void ShellLogic::request_exit() { end_process(*window_, *state_.closing); }

std::expected<void, std::string> ShellLogic::desktop_hide(std::string_view) {
    auto hidden = window_->hide_window();
    // The visibility event is sent only when hiding succeeded.
    if (hidden) window_->emit_all("desktop-visibility", "false");
    return hidden;
}

std::expected<void, std::string> ShellLogic::open_external_link(std::string_view url) { return open_link_(url); }

void ShellLogic::start_quit_watchdog() {
    // Never cancelled: whichever exit request comes first ends the process.
    try {
        // Copies of the shared pointers keep the window and flag alive while the detached thread
        // sleeps.
        std::thread([window = window_, closing = state_.closing, delay = quit_watchdog_delay_] {
            std::this_thread::sleep_for(delay);
            end_process(*window, *closing);
        }).detach();
    } catch (const std::system_error&) {
        // If the watchdog cannot start, the process aborts instead of depending on the interface
        // to exit.
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace corvessa
