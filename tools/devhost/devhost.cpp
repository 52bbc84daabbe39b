#include "devhost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <system_error>
#include <thread>

#include "hid/session.h"
#include "shell/updater_operations.h"
#include "sim/sim_keyboards.h"

namespace corvessa::devhost {
namespace {

constexpr auto kCommandAnswerLimit = std::chrono::seconds(30);
// An update step answers within its own time-outs (the longest a download's); this only
// keeps a connection from waiting for ever should one not.
constexpr auto kUpdaterAnswerLimit = std::chrono::minutes(35);
// How often a request waiting for an answer looks whether the devhost's end answers for it.
constexpr auto kAnswerWaitStep = std::chrono::milliseconds(10);
// How long the end waits, at most, for a cancelled check or download's thread to be gone. The
// cancel wakes a transfer that waits on the network at once; what it still does then (closing
// its TLS connection, freeing its certificate store), or a TLS set-up under way, is the
// processor's work, which takes milliseconds here and seconds on a starved machine. Only a
// machine that has stopped reaches this bound.
constexpr auto kUpdaterEndWait = std::chrono::seconds(10);
constexpr std::size_t kPagesKept = 256;

// A command name as the page's transport puts it in the path (URI-component encoded, so
// "app:version" may arrive as "app%3Aversion"); none when an escape is malformed.
std::optional<std::string> decoded_command(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return std::nullopt;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc{} || end != text.data() + i + 3) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return out;
}

// The page a request comes from, as the page's transport names it (a header on calls,
// a query parameter on its event stream, which cannot carry headers); empty from tools
// and for anything that is not such a name.
std::string page_of(const HttpRequest& request) {
    std::string page = request.header("x-corvessa-page");
    if (page.empty()) {
        const auto query = request.target.find('?');
        if (query != std::string::npos) {
            const std::string_view rest = std::string_view(request.target).substr(query + 1);
            for (std::size_t start = 0; start <= rest.size();) {
                const auto end = std::min(rest.find('&', start), rest.size());
                const auto pair = rest.substr(start, end - start);
                if (pair.starts_with("page=")) page = std::string(pair.substr(5));
                start = end + 1;
            }
        }
    }
    const bool name = !page.empty() && page.size() <= 64 &&
                      std::all_of(page.begin(), page.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
    return name ? page : std::string();
}

// The id of the last event a reconnecting reader saw: none on a first connection, and
// one no devhost gives for anything that is not a number.
std::optional<std::uint64_t> last_event_id(const HttpRequest& request) {
    const auto found = request.headers.find("last-event-id");
    if (found == request.headers.end() || found->second.empty()) return std::nullopt;
    std::uint64_t id = 0;
    const std::string& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size()) return std::numeric_limits<std::uint64_t>::max();
    return id;
}

// Waits for a call's answer in short steps, so that the devhost's end can answer for it:
// none once `limit` has passed or `give_up` says so.
std::optional<CommandOutcome> await_answer(std::future<CommandOutcome>& answer,
                                           std::chrono::steady_clock::time_point limit,
                                           const std::function<bool()>& give_up) {
    while (answer.wait_for(kAnswerWaitStep) != std::future_status::ready) {
        if (give_up() || std::chrono::steady_clock::now() >= limit) return std::nullopt;
    }
    return answer.get();
}

}  // namespace

void EventHub::emit_to_main(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    kept_.push_back({id, std::string(event), std::move(payload_json)});
    kept_bytes_ += kept_.back().name.size() + kept_.back().data.size();
    while (kept_.size() > kKeptEvents || kept_bytes_ > kKeptBytes) {
        kept_bytes_ -= kept_.front().name.size() + kept_.front().data.size();
        kept_.pop_front();
    }
    const Kept& sent = kept_.back();
    // `send` only queues, so holding the lock here costs the emitter no reader's time.
    std::erase_if(streams_, [&](const auto& stream) { return !stream->send(sent.name, sent.data, id); });
}

bool EventHub::can_resume(std::uint64_t last_id) {
    std::lock_guard lock(mutex_);
    return can_resume_locked(last_id);
}

bool EventHub::can_resume_locked(std::uint64_t last_id) const {
    // An id this devhost never gave (a reader of an earlier run) cannot be resumed either.
    if (last_id > last_id_) return false;
    return last_id == last_id_ || (!kept_.empty() && kept_.front().id <= last_id + 1);
}

bool EventHub::add(std::shared_ptr<EventStream> stream, std::optional<std::uint64_t> last_id) {
    std::lock_guard lock(mutex_);
    // Under the lock: no event can slip in between "ready", the missed events and the
    // registration.
    std::erase_if(streams_, [](const auto& open) { return !open->is_open(); });
    if (!stream->send("ready", "null", 0)) return true;
    if (last_id) {
        if (!can_resume_locked(*last_id)) {
            // Came back too late since it was asked: it reconnects and is then refused.
            stream->close();
            return false;
        }
        for (const auto& kept : kept_) {
            if (kept.id > *last_id && !stream->send(kept.name, kept.data, kept.id)) return true;
        }
    }
    streams_.push_back(std::move(stream));
    return true;
}

void RecordingShell::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void RecordingShell::request_exit() { record("desktop_exit"); }

std::expected<void, std::string> RecordingShell::desktop_hide(std::string_view) {
    record("desktop_hide");
    events_->emit_to_main("desktop-visibility", "false");
    return {};
}

std::expected<void, std::string> RecordingShell::open_external_link(std::string_view url) {
    record("open " + std::string(url));  // the devhost never starts a browser
    return {};
}

std::vector<std::string> RecordingShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

namespace {

std::filesystem::path make_private_folder() {
    std::error_code error;
    auto pattern = (std::filesystem::temp_directory_path(error) / "corvessa-devhost-XXXXXX").string();
    if (error) pattern = "/tmp/corvessa-devhost-XXXXXX";
    // An empty path leaves every call with a clear failure instead of a shared folder.
    return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

std::filesystem::path own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("corvessa-devhost") : path;
}

}  // namespace

PrivateStartAtLogin::PrivateStartAtLogin()
    : folder_(make_private_folder()),
      entry_(folder_.empty() ? std::filesystem::path() : folder_ / "autostart", std::string(product_name),
             own_executable()) {}

PrivateStartAtLogin::~PrivateStartAtLogin() { remove(); }

void PrivateStartAtLogin::remove() {
    std::lock_guard lock(mutex_);
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
    folder_.clear();
}

bool PrivateStartAtLogin::is_enabled() const {
    std::lock_guard lock(mutex_);
    return !folder_.empty() && entry_.is_enabled();
}

std::expected<void, std::string> PrivateStartAtLogin::enable() const {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) return std::unexpected(std::string("Unable to create a private start-at-login folder"));
    return entry_.enable();
}

std::expected<void, std::string> PrivateStartAtLogin::disable() const {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) return std::unexpected(std::string("Unable to create a private start-at-login folder"));
    return entry_.disable();
}

DevhostHandler::DevhostHandler(std::vector<NamedKeyboard> keyboards, const DevhostUpdates& updates,
                               std::shared_ptr<const MonotonicClock> session_clock)
    : sims_(std::move(keyboards)), context_(build_app_context(embedded_asset_table())) {
    // The same updater core as the program's, with no binary to replace: install only
    // reports what it would install.
    UpdaterConfig update_config;
    update_config.feed_url = updates.feed_url;
    update_config.public_key = updates.public_key;
    update_config.extra_ca_file = updates.extra_ca_file;
    update_config.running_version = context_.config.version;
    update_config.install_reports_only = true;
    updates_ = std::make_unique<UpdaterSteps>(UpdaterCall{std::make_shared<Updater>(std::move(update_config)), events_, nullptr});
    for (const auto& keyboard : sims_.keyboards()) backend_->add(keyboard.interface);
    SessionEnvironment environment;
    environment.backend = backend_;
    environment.events = events_;
    environment.clock = std::move(session_clock);
    hid_ = std::make_shared<HidCommands>(HidState{}, environment);
    dispatcher_ = std::make_unique<CommandDispatcher>(hid_, shell_);
}

void DevhostHandler::attach_stream(std::shared_ptr<EventStream> stream, const HttpRequest& request) {
    events_->add(std::move(stream), last_event_id(request));
}

HttpResponse DevhostHandler::open_events(const HttpRequest& request) {
    // A reader that comes back after more than is kept would miss events without knowing:
    // refused instead, which ends its EventSource for good.
    if (const auto last = last_event_id(request); last && !events_->can_resume(*last)) {
        return json_response(410, {{"err", "the events after " + request.header("last-event-id") +
                                               " are no longer kept; load the page again"}});
    }
    return {.status = 200, .headers = {}, .body = {}, .event_stream = true};
}

void DevhostHandler::notice_page(const std::string& page) {
    if (!page_replaces_session_page(page)) return;
    // Answered only once the old page's session has ended with its release, so that the new
    // page's own calls never race it (an open would meet the old session still there); bounded
    // as at the devhost's end.
    (void)begin_closing_open_session(hid_->state(), closings_).wait_for(kReleaseWaitAtEnd);
}

bool DevhostHandler::page_replaces_session_page(const std::string& page) {
    if (page.empty()) return false;
    std::lock_guard lock(pages_mutex_);
    auto [entry, first_seen] = page_order_.try_emplace(page, pages_seen_ + 1);
    if (first_seen) {
        ++pages_seen_;
        // Only the latest pages matter: a page that old has long been replaced (the page
        // whose session is open is kept whatever its age).
        if (page_order_.size() > kPagesKept) {
            auto oldest = page_order_.end();
            for (auto it = page_order_.begin(); it != page_order_.end(); ++it) {
                if (it->first == session_page_ || it == entry) continue;
                if (oldest == page_order_.end() || it->second < oldest->second) oldest = it;
            }
            if (oldest != page_order_.end()) page_order_.erase(oldest);
        }
    }
    if (session_page_.empty() || session_page_ == page) return false;
    const auto owner = page_order_.find(session_page_);
    if (owner != page_order_.end() && owner->second > entry->second) return false;  // a late request of an old page
    session_page_.clear();
    return true;
}

void DevhostHandler::session_opened_by(const std::string& page) {
    std::lock_guard lock(pages_mutex_);
    session_page_ = page;
}

void DevhostHandler::shut_down() {
    std::lock_guard lock(shut_down_mutex_);
    const auto release_limit = std::chrono::steady_clock::now() + kReleaseWaitAtEnd;
    if (!shutting_down_) calls_answered_by_ = release_limit;
    shutting_down_ = true;
    // A release that an earlier call is still waiting for holds the session slot, so no session
    // can have opened since: it is waited for within that call's bound, not a second time.
    if (closing_.valid() && closing_.wait_until(calls_answered_by_.load()) != std::future_status::ready) return;
    closing_ = begin_closing_open_session(hid_->state(), closings_);
    // Meanwhile a check or download in flight is cancelled at once and its thread waited for,
    // so that no transfer outlives the devhost's end.
    updates_->end(kUpdaterEndWait);
    (void)closing_.wait_until(release_limit);
}

void DevhostHandler::report_exit() {
    std::lock_guard lock(exit_report_mutex_);
    if (exit_reported_) return;
    exit_reported_ = true;
    write_exit_report(sims_.keyboards());
}

void DevhostHandler::leave_at_once() {
    report_exit();
    start_at_login_.remove();
}

void end_devhost(DevhostHandler& handler, HttpServer& server) {
    handler.shut_down();
    server.stop();
    handler.shut_down();  // a session that a call in flight opened meanwhile
    handler.report_exit();
}

namespace {

// Waits for one end signal; false when the descriptor fails.
bool take_signal(int signal_fd) {
    signalfd_siginfo taken{};
    for (;;) {
        const ssize_t read = ::read(signal_fd, &taken, sizeof taken);
        if (read == static_cast<ssize_t>(sizeof taken)) return true;
        if (read < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

void take_end_signals(int signal_fd, DevhostHandler& handler, HttpServer& server) {
    (void)take_signal(signal_fd);  // a descriptor that fails ends the devhost too
    const int ended = ::eventfd(0, EFD_CLOEXEC);
    std::thread ender([&handler, &server, ended] {
        end_devhost(handler, server);
        if (ended >= 0) (void)::eventfd_write(ended, 1);
    });
    // Meanwhile a second signal ends the devhost at once: without the release and the calls it
    // would still wait for (at most a second), as a second signal ends the program's quit.
    pollfd watched[2] = {{signal_fd, POLLIN, 0}, {ended, POLLIN, 0}};
    for (;;) {
        if (ended < 0) break;  // no way to hear the end: the first signal's end runs its course
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watched[1].revents != 0) break;
        if (watched[0].revents != 0) {
            if (!take_signal(signal_fd)) break;
            handler.leave_at_once();
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
    }
    ender.join();
    if (ended >= 0) ::close(ended);
}

HttpResponse DevhostHandler::handle(const HttpRequest& request) {
    const auto own_origin = loopback_origin(request, port_);
    if (!own_origin) return own_origin.error();
    return route(request, *own_origin);
}

HttpResponse DevhostHandler::route(const HttpRequest& request, const std::string& own_origin) {
    const std::string path = request.path();
    if (path.starts_with("/ipc/")) notice_page(page_of(request));
    if (path == "/ipc/events" && request.method == "GET") return open_events(request);
    if (path.starts_with("/ipc/")) {
        if (request.method != "POST") return json_response(405, {{"err", "POST only"}});
        const auto command = decoded_command(std::string_view(path).substr(5));
        if (!command) return json_response(400, {{"err", "malformed command name"}});
        return ipc(request, *command, own_origin);
    }
    if (path == "/sim" || path.starts_with("/sim/")) return sims_.handle(request, std::string_view(path).substr(4));
    if (request.method != "GET" && request.method != "HEAD") return json_response(405, {{"err", "GET only"}});

    const AssetResponse asset = serve_asset(*context_.assets, request.target);
    HttpResponse response{asset.status, {{"Content-Type", asset.content_type}, {"Cache-Control", "no-cache"}}, {}};
    if (!asset.csp.empty()) response.headers.emplace_back("Content-Security-Policy", asset.csp);
    if (request.method == "GET") response.body.assign(asset.body.begin(), asset.body.end());
    return response;
}

HttpResponse DevhostHandler::ipc(const HttpRequest& request, std::string_view command,
                                 const std::string& own_origin) {
    if (shutting_down_) return json_response(503, {{"err", "the devhost is ending"}});
    // Tools without an Origin header speak for this origin (`handle` has refused
    // every other one already); the permission table still has its say.
    const std::string origin = request.header("origin");
    const InvocationSource source{main_window_label, origin.empty() ? std::string_view(own_origin) : origin};
    auto args = nlohmann::json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (auto allowed = check_invocation(context_.allowlist, command, args, source, own_origin); !allowed) {
        return json_response(403, {{"err", std::string(to_string(allowed.error()))}});
    }
    if (args.is_discarded()) return json_response(400, {{"err", "the argument object is not JSON"}});
    if (command.find(':') != std::string_view::npos) return platform(command, args);

    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    const bool handled = dispatcher_->dispatch_command(
        {std::string(command), std::move(args), std::string(main_window_label),
         [answer](CommandOutcome outcome) { answer->set_value(std::move(outcome)); }});
    if (!handled) return json_response(404, {{"err", "command " + std::string(command) + " not found"}});
    const auto answered = await_answer(future, std::chrono::steady_clock::now() + kCommandAnswerLimit, [this] {
        return shutting_down_ && std::chrono::steady_clock::now() >= calls_answered_by_.load();
    });
    if (!answered) return json_response(200, {{"err", shutting_down_ ? "HID_WRITE_TIMEOUT" : "HID_IO"}});
    const CommandOutcome& outcome = *answered;
    if (command == "hid_open" && outcome.ok) session_opened_by(page_of(request));
    nlohmann::ordered_json body;
    body[outcome.ok ? "ok" : "err"] = outcome.value;
    return json_response(200, body);
}

HttpResponse DevhostHandler::platform(std::string_view operation, const nlohmann::json& args) {
    CommandOutcome outcome;
    if (is_updater_operation(operation)) {
        // Each request has its connection's own thread, so this one may wait for its answer;
        // progress goes to the event streams meanwhile.
        auto answer = std::make_shared<std::promise<CommandOutcome>>();
        auto future = answer->get_future();
        updates_->run(operation, args, [answer](CommandOutcome done) { answer->set_value(std::move(done)); });
        const auto answered = await_answer(future, std::chrono::steady_clock::now() + kUpdaterAnswerLimit,
                                           [this] { return shutting_down_.load(); });
        // A step that failed once the end had begun failed because the end cancelled it (its
        // transfer is woken at once, often before this wait sees the end): it says so.
        if (!answered || (!answered->ok && shutting_down_)) {
            const std::string why = shutting_down_ ? ": the devhost is ending" : " did not answer in time";
            return json_response(200, {{"err", std::string(operation) + why}});
        }
        outcome = *answered;
    } else {
        const PlatformServices services{context_.config.version, &start_at_login_};
        outcome = answer_platform_operation(operation, services);
    }
    nlohmann::ordered_json body;
    body[outcome.ok ? "ok" : "err"] = outcome.value;
    return json_response(200, body);
}

}  // namespace corvessa::devhost
