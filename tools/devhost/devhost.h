#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "hid-io/monotonic_clock.h"
#include "http_server.h"
#include "main/command_dispatcher.h"
#include "shell/platform_operations.h"
#include "shell/updater_operations.h"
#include "platform/linux/desktop_entry.h"
#include "sim/sim_backend.h"
#include "sim_routes.h"
#include "updater/updater.h"

namespace corvessa::devhost {

// Fans the core's events out to every open event stream. It only queues them on
// each stream, whose own writer sends them: whoever emits (a session's I/O thread)
// never waits for a reader.
//
// Every event has an id, one more than the event before, and the latest ones are kept,
// so that a reader whose connection dropped (or that fell behind and was dropped) and
// that comes back with the id of the last event it saw gets everything it missed. A
// reader that comes back after more than is kept is refused with a clear end.
class EventHub final : public EventSink {
public:
    static constexpr std::size_t kKeptEvents = 4096;
    static constexpr std::size_t kKeptBytes = 512 * 1024;  // names and payloads
    // What is kept must fit a stream's queue with its framing, or a reader that comes
    // back for all of it would be dropped as fallen behind, again and again.
    static_assert(kKeptBytes + kKeptEvents * 64 < SocketEventStream::kQueueLimitBytes);

    void emit_to_main(std::string_view event, std::string payload_json) override;
    // Whether every event after `last_id` is still kept (none missed counts too).
    bool can_resume(std::uint64_t last_id);
    // Registers a stream after sending it "ready" (which has no id) and, for a reader
    // coming back after `last_id`, every event it missed: every event emitted from then
    // on reaches it, so a reader that has seen "ready" misses nothing it then asks for.
    // False, with the stream closed, when the missed events are no longer kept.
    bool add(std::shared_ptr<EventStream> stream, std::optional<std::uint64_t> last_id = std::nullopt);

private:
    struct Kept {
        std::uint64_t id;
        std::string name;
        std::string data;
    };
    bool can_resume_locked(std::uint64_t last_id) const;

    std::mutex mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;
    std::deque<Kept> kept_;
    std::size_t kept_bytes_ = 0;
    std::uint64_t last_id_ = 0;
};

// The shell operations of the devhost: it has no window and opens nothing; it
// records what the interface asked for.
class RecordingShell final : public ShellOperations {
public:
    explicit RecordingShell(std::shared_ptr<EventHub> events) : events_(std::move(events)) {}
    void request_exit() override;
    std::expected<void, std::string> desktop_hide(std::string_view window) override;
    std::expected<void, std::string> open_external_link(std::string_view url) override;
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    std::shared_ptr<EventHub> events_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Start at login on a private folder of this devhost (a fresh temporary folder, removed
// with it): the interface sees the program's answers and the user's own login session
// stays untouched.
class PrivateStartAtLogin final : public StartAtLogin {
public:
    PrivateStartAtLogin();
    ~PrivateStartAtLogin() override;
    PrivateStartAtLogin(const PrivateStartAtLogin&) = delete;
    PrivateStartAtLogin& operator=(const PrivateStartAtLogin&) = delete;

    bool is_enabled() const override;
    std::expected<void, std::string> enable() const override;
    std::expected<void, std::string> disable() const override;
    std::filesystem::path entry_path() const { return entry_.entry_path(); }
    // Removes the folder now (the destructor does too); nothing is enabled afterwards.
    void remove();

private:
    mutable std::mutex mutex_;
    std::filesystem::path folder_;
    linux_platform::Autostart entry_;
};

// The release feed the devhost's updater reads (`--update-feed URL --update-pubkey KEY
// [--update-ca FILE]`); no feed: there is never an update.
struct DevhostUpdates {
    std::string feed_url;
    std::string public_key;
    std::string extra_ca_file;
};

// Every request must name this host (Host "127.0.0.1:PORT" or "localhost:PORT"),
// so that a name rebound to the loopback address cannot reach it; a request that
// carries an Origin must come from that same origin, whatever the route.
//
// `session_clock` is what the sessions measure their bounds on: the steady clock, as in the
// program, or (`--slept-clock`, for tests on a loaded machine) a clock that moves only by the
// sessions' own sleeps, so that a frame's bound is never reached because the machine kept the
// session's thread waiting.
class DevhostHandler final : public HttpHandler {
public:
    explicit DevhostHandler(std::vector<NamedKeyboard> keyboards, const DevhostUpdates& updates = {},
                            std::shared_ptr<const MonotonicClock> session_clock = steady_monotonic_clock());

    HttpResponse handle(const HttpRequest& request) override;
    void attach_stream(std::shared_ptr<EventStream> stream, const HttpRequest& request) override;

    // The port the server listens on; set before it serves.
    void set_port(int port) { port_ = port; }

    // Ends what the devhost holds, before its server stops, as a quit ends the program: new
    // calls are refused, the open session is closed and its release waited for (at most
    // `kReleaseWaitAtEnd`, as the program waits), and a request still waiting for an updater
    // call (a check or a download may take many minutes) is answered at once. A call
    // waiting for the core keeps waiting for its answer until that same bound, and is then
    // answered "HID_WRITE_TIMEOUT", the answer of a call whose reply did not come in time.
    void shut_down();
    // Writes each keyboard's state to the exit report (CORVESSA_SIM_EXIT_REPORT), once: the
    // first of an end and an end at once writes it.
    void report_exit();
    // For an end at once (a second signal during the end): the exit report with what each
    // keyboard shows now, and the private folder removed, without waiting for anything; the
    // process then ends without unwinding.
    void leave_at_once();
    const SimRoutes& sims() const { return sims_; }

private:
    HttpResponse route(const HttpRequest& request, const std::string& own_origin);
    HttpResponse ipc(const HttpRequest& request, std::string_view command, const std::string& own_origin);
    HttpResponse platform(std::string_view operation, const nlohmann::json& args);
    HttpResponse open_events(const HttpRequest& request);
    // A request of a page loaded after the page whose session is open closes that session,
    // as loading a page does in the program; the old page's late requests close nothing.
    void notice_page(const std::string& page);
    // Whether `page` is newer than the page whose session is open (which it then forgets).
    bool page_replaces_session_page(const std::string& page);
    void session_opened_by(const std::string& page);

    SimRoutes sims_;
    int port_ = 0;
    AppContext context_;
    std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
    std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>(events_);
    std::shared_ptr<sim::SimBackend> backend_ = std::make_shared<sim::SimBackend>();
    std::shared_ptr<HidCommands> hid_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
    PrivateStartAtLogin start_at_login_;
    // The updater's steps run on threads that this joins: declared after everything those
    // threads use, so that it goes first.
    std::unique_ptr<UpdaterSteps> updates_;
    std::atomic<bool> shutting_down_{false};
    // Set before `shutting_down_`: when calls still waiting for the core are answered.
    std::atomic<std::chrono::steady_clock::time_point> calls_answered_by_{};

    std::mutex shut_down_mutex_;
    std::future<HidStatus> closing_;  // the open session's close that the end began last
    // The threads of the closes this began (a page that replaced another, the end): an
    // in-process devhost's end waits for them, so that a close that outlasts its bound is not
    // left running when the process exits. The devhost process itself never waits (it ends
    // without destroying this, within its bound).
    OwnedThreads closings_;
    std::mutex exit_report_mutex_;
    bool exit_reported_ = false;

    std::mutex pages_mutex_;
    std::map<std::string, std::uint64_t> page_order_;  // each page by when it was first seen
    std::uint64_t pages_seen_ = 0;
    std::string session_page_;  // the page whose open succeeded last; empty: none known
};

// The devhost's end, on SIGTERM, SIGHUP or SIGINT: what the handler holds is ended (the
// keyboard's release first), then the server, so that every call in flight gets its answer;
// then each keyboard's state goes to the exit report, once nothing can change it any more.
void end_devhost(DevhostHandler& handler, HttpServer& server);

// Takes the end signals from `signal_fd` (a signalfd of SIGTERM, SIGHUP and SIGINT, blocked in
// every thread): the first runs `end_devhost` on a thread of its own and waits for it, and a
// second one during that end ends the devhost at once (`leave_at_once`, then the process
// ends), as a second signal ends the program during its quit. Returns once the end is done.
void take_end_signals(int signal_fd, DevhostHandler& handler, HttpServer& server);

}  // namespace corvessa::devhost
