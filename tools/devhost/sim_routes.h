#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_server.h"
#include "sim/sim_backend.h"

namespace corvessa::devhost {

struct NamedKeyboard {
    std::string name;
    sim::SimInterface interface;
};

// Parses one "--sim NAME[:PID]" value (PID in hexadecimal) into a keyboard at the
// given path; none for an unknown model or product id.
std::optional<NamedKeyboard> parse_sim_argument(std::string_view text, std::string path);

// "unplugged", "software-lighting" or "own-lighting".
std::string_view lighting_state(sim::SimKeyboard& keyboard);

HttpResponse json_response(int status, const nlohmann::ordered_json& body);

// With CORVESSA_SIM_EXIT_REPORT=FILE in the environment, writes each keyboard's state to
// FILE ("NAME STATE" lines), so that a test can see what the end of the process left on
// the keyboards; without it, nothing.
void write_exit_report(const std::vector<NamedKeyboard>& keyboards);

// Every request must name the loopback host it came to (Host "127.0.0.1:PORT" or
// "localhost:PORT"), so that a name rebound to the loopback address cannot reach it;
// a request that carries an Origin must come from that same origin. The own origin,
// or the refusal to answer with.
std::expected<std::string, HttpResponse> loopback_origin(const HttpRequest& request, int port);

// The simulated keyboards as a test sees them, below "/sim": the list, and per
// keyboard its wire log, its LEDs, its faults and its options.
class SimRoutes {
public:
    // Two keyboards of one model get distinct names: the second is NAME-2.
    explicit SimRoutes(std::vector<NamedKeyboard> keyboards);

    const std::vector<NamedKeyboard>& keyboards() const { return keyboards_; }
    // `rest` is the path after "/sim".
    HttpResponse handle(const HttpRequest& request, std::string_view rest) const;

private:
    const NamedKeyboard* keyboard(std::string_view name) const;

    std::vector<NamedKeyboard> keyboards_;
};

}  // namespace corvessa::devhost
