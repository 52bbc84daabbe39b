#pragma once

// The program's start, shared by the program itself (on hidapi) and a test build over
// simulated keyboards: the same window, channel, tray and core, another HID backend.

#include <functional>
#include <memory>

#include "hid-io/hid_backend.h"
#include "platform/linux/gtk_shell.h"

namespace corvessa {

struct ProgramSetup {
    std::function<std::shared_ptr<HidBackend>()> make_backend;
    // A test build's observer of the shell, made once the shell exists; the program has none.
    std::function<linux_platform::GtkShellObserver*(linux_platform::GtkShell&)> observe;
    // Called as the process ends (it ends without unwinding); the program has none.
    std::function<void()> before_exit;
};

// Runs the program; returns only through the event loop's exit request (or a fatal
// start-up error, which ends the process).
int run_program(int argc, char** argv, const ProgramSetup& setup);

}  // namespace corvessa
