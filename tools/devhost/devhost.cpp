#include "devhost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <future>

#include "sim/sim_keyboards.h"

namespace corvessa::devhost {
namespace {

constexpr auto kCommandAnswerLimit = std::chrono::seconds(30);

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

HttpResponse json_response(int status, const nlohmann::ordered_json& body) {
    return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body.dump()};
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xF]);
    }
    return text;
}

std::string colour(const std::vector<std::uint8_t>& leds, std::size_t slot) {
    return "#" + hex_bytes({leds[slot * 3], leds[slot * 3 + 1], leds[slot * 3 + 2]});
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

std::optional<NamedKeyboard> parse_sim_argument(std::string_view text, std::string path) {
    std::string_view name = text;
    std::optional<std::uint16_t> product_id;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        std::uint16_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        product_id = value;
    }
    auto interface = sim::make_sim_interface(name, product_id, std::move(path));
    if (!interface) return std::nullopt;
    return NamedKeyboard{std::string(name), std::move(*interface)};
}

DevhostHandler::DevhostHandler(std::vector<NamedKeyboard> keyboards)
    : keyboards_(std::move(keyboards)),
      context_(build_app_context(embedded_asset_table())) {
    // Two keyboards of one model get distinct names: the second is NAME-2.
    for (std::size_t i = 0; i < keyboards_.size(); ++i) {
        int copies = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (keyboards_[j].name == keyboards_[i].name ||
                keyboards_[j].name.starts_with(keyboards_[i].name + "-")) {
                ++copies;
            }
        }
        if (copies > 1) keyboards_[i].name += "-" + std::to_string(copies);
        backend_->add(keyboards_[i].interface);
    }
    SessionEnvironment environment;
    environment.backend = backend_;
    environment.events = events_;
    hid_ = std::make_shared<HidCommands>(HidState{}, environment);
    dispatcher_ = std::make_unique<CommandDispatcher>(hid_, shell_);
}

const NamedKeyboard* DevhostHandler::keyboard(std::string_view name) const {
    for (const auto& keyboard : keyboards_) {
        if (keyboard.name == name) return &keyboard;
    }
    return nullptr;
}

void DevhostHandler::attach_stream(std::shared_ptr<EventStream> stream) {
    events_->add(std::move(stream));
}

HttpResponse DevhostHandler::handle(const HttpRequest& request) {
    const std::string host = lower(request.header("host"));
    if (host.empty()) return json_response(400, {{"err", "no Host header"}});
    const std::string port = ":" + std::to_string(port_);
    if (host != "127.0.0.1" + port && host != "localhost" + port) {
        return json_response(421, {{"err", "this host serves 127.0.0.1" + port + " and localhost" + port + " only"}});
    }
    // A browser names the page's origin on every request that could come from
    // another site; tools send none.
    const std::string own_origin = "http://" + host;
    const std::string origin = request.header("origin");
    if (!origin.empty() && origin_of(origin) != own_origin) {
        return json_response(403, {{"err", std::string(to_string(PermissionRefusal::ForeignOrigin))}});
    }
    return route(request, own_origin);
}

HttpResponse DevhostHandler::route(const HttpRequest& request, const std::string& own_origin) {
    const std::string path = request.path();
    if (path == "/ipc/events" && request.method == "GET") return {.status = 200, .headers = {}, .body = {}, .event_stream = true};
    if (path.starts_with("/ipc/")) {
        if (request.method != "POST") return json_response(405, {{"err", "POST only"}});
        return ipc(request, std::string_view(path).substr(5), own_origin);
    }
    if (path == "/sim" || path.starts_with("/sim/")) return sim(request, std::string_view(path).substr(4));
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

HttpResponse DevhostHandler::sim(const HttpRequest& request, std::string_view rest) {
    if (rest.empty() || rest == "/") {
        auto list = nlohmann::ordered_json::array();
        for (const auto& keyboard : keyboards_) {
            const auto& sim = keyboard.interface.keyboard;
            nlohmann::ordered_json entry;
            entry["name"] = keyboard.name;
            entry["path"] = keyboard.interface.info.path;
            entry["vid"] = keyboard.interface.info.vendor_id;
            entry["pid"] = keyboard.interface.info.product_id;
            entry["state"] = sim->faults().unplugged ? "unplugged"
                             : sim->software_lighting() ? "software-lighting"
                                                        : "own-lighting";
            list.push_back(std::move(entry));
        }
        return json_response(200, list);
    }
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return json_response(404, {{"err", "unknown path"}});
    const auto* named = keyboard(rest.substr(0, slash));
    if (named == nullptr) return json_response(404, {{"err", "no such keyboard"}});
    const std::string_view what = rest.substr(slash + 1);
    auto& sim = *named->interface.keyboard;

    if (what == "log" && request.method == "GET") {
        auto log = nlohmann::ordered_json::array();
        for (const auto& entry : sim.wire_log()) {
            nlohmann::ordered_json item;
            item["kind"] = sim::to_string(entry.kind);
            item["reportId"] = entry.report_id;
            item["hex"] = hex_bytes(entry.bytes);
            log.push_back(std::move(item));
        }
        return json_response(200, log);
    }
    if (what == "leds" && request.method == "GET") {
        const auto leds = sim.leds();
        auto colours = nlohmann::ordered_json::array();
        for (std::size_t slot = 0; slot < leds.size() / 3; ++slot) colours.push_back(colour(leds, slot));
        return json_response(200, colours);
    }
    if (what == "fault" && request.method == "POST") {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("kind") || !body["kind"].is_string()) {
            return json_response(
                400, {{"err", "expected {\"kind\": \"unplug\" | \"silent\" | \"error\"} or {\"kind\": KNOB, \"value\": N}"}});
        }
        const bool on = !body.contains("on") || body["on"] != false;
        const std::string kind = body["kind"];
        auto& faults = sim.faults();
        if (kind == "unplug") {
            faults.unplugged = on;
        } else if (kind == "silent") {
            faults.silent = on;
        } else if (kind == "error") {
            faults.write_error = on;
        } else if (const auto value = body.find("value");
                   value == body.end() || !value->is_number_integer() || !sim.set_knob(kind, value->get<std::int64_t>())) {
            // Anything else names a setting of the keyboard's firmware, with its value.
            return json_response(400, {{"err", "unknown fault " + kind}});
        }
        return json_response(200, {{"ok", nullptr}});
    }
    return json_response(404, {{"err", "unknown path"}});
}

}  // namespace corvessa::devhost
