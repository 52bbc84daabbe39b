#include "platform/linux/end_signals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace corvessa::linux_platform {
namespace {

constexpr std::initializer_list<int> kEndSignals = {SIGTERM, SIGHUP, SIGINT};

// One byte per signal, written by the handler and read on the main thread. GLib's own
// signal sources remember only that a signal came, so two that come before the loop has
// turned would count as one, and a second signal during the quit would be lost.
int signal_pipe[2] = {-1, -1};

void note_signal(int) {
    const int saved = errno;
    const char one = 1;
    // Never blocks: a full pipe already holds more signals than the quit needs.
    (void)!::write(signal_pipe[1], &one, 1);
    errno = saved;
}

gboolean deliver_signals(gint fd, GIOCondition, gpointer data) {
    const auto& on_signal = *static_cast<std::function<void()>*>(data);
    char seen[64];
    for (;;) {
        const ssize_t count = ::read(fd, seen, sizeof seen);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) on_signal();
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_end_signals(std::function<void()> on_signal) {
    // Lives as long as the process: the sources are never removed.
    auto* callback = new std::function<void()>(std::move(on_signal));
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Out of descriptors: GLib's sources still take each signal, only not every one
        // of several that come before the loop turns.
        for (const int signal_number : kEndSignals) {
            g_unix_signal_add(
                signal_number,
                +[](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_CONTINUE;
                },
                callback);
        }
        return;
    }
    // Ahead of the page's traffic: ending must not wait for a busy loop to calm down.
    g_unix_fd_add_full(G_PRIORITY_HIGH, signal_pipe[0], G_IO_IN, deliver_signals, callback, nullptr);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : kEndSignals) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace corvessa::linux_platform
