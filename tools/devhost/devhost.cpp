#include "devhost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <system_error>

#include "shell/updater_operations.h"
#include "sim/sim_keyboards.h"

namespace corvessa::devhost {
namespace {

constexpr auto kCommandAnswerLimit = std::chrono::seconds(30);
// An update step answers within its own time-outs (the longest a download's); this only
// keeps a connection from waiting for ever should one not.
constexpr auto kUpdaterAnswerLimit = std::chrono::minutes(35);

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

}  // namespace

void EventHub::emit_to_main(std::string_view event, std::string payload_json) {
    const std::string name(event);
    std::lock_guard lock(mutex_);
    // `send` only queues, so holding the lock here costs the emitter no reader's time.
    std::erase_if(streams_, [&](const auto& stream) { return !stream->send(name, payload_json); });
}

void EventHub::add(std::shared_ptr<EventStream> stream) {
    std::lock_guard lock(mutex_);
    // Under the lock: no event can slip in between "ready" and the registration.
    std::erase_if(streams_, [](const auto& open) { return !open->is_open(); });
    if (stream->send("ready", "null")) streams_.push_back(std::move(stream));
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

PrivateStartAtLogin::~PrivateStartAtLogin() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

bool PrivateStartAtLogin::is_enabled() const { return !folder_.empty() && entry_.is_enabled(); }

std::expected<void, std::string> PrivateStartAtLogin::enable() const {
    if (folder_.empty()) return std::unexpected(std::string("Unable to create a private start-at-login folder"));
    return entry_.enable();
}

std::expected<void, std::string> PrivateStartAtLogin::disable() const {
    if (folder_.empty()) return std::unexpected(std::string("Unable to create a private start-at-login folder"));
    return entry_.disable();
}

DevhostHandler::DevhostHandler(std::vector<NamedKeyboard> keyboards, const DevhostUpdates& updates)
    : sims_(std::move(keyboards)), context_(build_app_context(embedded_asset_table())) {
    // The same updater core as the program's, with no binary to replace: install only
    // reports what it would install.
    UpdaterConfig update_config;
    update_config.feed_url = updates.feed_url;
    update_config.public_key = updates.public_key;
    update_config.extra_ca_file = updates.extra_ca_file;
    update_config.running_version = context_.config.version;
    update_config.install_reports_only = true;
    updater_ = std::make_shared<Updater>(std::move(update_config));
    for (const auto& keyboard : sims_.keyboards()) backend_->add(keyboard.interface);
    SessionEnvironment environment;
    environment.backend = backend_;
    environment.events = events_;
    hid_ = std::make_shared<HidCommands>(HidState{}, environment);
    dispatcher_ = std::make_unique<CommandDispatcher>(hid_, shell_);
}

void DevhostHandler::attach_stream(std::shared_ptr<EventStream> stream) {
    events_->add(std::move(stream));
}

HttpResponse DevhostHandler::handle(const HttpRequest& request) {
    const auto own_origin = loopback_origin(request, port_);
    if (!own_origin) return own_origin.error();
    return route(request, *own_origin);
}

HttpResponse DevhostHandler::route(const HttpRequest& request, const std::string& own_origin) {
    const std::string path = request.path();
    if (path == "/ipc/events" && request.method == "GET") return {.status = 200, .headers = {}, .body = {}, .event_stream = true};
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
    // Tools without an Origin header speak for this origin (`handle` has refused
    // every other one already); the permission table still has its say.
    const std::string origin = request.header("origin");
    const InvocationSource source{main_window_label, origin.empty() ? std::string_view(own_origin) : origin};
    if (auto allowed = check_invocation(context_.allowlist, command, source, own_origin); !allowed) {
        return json_response(403, {{"err", std::string(to_string(allowed.error()))}});
    }
    auto args = nlohmann::json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (args.is_discarded()) return json_response(400, {{"err", "the argument object is not JSON"}});
    if (command.find(':') != std::string_view::npos) return platform(command, args);

    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    const bool handled = dispatcher_->dispatch_command(
        {std::string(command), std::move(args), std::string(main_window_label),
         [answer](CommandOutcome outcome) { answer->set_value(std::move(outcome)); }});
    if (!handled) return json_response(404, {{"err", "command " + std::string(command) + " not found"}});
    if (future.wait_for(kCommandAnswerLimit) != std::future_status::ready) {
        return json_response(200, {{"err", "HID_IO"}});
    }
    const CommandOutcome outcome = future.get();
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
        run_updater_operation(operation, args, {updater_, events_, nullptr},
                              [answer](CommandOutcome done) { answer->set_value(std::move(done)); });
        if (future.wait_for(kUpdaterAnswerLimit) != std::future_status::ready) {
            return json_response(200, {{"err", std::string(operation) + " did not answer in time"}});
        }
        outcome = future.get();
    } else {
        const PlatformServices services{context_.config.version, &start_at_login_};
        outcome = answer_platform_operation(operation, services);
    }
    nlohmann::ordered_json body;
    body[outcome.ok ? "ok" : "err"] = outcome.value;
    return json_response(200, body);
}

}  // namespace corvessa::devhost
