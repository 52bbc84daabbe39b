// The program over simulated keyboards, for tests in the real window: the same window,
// channel, tray and core as the program users run, with the devhost's keyboards in place
// of hidapi. "--sim NAME[:PID]" adds a keyboard; "--sim-port N" serves their "/sim"
// routes (list, log, leds, fault, option) on 127.0.0.1:N so that a test can see what a
// keyboard shows. The program gets every argument ("--automation" among them), so that a
// restart after an update starts the same way.
// "--update-feed URL --update-pubkey KEY [--update-ca FILE]" make its updater read a test's
// own release feed (and install, and restart, as the program does). "--slept-clock" puts the
// sessions' bounds on the slept clock, as the devhost's option does, for tests on a busy machine.
// With CORVESSA_SIM_EXIT_REPORT=FILE, each keyboard's state as the process ends is written
// to FILE ("NAME STATE" lines), so that a test can see what a quit left on the keyboard.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devhost/http_server.h"
#include "devhost/sim_routes.h"
#include "platform/linux/program_run.h"
#include "sim/sim_backend.h"
#include "sim/slept_clock.h"
#include "stdin_driver.h"
#include "updater/https_fetch.h"

namespace {

using namespace corvessa;
using namespace corvessa::devhost;

// Only the keyboards' routes: the page itself comes from the program's own scheme.
class SimOnlyHandler final : public HttpHandler {
public:
    explicit SimOnlyHandler(std::shared_ptr<const SimRoutes> routes) : routes_(std::move(routes)) {}
    void set_port(int port) { port_ = port; }

    HttpResponse handle(const HttpRequest& request) override {
        const auto own_origin = loopback_origin(request, port_);
        if (!own_origin) return own_origin.error();
        const std::string path = request.path();
        if (path == "/sim" || path.starts_with("/sim/")) return routes_->handle(request, std::string_view(path).substr(4));
        return json_response(404, {{"err", "unknown path"}});
    }
    void attach_stream(std::shared_ptr<EventStream>, const HttpRequest&) override {}

private:
    std::shared_ptr<const SimRoutes> routes_;
    int port_ = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: corvessa-simulated [--sim NAME[:PID]]... [--sim-port N] [--update-feed URL --update-pubkey KEY "
                 "[--update-ca FILE]] [--slept-clock] [PROGRAM ARGUMENTS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<NamedKeyboard> keyboards;
    std::optional<std::uint16_t> port;
    UpdateFeed feed;
    std::shared_ptr<const MonotonicClock> session_clock;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--slept-clock") {
            session_clock = std::make_shared<sim::SleptClock>();
            continue;
        }
        const bool ours = arg == "--sim" || arg == "--sim-port" || arg == "--update-feed" ||
                          arg == "--update-pubkey" || arg == "--update-ca";
        if (!ours) continue;
        if (i + 1 >= argc) return usage();
        const std::string_view value = argv[++i];
        if (arg == "--update-feed") {
            feed.url = value;
        } else if (arg == "--update-pubkey") {
            feed.public_key = value;
        } else if (arg == "--update-ca") {
            feed.extra_ca_file = value;
        } else if (arg == "--sim") {
            auto keyboard = parse_sim_argument(value, "/dev/hidraw" + std::to_string(keyboards.size()));
            if (!keyboard) {
                std::fprintf(stderr, "unknown simulated keyboard: %s\n", argv[i]);
                return 2;
            }
            keyboards.push_back(std::move(*keyboard));
        } else {
            std::uint16_t number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (error != std::errc{} || end != value.data() + value.size()) return usage();
            port = number;
        }
    }

    // A feed is read only with the key that verifies what it offers.
    if (feed.url.empty() != feed.public_key.empty()) return usage();
    if (!feed.extra_ca_file.empty() && feed.url.empty()) return usage();
    // A certificate file that cannot be read would fail every check with a certificate text.
    if (!feed.extra_ca_file.empty()) {
        if (const auto readable = corvessa::check_extra_ca_file(feed.extra_ca_file); !readable) {
            std::fprintf(stderr, "--update-ca: %s\n", readable.error().c_str());
            return 2;
        }
    }

    auto routes = std::make_shared<const SimRoutes>(std::move(keyboards));
    auto backend = std::make_shared<sim::SimBackend>();
    for (const auto& keyboard : routes->keyboards()) backend->add(keyboard.interface);

    if (port) {
        auto handler = std::make_shared<SimOnlyHandler>(routes);
        // Lives as long as the process, which ends without unwinding.
        auto* server = new HttpServer(handler);
        const int bound = server->listen(*port);
        if (bound < 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(*port));
            return 1;
        }
        handler->set_port(bound);
        std::fprintf(stderr, "simulated keyboards on http://127.0.0.1:%d/sim\n", bound);
        std::thread([server] { server->run(); }).detach();
    }

    const char* report = std::getenv("CORVESSA_REPORT_STDOUT");
    const bool driven_by_stdin = report != nullptr && std::string_view(report) == "1";
    ProgramSetup setup{
        [backend] { return backend; },
        [driven_by_stdin](linux_platform::GtkShell& shell) -> linux_platform::GtkShellObserver* {
            return driven_by_stdin ? new simulated::StdinDriver(shell) : nullptr;
        },
        [routes] { write_exit_report(routes->keyboards()); },
        feed.url.empty() ? std::nullopt : std::optional<UpdateFeed>(feed),
        session_clock,
    };
    return run_program(argc, argv, setup);
}
