// Feeds arbitrary argument objects to every command of the dispatcher, as a page
// could send them, whole page calls to their reader, and second-launch messages to
// their decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "main/command_dispatcher.h"
#include "shell/page_call.h"
#include "platform/linux/single_instance.h"
#include "sim/sim_backend.h"

namespace {

class QuietShell final : public corvessa::ShellOperations {
public:
    void request_exit() override {}
    std::expected<void, std::string> desktop_hide(std::string_view) override { return {}; }
    std::expected<void, std::string> open_external_link(std::string_view) override { return {}; }
};

class NullSink final : public corvessa::EventSink {
public:
    void emit_to_main(std::string_view, std::string) override {}
};

corvessa::CommandDispatcher& dispatcher() {
    static auto* instance = [] {
        corvessa::SessionEnvironment environment;
        environment.backend = std::make_shared<corvessa::sim::SimBackend>();
        environment.events = std::make_shared<NullSink>();
        auto hid = std::make_shared<corvessa::HidCommands>(corvessa::HidState{}, environment);
        return new corvessa::CommandDispatcher(hid, std::make_shared<QuietShell>());
    }();
    return *instance;
}

constexpr std::string_view kCommands[] = {
    "hid_list",  "hid_open",         "hid_close",           "hid_write",           "hid_write_feature",
    "hid_write_nova_frame", "hid_write_paced", "hid_read_feature", "hid_stop_stream", "hid_diagnostic_list",
    "hid_diagnostic_descriptor", "desktop_exit", "desktop_hide", "open_contact_link", "open_report_issue"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)corvessa::linux_platform::decode_second_launch(text);
    // A call the reader accepts fits the limits it checks before parsing.
    if (const auto call = corvessa::parse_page_call(text); call && text.size() > corvessa::kMaxCallBytes) __builtin_trap();
    const auto args = nlohmann::json::parse(text, nullptr, false);
    if (args.is_discarded()) return 0;
    for (const auto name : kCommands) {
        // Every answer must be a JSON value; a failure a string.
        (void)dispatcher().dispatch_command({std::string(name), args, "main", [](corvessa::CommandOutcome outcome) {
                                                 if (!outcome.ok && !outcome.value.is_string()) __builtin_trap();
                                             }});
    }
    return 0;
}
