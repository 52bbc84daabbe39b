#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <system_error>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "hid/hid_commands.h"
#include "hid/session.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/end_signals.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/program_run.h"
#include "shell/program.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/url_opener.h"

namespace corvessa {

extern const std::uint8_t app_icon_png[];
extern const std::size_t app_icon_png_size;

namespace {

namespace lp = linux_platform;

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;
constexpr int kFatalExitCode = 101;

// The running instance, once it is ours: the process ends through _Exit, which runs
// no destructor, so every exit path removes its socket itself.
lp::SingleInstance* running_instance = nullptr;
// A test build's last look at its keyboards.
const std::function<void()>* before_exit = nullptr;

[[noreturn]] void end_process(int code) {
    if (running_instance != nullptr) running_instance->remove_socket();
    if (before_exit != nullptr && *before_exit) (*before_exit)();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(kFatalExitCode);
}

std::filesystem::path own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// Forwards events to the window shell while it exists, without keeping it alive: the
// shell holds the updater's call, which holds this.
class ForwardingEvents final : public EventSink {
public:
    explicit ForwardingEvents(std::weak_ptr<EventSink> target) : target_(std::move(target)) {}
    void emit_to_main(std::string_view event, std::string payload_json) override {
        if (auto target = target_.lock()) target->emit_to_main(event, std::move(payload_json));
    }

private:
    std::weak_ptr<EventSink> target_;
};

// The updater of this program: the configured feed and key (or a test build's own), and this
// binary to replace.
std::shared_ptr<Updater> make_updater(const AppConfig& config, const std::filesystem::path& binary,
                                      const std::optional<UpdateFeed>& feed) {
    UpdaterConfig updater;
    if (feed) {
        updater.feed_url = feed->url;
        updater.public_key = feed->public_key;
        updater.extra_ca_file = feed->extra_ca_file;
    } else {
        if (!config.updater.endpoints.empty()) updater.feed_url = config.updater.endpoints.front();
        updater.public_key = config.updater.pubkey;
    }
    updater.running_version = config.version;
    updater.install_target = binary;
    return std::make_shared<Updater>(std::move(updater));
}

// The application context is built on a thread of its own, with a stack of a size we
// choose: how deep building the configuration and permission tables may go then does
// not depend on the main thread's stack limit, which the user's environment sets.
AppContext build_context_on_startup_thread() {
    struct Job {
        std::optional<AppContext> context;
        std::string failure;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStartupStackBytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        +[](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "corvessa-start");
            try {
                job->context = build_app_context(embedded_asset_table());
            } catch (const std::exception& error) {
                job->failure = error.what();
            } catch (...) {
                job->failure = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.context) fatal("Corvessa: the application context could not be created: " + job.failure);
    return std::move(*job.context);
}

}  // namespace

int run_program(int argc, char** argv, const ProgramSetup& setup) {
    before_exit = &setup.before_exit;
    // Without a display there is nothing to show: fail before anything else is set up.
    if (!gtk_init_check(&argc, &argv)) fatal("Unable to start Corvessa: no display");

    // Before any window or device is touched: a second launch only hands over its
    // arguments and folder to the running instance and leaves.
    lp::SecondLaunch launch;
    for (int i = 1; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
    std::error_code cwd_error;
    launch.working_directory = std::filesystem::current_path(cwd_error).string();
    const auto runtime = lp::runtime_directory();
    if (!runtime) fatal("Unable to start Corvessa: " + runtime.error());
    auto instance = std::make_unique<lp::SingleInstance>(*runtime, std::string(app_identifier));
    const auto role = instance->acquire(launch);
    if (!role) fatal("Unable to start Corvessa: " + role.error());
    if (*role == lp::SingleInstance::Role::Secondary) return 0;
    running_instance = instance.get();
    // From here on the socket is ours: a logout, a shutdown or `kill` ends the program as
    // the tray's "quit" does (the keyboard released, the socket removed), not at once.
    // The shell's logic exists by the time the loop delivers a signal.
    auto end_signal = std::make_shared<std::function<void()>>();
    lp::watch_end_signals([end_signal] {
        if (*end_signal) (*end_signal)();
    });

    // Start at login under the product name, with no launch arguments.
    auto autostart =
        std::make_unique<lp::Autostart>(lp::Autostart::default_directory(), std::string(product_name), own_executable());

    // No session and not closing until the interface opens one.
    HidState state;

    // Static, so that it outlives everything that points into it (the window shell and
    // its scheme handler) on every path out of this function.
    static AppContext context = build_context_on_startup_thread();

    // The window shell is also where HID events go, so it exists before the HID service.
    auto shell = std::make_shared<lp::GtkShell>(context);
    SessionEnvironment environment;
    environment.backend = setup.make_backend();
    environment.events = shell;
    if (setup.session_clock) environment.clock = setup.session_clock;
    auto hid = std::make_shared<HidCommands>(state, environment);
    const ShellParts parts = make_shell_parts(shell, state, hid, lp::open_external_link);
    const auto logic = parts.events;
    *end_signal = [logic] { logic->on_end_signal(); };
    // Only a WebDriver starts the program with this flag, to drive its window.
    bool automation = false;
    for (int i = 1; i < argc; ++i) automation = automation || std::string_view(argv[i]) == "--automation";
    lp::GtkShellObserver* observer = setup.observe ? setup.observe(*shell) : nullptr;
    // Resolved now: once replaced, /proc/self/exe names the old, deleted file.
    const std::filesystem::path binary = own_executable();
    std::vector<std::string> arguments(argv, argv + argc);
    // After an install: the new program starts in this process's place, once the lock and
    // the socket are released, so that it does not take itself for a second launch.
    auto restart = [&instance, hid, binary, arguments] {
        lp::post_to_main([&instance, hid, binary, arguments] {
            hid->close_open_session();
            running_instance = nullptr;
            instance.reset();
            std::vector<char*> exec_arguments;
            for (const auto& argument : arguments) exec_arguments.push_back(const_cast<char*>(argument.c_str()));
            exec_arguments.push_back(nullptr);
            std::fflush(stdout);
            std::fflush(stderr);
            ::execv(binary.c_str(), exec_arguments.data());
            fatal("Corvessa was updated but could not restart; start it again");
        });
    };
    // The program ends without unwinding (its quit keeps its one-second bound), so these steps
    // are never joined at the end: a transfer left running goes with the process.
    auto updater = std::make_shared<UpdaterSteps>(
        UpdaterCall{make_updater(context.config, binary, setup.update_feed), std::make_shared<ForwardingEvents>(shell),
                    binary.empty() ? std::function<void()>() : std::function<void()>(restart)});
    shell->set_hooks({parts.commands.get(), logic.get(), autostart.get(), [hid] { hid->close_open_session(); },
                      automation, observer, std::move(updater)});

    // A second launch is read off the main thread; only showing the window is posted to it.
    auto serving = instance->serve([logic](lp::SecondLaunch second) {
        lp::post_to_main([logic, second = std::move(second)]() mutable {
            logic->on_second_instance(std::move(second.arguments), std::move(second.working_directory));
        });
    });
    if (!serving) fatal("Unable to start Corvessa: " + serving.error());

    // The window and the tray need the running loop; the tray comes second so that its
    // "open" always finds a window.
    const std::span<const std::uint8_t> icon(app_icon_png, app_icon_png_size);
    lp::post_to_main([shell, icon] {
        shell->create_main_window(icon);
        if (auto tray = shell->build_tray(icon); !tray) fatal(tray.error());
    });
    const int code = shell->run();

    // The interface releases the keyboard before it asks to quit; when it could not (its page
    // hung and the watchdog quit), a session may still be streaming. The process ends without
    // unwinding, so the session thread would race the exit to send its release: close the
    // session here, for at most a second, then end.
    // The process ends without unwinding, so `closing` is never destroyed: a close that outlasts
    // its second is not waited for.
    OwnedThreads closing;
    (void)begin_closing_open_session(state, closing).wait_for(kReleaseWaitAtEnd);
    end_process(code);
}

}  // namespace corvessa
