#pragma once

#include <functional>

namespace corvessa::linux_platform {

// Takes SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, `kill`, a closed terminal,
// Ctrl-C) into the GTK main loop: the signal handler only notes the signal, and the loop
// calls `on_signal` on the main thread once for every signal, however many came before
// it turned. Call once, on the main thread, before the loop runs; a signal that comes
// before the loop runs is held until it does.
void watch_end_signals(std::function<void()> on_signal);

}  // namespace corvessa::linux_platform
