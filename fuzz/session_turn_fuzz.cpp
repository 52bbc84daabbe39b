// Drives one session's I/O loop over a simulated keyboard of the family the first byte
// picks, opened as a session opens one (descriptor, identity probe): the commands a page
// could queue (output and feature writes, feature reads, Nova75 blocks, paced frames with
// and without echoes, stops) with bytes from the input, mixed with what the keyboard
// answers, arbitrary reads for the input filter, time passing (the watchdog, a keyboard's
// own time-outs, a frame's bound), transfers that take long, the keyboard's own knobs
// turned before a given transfer (answers that change what the rules allow, in the middle
// of a frame too) and device faults.
//
// Single-threaded and on a clock of its own: the loop runs on the fuzzer's thread with
// every command queued before it starts and the queue's sender gone, so it ends after
// the last one; waits only move the clock. The same input always takes the same path.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hid-profiles/device_profile.h"
#include "hid-profiles/identity_probe.h"
#include "hid-profiles/protocol_state.h"
#include "hid/hid_commands.h"
#include "hid/listing.h"
#include "hid/session_io_loop.h"
#include "sim/sim_keyboards.h"

namespace {

using namespace corvessa;

struct Keyboard {
    std::string_view name;
    std::optional<std::uint16_t> product_id;
};

constexpr std::array<Keyboard, 13> kKeyboards{{
    {"win60he", std::nullopt},
    {"win68he", std::nullopt},
    {"mad60he", std::nullopt},
    {"hero68he", std::nullopt},
    {"win60se", std::nullopt},
    {"newstar", 0x32BD},
    {"newstar", 0x3256},
    {"f75", std::nullopt},
    {"f75-nomode", std::nullopt},
    {"k1", 0x0294},
    {"k1", 0x010C},
    {"s75pro", std::nullopt},
    {"nova75", std::nullopt},
}};

// Enough for every family's handshake and a few frames; keeps one run short.
constexpr std::size_t kMaxCommands = 48;

// The input, read front to back; zeros once it runs out.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
    Bytes bytes(std::size_t count) {
        Bytes out(count, 0);
        for (auto& b : out) b = byte();
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// One clock for the session and the keyboard; only sleeps and the input move it.
class FuzzClock final : public MonotonicClock {
public:
    TimePoint now() const override { return TimePoint(elapsed); }
    void sleep_for(Duration duration) const override { elapsed += duration; }
    mutable Duration elapsed{std::chrono::seconds(1)};
};

// A knob of the simulated keyboards, turned to a value.
struct KeyboardOption {
    std::string_view name;
    int value = 0;
};

// Every family's knobs that change what it answers.
constexpr std::array<std::string_view, 12> kOptionNames{
    "protocol", "other-edition", "brightness", "lighting", "stale-session", "bootloader",
    "refuse",   "no-reply",      "late-reply-ms", "late-ms", "live-busy", "end-busy",
};

// What one input poll returns instead of the keyboard's next answer.
struct ScriptedPoll {
    std::chrono::milliseconds advance{0};
    std::optional<Bytes> read;  // none: the keyboard's own answer, if any
};

// What happens around one output or feature transfer, in the order they come.
struct ScriptedTransfer {
    std::chrono::milliseconds takes{0};
    std::optional<KeyboardOption> option;  // turned just before the keyboard gets the report
};

// The opened keyboard, with the script's polls put in front of its answers and the script's
// transfers around its own.
class ScriptedDevice final : public HidDevice {
public:
    ScriptedDevice(std::unique_ptr<HidDevice> device, sim::SimKeyboard& keyboard, const FuzzClock& clock)
        : device_(std::move(device)), keyboard_(keyboard), clock_(clock) {}
    int write(std::span<const std::uint8_t> report) override {
        return transfer([&] { return device_->write(report); });
    }
    int send_feature_report(std::span<const std::uint8_t> report) override {
        return transfer([&] { return device_->send_feature_report(report); });
    }
    int get_feature_report(std::span<std::uint8_t> buffer) override { return device_->get_feature_report(buffer); }
    int get_report_descriptor(std::span<std::uint8_t> buffer) override { return device_->get_report_descriptor(buffer); }
    int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
        if (polls.empty()) return device_->read_timeout(buffer, timeout_ms);
        ScriptedPoll poll = std::move(polls.front());
        polls.pop_front();
        clock_.sleep_for(poll.advance);
        if (!poll.read) return device_->read_timeout(buffer, timeout_ms);
        // As hidapi: a report longer than the buffer is cut to it.
        const std::size_t n = std::min(buffer.size(), poll.read->size());
        std::copy_n(poll.read->begin(), n, buffer.begin());
        return static_cast<int>(n);
    }
    std::deque<ScriptedPoll> polls;
    std::deque<ScriptedTransfer> transfers;

private:
    template <typename Send>
    int transfer(Send&& send) {
        if (transfers.empty()) return send();
        const ScriptedTransfer scripted = transfers.front();
        transfers.pop_front();
        if (scripted.option) (void)keyboard_.set_option(scripted.option->name, scripted.option->value);
        const int result = send();
        clock_.sleep_for(scripted.takes);
        return result;
    }

    std::unique_ptr<HidDevice> device_;
    sim::SimKeyboard& keyboard_;
    const FuzzClock& clock_;
};

// Every event the loop emits must be its fixed JSON object carrying the body of a declared
// input report, whole; the last one, sent exactly once on every way out, says the session
// is over.
class CheckingSink final : public EventSink {
public:
    explicit CheckingSink(HidCollection collection) : collection_(std::move(collection)) {}
    void emit_to_main(std::string_view event, std::string payload) override {
        if (event != "hid-input" || ended) __builtin_trap();
        const auto json = nlohmann::json::parse(payload, nullptr, false);
        if (!json.is_object() || json.size() != 5 || !json["data"].is_array()) __builtin_trap();
        ended = json["disconnected"] == true;
        if (ended) {
            if (!json["data"].empty()) __builtin_trap();
            return;
        }
        const auto declared = report_length(collection_, ReportKind::Input, json["reportId"].get<std::uint8_t>());
        if (!declared || *declared != json["data"].size()) __builtin_trap();
    }
    bool ended = false;

private:
    HidCollection collection_;
};

// A declared report of the collection, picked by the input; none when it has none.
std::optional<HidReport> pick(const std::vector<HidReport>& reports, std::uint8_t choice) {
    if (reports.empty()) return std::nullopt;
    return reports[choice % reports.size()];
}

// The body of a report: its declared length most of the time (so that the family's
// rules see it), any length otherwise (so that the length checks do).
Bytes report_body(Input& input, std::optional<std::size_t> declared) {
    const std::uint8_t shape = input.byte();
    const std::size_t length = declared && shape < 0xE0 ? *declared : shape % 80;
    return input.bytes(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(std::span(data, size));
    const Keyboard& chosen = kKeyboards[input.byte() % kKeyboards.size()];
    auto sim = sim::make_sim_interface(chosen.name, chosen.product_id, "/dev/hidraw0");
    if (!sim) __builtin_trap();
    auto clock = std::make_shared<FuzzClock>();
    sim->keyboard->set_time_source(
        [clock] { return sim::SimKeyboard::Clock::time_point(std::chrono::duration_cast<sim::SimKeyboard::Clock::duration>(clock->elapsed)); });
    sim::SimBackend backend;
    backend.add(*sim);

    // Opened as a session opens it.
    const DeviceProfile profile = classify_device(sim->info);
    if (profile == DeviceProfile::Unsupported) __builtin_trap();
    auto opened = backend.open(sim->info);
    if (!opened) __builtin_trap();
    auto device = std::make_unique<ScriptedDevice>(std::move(opened), *sim->keyboard, *clock);
    auto collection = read_device_descriptor(*device, sim->info, profile);
    if (!collection) __builtin_trap();
    ProtocolState state = initial_protocol_state(profile, sim->info.product_id);
    if (!probe_protocol(state, *device, sim->info, *clock)) return 0;

    auto [sender, receiver] = make_bounded_queue<SessionCommand>(kMaxCommands);
    std::vector<ReplyReceiver<HidStatus>> status_replies;
    std::vector<ReplyReceiver<HidResult<Bytes>>> read_replies;
    std::vector<ReplyReceiver<HidResult<std::uint32_t>>> nova_replies;
    auto& polls = device->polls;
    auto& keyboard = *sim->keyboard;
    const auto& reports = *collection;
    for (std::size_t commands = 0; commands < kMaxCommands && !input.empty();) {
        const std::uint8_t op = input.byte();
        switch (op % 12) {
            case 0:
            case 1: {
                const bool feature = op % 12 == 1;
                const auto report = pick(feature ? reports.feature_reports : reports.output_reports, input.byte());
                const std::uint8_t id = report ? report->report_id : input.byte();
                const auto declared = report ? std::optional(report_byte_length(*report)) : std::nullopt;
                auto [reply, answer] = make_reply_slot<HidStatus>();
                status_replies.push_back(std::move(answer));
                (void)sender.try_push(WriteCommand{id, feature, report_body(input, declared), std::move(reply)});
                ++commands;
                break;
            }
            case 2: {
                const auto report = pick(reports.feature_reports, input.byte());
                auto [reply, answer] = make_reply_slot<HidResult<Bytes>>();
                read_replies.push_back(std::move(answer));
                (void)sender.try_push(ReadFeatureCommand{report ? report->report_id : input.byte(), std::move(reply)});
                ++commands;
                break;
            }
            case 3: {
                auto [reply, answer] = make_reply_slot<HidResult<std::uint32_t>>();
                nova_replies.push_back(std::move(answer));
                (void)sender.try_push(NovaFrameCommand{input.bytes(512), std::move(reply)});
                ++commands;
                break;
            }
            case 4: {
                auto [reply, answer] = make_reply_slot<HidStatus>();
                status_replies.push_back(std::move(answer));
                (void)sender.try_push(StopStreamCommand{std::move(reply)});
                ++commands;
                break;
            }
            case 5:  // any bytes at all, for the input filter
                polls.push_back({{}, input.bytes(input.byte() % 80)});
                break;
            case 6: {  // a declared input report, numbered or not, for the family's observer
                const auto report = pick(reports.input_reports, input.byte());
                if (!report) break;
                Bytes read = report_body(input, report_byte_length(*report));
                if (report->report_id != 0 || input.byte() % 2 == 0) read.insert(read.begin(), report->report_id);
                polls.push_back({{}, std::move(read)});
                break;
            }
            case 7:  // time passes before the next poll: up to 6.4 s, past the watchdog
                polls.push_back({std::chrono::milliseconds(input.byte() * 25), std::nullopt});
                break;
            case 8: {  // a paced frame of one declared report: its reports, their waits, an echo
                const bool feature = input.byte() % 2 == 1;
                const auto report = pick(feature ? reports.feature_reports : reports.output_reports, input.byte());
                const std::uint8_t id = report ? report->report_id : input.byte();
                const auto declared = report ? std::optional(report_byte_length(*report)) : std::nullopt;
                std::vector<PacedReport> frame(1 + input.byte() % kPacedFrameMaxReports);
                std::uint32_t waits = 0;
                for (auto& paced : frame) {
                    paced.data = report_body(input, declared);
                    paced.wait_ms = std::min(input.byte() % (kPacedReportMaxWaitMs + 1), kPacedFrameMaxWaitMs - waits);
                    waits += paced.wait_ms;
                }
                const std::uint8_t shape = input.byte();
                const std::uint8_t echo = shape < 0x80 ? 0 : 1 + shape % 7;
                // What the command itself refuses never reaches the queue.
                if (!paced_frame_in_bounds(frame) || !paced_echo_in_bounds(frame, echo)) break;
                auto [reply, answer] = make_reply_slot<HidStatus>();
                status_replies.push_back(std::move(answer));
                (void)sender.try_push(PacedFrameCommand{id, feature, std::move(frame), std::move(reply), echo});
                ++commands;
                break;
            }
            case 9:  // the next output or feature transfer takes up to 765 ms: near a frame's bound
                device->transfers.push_back({std::chrono::milliseconds(input.byte() * 3), std::nullopt});
                break;
            case 10: {  // one of the keyboard's knobs is turned just before the next transfer
                const auto& name = kOptionNames[input.byte() % kOptionNames.size()];
                device->transfers.push_back({{}, KeyboardOption{name, input.byte()}});
                break;
            }
            default: {  // the keyboard fails from here on
                auto& faults = keyboard.faults();
                switch (input.byte() % 4) {
                    case 0: faults.write_error = true; break;
                    case 1: faults.read_error = true; break;
                    case 2: faults.silent = true; break;
                    default: faults.unplugged = true; break;
                }
            }
        }
    }
    if (input.byte() % 2 == 1) (void)sender.try_push(CloseCommand{});
    { CommandSender gone = std::move(sender); }  // the loop ends after the last command

    auto sink = std::make_shared<CheckingSink>(*collection);
    auto closing = std::make_shared<std::atomic<bool>>(false);
    session_io_loop(SessionContext{std::move(receiver), sink, closing, 1, std::move(device), std::move(*collection),
                                   std::move(state), clock});
    if (!sink->ended || backend.open_devices() != 0) __builtin_trap();
    return 0;
}
