/*
 * Serves the simulated keyboards under "/sim" and supplies the helpers around that. The
 * constructor makes keyboard names unique. handle() either lists every keyboard or splits
 * "NAME/WHAT" to find one keyboard by name and then dispatches on WHAT and the HTTP method. Every
 * answer is built by json_response. loopback_origin checks Host and Origin before the routes run,
 * parse_sim_argument turns a command-line value into a keyboard, and write_exit_report writes the
 * same lighting_state that the list shows.
 */
#include "sim_routes.h"

#include <cstdlib>
#include <fstream>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

#include "config/permissions.h"
#include "sim/sim_keyboards.h"

namespace corvessa::devhost {
namespace {

// The longest a simulated transfer may be made to take: long enough to outlast any bound of
// the core's, short enough that a forgotten fault cannot hold a session for good.
constexpr std::int64_t kMaxSlowMs = 10'000;

// Each char goes through unsigned char because std::tolower on a negative char is undefined; this
// lets "LocalHost:8080" match "localhost:8080".
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Writes two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff", and an empty
// vector gives an empty string.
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

// leds holds three bytes per slot, so slot 2 reads bytes 6, 7 and 8; bytes 0x12, 0x34, 0x56 give
// "#123456". The caller must keep slot below leds.size() / 3.
std::string colour(const std::vector<std::uint8_t>& leds, std::size_t slot) {
    return "#" + hex_bytes({leds[slot * 3], leds[slot * 3 + 1], leds[slot * 3 + 2]});
}

}  // namespace

void write_exit_report(const std::vector<NamedKeyboard>& keyboards) {
    const char* file = std::getenv("CORVESSA_SIM_EXIT_REPORT");
    // An unset or empty variable writes no file at all.
    if (file == nullptr || *file == '\0') return;
    // trunc replaces any earlier report; if the open fails, the stream stays failed and every
    // later write is dropped.
    std::ofstream report(file, std::ios::trunc);
    for (const auto& keyboard : keyboards) {
        report << keyboard.name << ' ' << lighting_state(*keyboard.interface.keyboard) << '\n';
    }
}

HttpResponse json_response(int status, const nlohmann::ordered_json& body) {
    return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body.dump()};
}

std::string_view lighting_state(sim::SimKeyboard& keyboard) {
    // An unplugged fault is reported ahead of the lighting mode, whichever mode the keyboard is
    // in.
    if (keyboard.faults().unplugged) return "unplugged";
    return keyboard.software_lighting() ? "software-lighting" : "own-lighting";
}

std::expected<std::string, HttpResponse> loopback_origin(const HttpRequest& request, int port) {
    const std::string host = lower(request.header("host"));
    if (host.empty()) return std::unexpected(json_response(400, {{"err", "no Host header"}}));
    const std::string suffix = ":" + std::to_string(port);
    if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) {
        return std::unexpected(json_response(
            421, {{"err", "this host serves 127.0.0.1" + suffix + " and localhost" + suffix + " only"}}));
    }
    // A browser names the page's origin on every request that could come from
    // another site; tools send none.
    std::string own_origin = "http://" + host;
    const std::string origin = request.header("origin");
    if (!origin.empty() && origin_of(origin) != own_origin) {
        return std::unexpected(
            json_response(403, {{"err", std::string(to_string(PermissionRefusal::ForeignOrigin))}}));
    }
    return own_origin;
}

std::optional<NamedKeyboard> parse_sim_argument(std::string_view text, std::string path) {
    std::string_view name = text;
    std::optional<std::uint16_t> product_id;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        std::uint16_t value = 0;
        // Parses base 16 into a uint16_t: "kb:1b2f" gives 0x1B2F. An empty value ("kb:"), an
        // overflow ("kb:10000") or trailing text ("kb:12g", or "kb:0x12", which stops at 'x')
        // returns none.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        product_id = value;
    }
    // Without a colon, the whole text is the model name and product_id stays empty.
    auto interface = sim::make_sim_interface(name, product_id, std::move(path));
    if (!interface) return std::nullopt;
    return NamedKeyboard{std::string(name), std::move(*interface)};
}

// Each name is compared against the earlier names as already renamed. For ["kb","kb","kb"], entry
// 1 sees "kb" and becomes "kb-2"; entry 2 sees both "kb" and "kb-2" (which starts with "kb-"), so
// copies is 3 and it becomes "kb-3".
SimRoutes::SimRoutes(std::vector<NamedKeyboard> keyboards) : keyboards_(std::move(keyboards)) {
    for (std::size_t i = 0; i < keyboards_.size(); ++i) {
        int copies = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (keyboards_[j].name == keyboards_[i].name ||
                keyboards_[j].name.starts_with(keyboards_[i].name + "-")) {
                ++copies;
            }
        }
        if (copies > 1) keyboards_[i].name += "-" + std::to_string(copies);
    }
}

// Linear search for an exact match; returns nullptr when no name matches.
const NamedKeyboard* SimRoutes::keyboard(std::string_view name) const {
    for (const auto& keyboard : keyboards_) {
        if (keyboard.name == name) return &keyboard;
    }
    return nullptr;
}

HttpResponse SimRoutes::handle(const HttpRequest& request, std::string_view rest) const {
    if (rest.empty() || rest == "/") {
        auto list = nlohmann::ordered_json::array();
        for (const auto& keyboard : keyboards_) {
            const auto& sim = keyboard.interface.keyboard;
            nlohmann::ordered_json entry;
            entry["name"] = keyboard.name;
            entry["path"] = keyboard.interface.info.path;
            entry["vid"] = keyboard.interface.info.vendor_id;
            entry["pid"] = keyboard.interface.info.product_id;
            entry["state"] = lighting_state(*sim);
            // What the keyboard did not take: a test fails on any of them.
            entry["refused"] = sim->refused_packets();
            const std::string reason = sim->last_refusal();
            // An empty refusal text is reported as JSON null rather than "".
            entry["lastRefusal"] = reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(reason);
            list.push_back(std::move(entry));
        }
        return json_response(200, list);
    }
    // rest begins with the '/' that follows "/sim", so it is dropped here before splitting.
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    // "/sim/kb" has no second segment, so it gets 404.
    if (slash == std::string_view::npos) return json_response(404, {{"err", "unknown path"}});
    const auto* named = keyboard(rest.substr(0, slash));
    if (named == nullptr) return json_response(404, {{"err", "no such keyboard"}});
    // For "/kb-2/log", the name is "kb-2" and what is "log". Any further slashes stay in what,
    // which then matches no route.
    const std::string_view what = rest.substr(slash + 1);
    auto& sim = *named->interface.keyboard;

    if (what == "log" && request.method == "GET") {
        auto log = nlohmann::ordered_json::array();
        for (const auto& entry : sim.wire_log()) {
            nlohmann::ordered_json item;
            item["kind"] = sim::to_string(entry.kind);
            item["reportId"] = entry.report_id;
            item["hex"] = hex_bytes(entry.bytes);
            item["us"] = entry.arrived_us;
            log.push_back(std::move(item));
        }
        return json_response(200, log);
    }
    if (what == "leds" && request.method == "GET") {
        const auto leds = sim.leds();
        auto colours = nlohmann::ordered_json::array();
        // Trailing bytes that do not fill a whole slot are dropped: 10 bytes give 3 colours.
        for (std::size_t slot = 0; slot < leds.size() / 3; ++slot) colours.push_back(colour(leds, slot));
        return json_response(200, colours);
    }
    if (what == "fault" && request.method == "POST") {
        // With exceptions turned off, bad JSON parses to a discarded value, which is not an object
        // and so gets 400.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("kind") || !body["kind"].is_string()) {
            return json_response(400, {{"err", "expected {\"kind\": \"unplug\" | \"silent\" | \"error\" | \"slow\"}"}});
        }
        // Only a literal false turns the fault off; an absent "on" or any other value turns it on.
        const bool on = !body.contains("on") || body["on"] != false;
        const std::string kind = body["kind"];
        auto& faults = sim.faults();
        if (kind == "unplug") {
            faults.unplugged = on;
        } else if (kind == "silent") {
            faults.silent = on;
        } else if (kind == "error") {
            faults.write_error = on;
        } else if (kind == "slow") {
            // Each transfer to the keyboard takes "ms" milliseconds (at most kMaxSlowMs).
            const auto ms = body.contains("ms") && body["ms"].is_number_integer() ? body["ms"].get<std::int64_t>() : -1;
            if (on && (ms < 1 || ms > kMaxSlowMs)) {
                return json_response(400, {{"err", "a slow link takes \"ms\" from 1 to " + std::to_string(kMaxSlowMs)}});
            }
            // The checked range of 1 to kMaxSlowMs fits in an int.
            faults.slow_ms = on ? static_cast<int>(ms) : 0;
        } else {
            return json_response(400, {{"err", "unknown fault " + kind}});
        }
        return json_response(200, {{"ok", nullptr}});
    }
    if (what == "option" && request.method == "POST") {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("value") ||
            !body["value"].is_number_integer()) {
            return json_response(400, {{"err", "expected {\"name\": string, \"value\": integer}"}});
        }
        const std::string name = body["name"];
        const auto value = body["value"].get<std::int64_t>();
        // Values outside the int range are refused before narrowing, with the same error as an
        // unknown option.
        const bool fits = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
        // set_option decides which names and values the keyboard accepts.
        if (!fits || !sim.set_option(name, static_cast<int>(value))) {
            return json_response(400, {{"err", "unknown option or value " + name}});
        }
        return json_response(200, {{"ok", nullptr}});
    }
    // Any other segment, or a known one with the wrong method (such as GET on "fault"), ends here.
    return json_response(404, {{"err", "unknown path"}});
}

}  // namespace corvessa::devhost
