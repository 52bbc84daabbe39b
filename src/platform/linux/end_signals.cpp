#include "platform/linux/end_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace corvessa::linux_platform {

void watch_end_signals(std::function<void()> on_signal) {
    // Lives as long as the process: the sources are never removed.
    auto* callback = new std::function<void()>(std::move(on_signal));
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        g_unix_signal_add(
            signal_number,
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            callback);
    }
}

}  // namespace corvessa::linux_platform
