#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hid-descriptor/report_model.h"
#include "hid-io/hid_backend.h"

namespace corvessa::sim {

struct SimReport {
    ReportKind kind;
    std::uint8_t report_id;
    std::size_t length;  // bytes, without the report id
};

// A descriptor that declares exactly the given reports (numbered ones with a Report
// ID item, id 0 without), inside one application collection.
std::vector<std::uint8_t> build_descriptor(std::uint16_t usage_page, std::uint16_t usage,
                                           const std::vector<SimReport>& reports);

enum class WireKind : std::uint8_t { Output, FeatureSet, FeatureGet };
std::string_view to_string(WireKind kind) noexcept;

struct WireEntry {
    WireKind kind;
    std::uint8_t report_id;
    std::vector<std::uint8_t> bytes;  // report id first, as it arrived
    std::int64_t arrived_us = 0;      // on the keyboard's monotonic clock
};

// Fault switches, flipped by tests (and by the devhost) while a session runs.
struct Faults {
    std::atomic<bool> silent{false};        // no answers at all
    std::atomic<int> late_ms{0};            // answers become readable this much later
    std::atomic<bool> wrong_length{false};  // answers one byte short
    std::atomic<bool> wrong_status{false};  // answers carry a refusing status
    std::atomic<bool> write_error{false};   // writes and feature transfers fail
    std::atomic<bool> read_error{false};    // input reads fail
    std::atomic<bool> unplugged{false};     // everything fails
    std::atomic<int> slow_ms{0};            // each transfer to the keyboard takes this long
};

// The device side of one keyboard: what it answers and what it keeps. The base
// class logs the wire, applies the fault switches and queues input reports;
// emulators override the handlers.
//
// Time-driven behaviour (a keyboard giving up on a silent host, the power loss of an
// unplug) happens when the keyboard is next touched: any transfer, a read, or a look
// at its lights. The session thread polls for input all the time, so in practice
// that is within a few milliseconds.
class SimKeyboard {
public:
    using Clock = std::chrono::steady_clock;
    using TimeSource = std::function<Clock::time_point()>;

    SimKeyboard(std::string name, std::size_t led_slots);
    virtual ~SimKeyboard() = default;

    const std::string& name() const noexcept { return name_; }
    Faults& faults() noexcept { return faults_; }

    // Called by the opened device. Return the byte count like hidapi, -1 on error.
    int write(std::span<const std::uint8_t> report);
    int send_feature(std::span<const std::uint8_t> report);
    int get_feature(std::span<std::uint8_t> buffer);
    int read(std::span<std::uint8_t> buffer);

    std::vector<WireEntry> wire_log() const;
    void clear_wire_log();
    // Colours now shown, R G B per LED slot in the keyboard's own slot order.
    std::vector<std::uint8_t> leds();
    bool software_lighting();
    // Packets the keyboard did not take: malformed, unknown, out of turn or too soon
    // after the one before. None of them changed what the keyboard keeps.
    std::size_t refused_packets() const;
    // Why the last refused packet was refused; empty while none was.
    std::string last_refusal() const;
    // Queue an input report (report id first when the report is numbered).
    void push_input(std::vector<std::uint8_t> report);
    // Replaces the steady clock, so that tests can let time pass by hand.
    void set_time_source(TimeSource now);
    // A family's own knob, by name (the devhost passes them through). False when the
    // keyboard has no such knob or the value is out of its range.
    virtual bool set_option(std::string_view name, int value);

protected:
    // Handlers run with the keyboard's lock held. Return false to refuse the
    // transfer as the device would (the write then fails).
    virtual bool on_output(std::span<const std::uint8_t> report);
    virtual bool on_feature_set(std::span<const std::uint8_t> report);
    // Fills the buffer (report id first) and returns the byte count, or -1.
    virtual int on_feature_get(std::span<std::uint8_t> buffer);

    // Runs with the lock held each time the keyboard is touched while powered.
    virtual void on_time(Clock::time_point now);
    // The keyboard lost power (unplugged): forget what only lives in its RAM. The base
    // class has already dropped queued input and gone back to its own lighting.
    virtual void on_power_loss();

    // For handlers: queue an answer, with the fault switches applied.
    void answer(std::vector<std::uint8_t> report);
    // For handlers: count a packet the keyboard did not take, with the reason given
    // (or the one a handler noted through reject()).
    void refuse(std::string_view reason = {});
    // For handlers that answer with a bool: note why a packet is not taken, and say so.
    bool reject(std::string_view reason);
    // Microseconds from `since` to `now`, on the keyboard's clock.
    static std::int64_t micros(Clock::time_point since, Clock::time_point now) noexcept;
    // Whether less than `wait` has passed since `since`, as the keyboard counts it: in whole
    // ticks of its 1 ms timer, so that two packets 1.2 ms apart may be two ticks apart.
    bool sooner_than(Clock::time_point since, std::chrono::milliseconds wait) const;
    Clock::time_point now() const;
    void set_led(std::size_t slot, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void set_software_lighting(bool on) { software_lighting_ = on; }
    bool software_lighting_on() const noexcept { return software_lighting_; }
    // The keyboard's own effect: what it shows while not in software lighting.
    void show_own_lighting();
    std::size_t led_slots() const noexcept { return leds_.size() / 3; }
    // A keyboard whose LED count changes: its own lighting on every LED.
    void resize_leds(std::size_t slots);

    mutable std::mutex mutex_;

private:
    struct Pending {
        Clock::time_point ready_at;
        std::vector<std::uint8_t> report;
    };

    // Lets time pass and notices an unplug; runs with the lock held.
    void touch();
    // The arrival time a wire log entry carries, in microseconds.
    std::int64_t arrival() const;

    std::string name_;
    Faults faults_;
    TimeSource now_;
    bool powered_ = true;
    std::size_t refused_ = 0;
    std::string last_refusal_;
    std::string noted_reason_;
    std::vector<std::uint8_t> leds_;
    bool software_lighting_ = false;
    std::vector<WireEntry> wire_;
    std::deque<Pending> input_;
};

struct SimInterface {
    HidInterfaceInfo info;
    std::vector<std::uint8_t> descriptor;
    std::shared_ptr<SimKeyboard> keyboard;  // may be null: a bare interface
    bool fail_open = false;
    bool fail_descriptor = false;
};

class SimBackend final : public HidBackend {
public:
    void add(SimInterface interface);
    void set_fail_enumerate(bool fail) { fail_enumerate_ = fail; }
    int open_count() const noexcept { return open_count_.load(); }
    int open_devices() const noexcept { return open_devices_->load(); }

    HidResult<std::vector<HidInterfaceInfo>> enumerate() override;
    std::unique_ptr<HidDevice> open(const HidInterfaceInfo& info) override;

    std::vector<SimInterface> interfaces() const;

private:
    mutable std::mutex mutex_;
    std::vector<SimInterface> interfaces_;
    std::atomic<bool> fail_enumerate_{false};
    std::atomic<int> open_count_{0};
    std::shared_ptr<std::atomic<int>> open_devices_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace corvessa::sim
