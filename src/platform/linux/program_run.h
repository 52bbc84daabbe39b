#pragma once

// The program's start, shared by the program itself (on hidapi) and a test build over
// simulated keyboards: the same window, channel, tray and core, another HID backend.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"
#include "platform/linux/gtk_shell.h"

namespace corvessa {

// A release feed of a test's own, in place of the configured one.
struct UpdateFeed {
    std::string url;
    std::string public_key;     // Base64 of the minisign key file
    std::string extra_ca_file;  // a certificate to trust besides the system's; may be empty
};

struct ProgramSetup {
    std::function<std::shared_ptr<HidBackend>()> make_backend;
    // A test build's observer of the shell, made once the shell exists; the program has none.
    std::function<linux_platform::GtkShellObserver*(linux_platform::GtkShell&)> observe;
    // Called as the process ends (it ends without unwinding); the program has none.
    std::function<void()> before_exit;
    // A test build's feed; the program reads the configured one.
    std::optional<UpdateFeed> update_feed;
    // What the sessions measure their bounds on in a test build; none: the steady clock, as in
    // the program.
    std::shared_ptr<const MonotonicClock> session_clock;
};

// Runs the program; returns only through the event loop's exit request (or a fatal
// start-up error, which ends the process).
int run_program(int argc, char** argv, const ProgramSetup& setup);

}  // namespace corvessa
