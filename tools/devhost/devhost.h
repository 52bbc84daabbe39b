#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "http_server.h"
#include "main/command_dispatcher.h"
#include "sim/sim_backend.h"

namespace corvessa::devhost {

// Fans the core's events out to every open event stream.
class EventHub final : public EventSink {
public:
    void emit_to_main(std::string_view event, std::string payload_json) override;
    void add(std::shared_ptr<EventStream> stream);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<EventStream>> streams_;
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

struct NamedKeyboard {
    std::string name;
    sim::SimInterface interface;
};

// Parses one "--sim NAME[:PID]" value (PID in hexadecimal) into a keyboard at the
// given path; none for an unknown model or product id.
std::optional<NamedKeyboard> parse_sim_argument(std::string_view text, std::string path);

class DevhostHandler final : public HttpHandler {
public:
    DevhostHandler(std::vector<NamedKeyboard> keyboards, std::string own_origin);

    HttpResponse handle(const HttpRequest& request) override;
    bool is_stream(const HttpRequest& request) override;
    void stream(const HttpRequest& request, std::shared_ptr<EventStream> stream) override;

    void set_own_origin(std::string origin) { own_origin_ = std::move(origin); }

private:
    HttpResponse ipc(const HttpRequest& request, std::string_view command);
    HttpResponse sim(const HttpRequest& request, std::string_view rest);
    const NamedKeyboard* keyboard(std::string_view name) const;

    std::vector<NamedKeyboard> keyboards_;
    std::string own_origin_;
    AppContext context_;
    std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
    std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>(events_);
    std::shared_ptr<sim::SimBackend> backend_ = std::make_shared<sim::SimBackend>();
    std::shared_ptr<HidCommands> hid_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace corvessa::devhost
