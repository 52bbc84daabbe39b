// The loopback host for browser tests and for looking at the interface: the real
// core over simulated keyboards, on 127.0.0.1 only.

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devhost.h"
#include "sim/slept_clock.h"
#include "updater/https_fetch.h"
#include "updater/minisign.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvessa-devhost [--port N] [--sim NAME[:PID]]... "
                 "[--update-feed URL --update-pubkey KEY [--update-ca FILE]] [--slept-clock]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvessa::devhost;
    // SIGINT, SIGTERM and SIGHUP end the devhost in order, as a quit ends the program: the
    // open session closed with its release, then the server once every call in flight has
    // its answer, then the exit report, and its private folder goes with it; a second one
    // during that end ends it at once. Blocked here, before any thread exists, and taken by
    // one thread.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    std::uint16_t port = 0;
    std::vector<NamedKeyboard> keyboards;
    DevhostUpdates updates;
    std::shared_ptr<const corvessa::MonotonicClock> session_clock = corvessa::steady_monotonic_clock();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takes_value = arg == "--port" || arg == "--sim" || arg == "--update-feed" ||
                                 arg == "--update-pubkey" || arg == "--update-ca";
        if (takes_value && i + 1 >= argc) return usage();
        if (arg == "--port") {
            const std::string_view value = argv[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc{} || end != value.data() + value.size()) return usage();
        } else if (arg == "--sim") {
            auto keyboard = parse_sim_argument(argv[++i], "/dev/hidraw" + std::to_string(keyboards.size()));
            if (!keyboard) {
                std::fprintf(stderr, "unknown simulated keyboard: %s\n", argv[i]);
                return 2;
            }
            keyboards.push_back(std::move(*keyboard));
        } else if (arg == "--update-feed") {
            updates.feed_url = argv[++i];
        } else if (arg == "--update-pubkey") {
            updates.public_key = argv[++i];
        } else if (arg == "--update-ca") {
            updates.extra_ca_file = argv[++i];
        } else if (arg == "--slept-clock") {
            session_clock = std::make_shared<corvessa::sim::SleptClock>();
        } else {
            return usage();
        }
    }

    // A feed is read only with the key that verifies what it offers.
    if (updates.feed_url.empty() != updates.public_key.empty()) return usage();
    if (!updates.extra_ca_file.empty() && updates.feed_url.empty()) return usage();
    // A certificate file that cannot be read would fail every check with a certificate text.
    if (!updates.extra_ca_file.empty()) {
        if (const auto readable = corvessa::check_extra_ca_file(updates.extra_ca_file); !readable) {
            std::fprintf(stderr, "--update-ca: %s\n", readable.error().c_str());
            return 2;
        }
    }
    if (!updates.public_key.empty()) {
        if (const auto key = corvessa::parse_minisign_public_key(updates.public_key); !key) {
            std::fprintf(stderr, "--update-pubkey: %s\n", key.error().c_str());
            return 2;
        }
    }
    // Read from a descriptor, so that the thread that takes them can also hear that the end
    // it started is done.
    const int signals = signalfd(-1, &endings, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("signalfd");
        return 1;
    }
    auto handler = std::make_shared<DevhostHandler>(std::move(keyboards), updates, std::move(session_clock));
    {
        HttpServer server(handler);
        const int bound = server.listen(port);
        if (bound < 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(port));
            return 1;
        }
        handler->set_port(bound);
        std::printf("devhost listening on http://127.0.0.1:%d/\n", bound);
        std::fflush(stdout);
        std::thread stopper([&server, &handler, signals] { take_end_signals(signals, *handler, server); });
        server.run();  // returns once the stopper has stopped it
        stopper.join();
    }
    // The end is done (its release waited for within its second, the updater's steps within
    // theirs): the private folder goes, and the process ends without destroying the handler,
    // which would wait for a close or a session thread still inside a transfer that stalls.
    // Ending without the process's exit handlers keeps them from tearing down what such a
    // thread still uses.
    handler->leave_at_once();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
