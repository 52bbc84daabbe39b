/*
 * Simulates HID devices for tests. SimBackend holds the registered interfaces, lists those not
 * unplugged, and opens a SimDevice that forwards each transfer to a shared SimKeyboard.
 * SimKeyboard serializes calls under its mutex, calls touch first to apply unplug and time
 * effects, logs each transfer and hands it to the virtual handlers an emulator overrides. Handlers
 * queue answers through answer, which applies fault switches and a ready time; read hands them out
 * once that time has come. A shared atomic counter tracks how many devices are open.
 */
#include "sim/sim_backend.h"

#include <algorithm>
#include <thread>

namespace corvessa::sim {
namespace {

// HID short item: the low two bits of the prefix give the data size, 1 for one byte and 2 for two
// bytes, low byte first. Example: prefix 0x04 with value 0xFF00 gives 06 00 FF.
void push_item(std::vector<std::uint8_t>& out, std::uint8_t prefix, std::uint32_t value) {
    if (value <= 0xFF) {
        out.push_back(static_cast<std::uint8_t>(prefix | 1));
        out.push_back(static_cast<std::uint8_t>(value));
    } else {
        out.push_back(static_cast<std::uint8_t>(prefix | 2));
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
}

class SimDevice final : public HidDevice {
public:
    SimDevice(std::shared_ptr<SimKeyboard> keyboard, std::vector<std::uint8_t> descriptor, bool fail_descriptor,
              std::shared_ptr<std::atomic<int>> open_devices)
        : keyboard_(std::move(keyboard)),
          descriptor_(std::move(descriptor)),
          fail_descriptor_(fail_descriptor),
          open_devices_(std::move(open_devices)) {
        // The counter is shared with the backend and decremented in the destructor, so
        // open_devices() counts the SimDevice objects alive.
        ++*open_devices_;
    }
    ~SimDevice() override { --*open_devices_; }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    int write(std::span<const std::uint8_t> report) override {
        // A bare interface has no keyboard: writes and feature transfers fail, and reads return 0.
        if (!keyboard_) return -1;
        stall();
        return keyboard_->write(report);
    }
    int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
        if (!keyboard_) return 0;
        // Polls every 200 µs until a report or an error comes or the deadline passes. A timeout of
        // 0 or less makes exactly one attempt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const int read = keyboard_->read(buffer);
            if (read != 0 || std::chrono::steady_clock::now() >= deadline) return read;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    int send_feature_report(std::span<const std::uint8_t> report) override {
        if (!keyboard_) return -1;
        stall();
        return keyboard_->send_feature(report);
    }
    int get_feature_report(std::span<std::uint8_t> buffer) override {
        // Feature reads are not held by slow_ms.
        return keyboard_ ? keyboard_->get_feature(buffer) : -1;
    }
    int get_report_descriptor(std::span<std::uint8_t> buffer) override {
        if (fail_descriptor_) return -1;
        // A buffer shorter than the descriptor gets only its first bytes.
        const std::size_t count = std::min(buffer.size(), descriptor_.size());
        std::copy_n(descriptor_.begin(), count, buffer.begin());
        return static_cast<int>(count);
    }

private:
    // A link that stalls: the transfer reaches the keyboard only after this long, which holds
    // the caller as a slow USB transfer would (outside the keyboard's lock).
    void stall() const {
        // slow_ms is read on each transfer, so a test can change it while a session runs.
        if (const int ms = keyboard_->faults().slow_ms.load(); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

    std::shared_ptr<SimKeyboard> keyboard_;
    std::vector<std::uint8_t> descriptor_;
    bool fail_descriptor_;
    std::shared_ptr<std::atomic<int>> open_devices_;
};

}  // namespace

std::vector<std::uint8_t> build_descriptor(std::uint16_t usage_page, std::uint16_t usage,
                                           const std::vector<SimReport>& reports) {
    std::vector<std::uint8_t> out;
    // Usage Page and Usage are written with push_item, so values above 0xFF take the two-byte
    // form.
    push_item(out, 0x04, usage_page);  // Usage Page
    push_item(out, 0x08, usage);       // Usage
    out.insert(out.end(), {0xA1, 0x01});  // Collection (Application)
    for (const auto& report : reports) {
        // Only numbered reports get a Report ID item, so id 0 yields an unnumbered report.
        if (report.report_id != 0) push_item(out, 0x84, report.report_id);
        // Report Size 8 bits with Report Count equal to the length makes each report exactly
        // `length` bytes after its id.
        push_item(out, 0x74, 8);
        push_item(out, 0x94, static_cast<std::uint32_t>(report.length));
        out.insert(out.end(), {0x09, 0x01});  // Usage
        // 0x80, 0x90 and 0xB0 are the Input, Output and Feature main items; 0x02 marks the field
        // Data, Variable, Absolute.
        const std::uint8_t main = report.kind == ReportKind::Input ? 0x80 : report.kind == ReportKind::Output ? 0x90 : 0xB0;
        out.insert(out.end(), {static_cast<std::uint8_t>(main | 1), 0x02});
    }
    // End Collection closes the single application collection.
    out.push_back(0xC0);
    return out;
}

std::string_view to_string(WireKind kind) noexcept {
    switch (kind) {
        case WireKind::Output: return "output";
        case WireKind::FeatureSet: return "feature-set";
        case WireKind::FeatureGet: return "feature-get";
    }
    // Reached only for a value outside the enum.
    return "output";
}

SimKeyboard::SimKeyboard(std::string name, std::size_t led_slots) : name_(std::move(name)), leds_(led_slots * 3) {
    show_own_lighting();
}

void SimKeyboard::touch() {
    // Power loss is handled once: powered_ drops on the first touch after an unplug, and later
    // touches while unplugged do nothing. The base state is reset before on_power_loss runs.
    if (faults_.unplugged) {
        if (powered_) {
            powered_ = false;
            input_.clear();
            software_lighting_ = false;
            show_own_lighting();
            on_power_loss();
        }
        return;
    }
    // After a replug, the next touch powers the keyboard again and lets time pass through on_time.
    powered_ = true;
    on_time(now());
}

SimKeyboard::Clock::time_point SimKeyboard::now() const { return now_ ? now_() : Clock::now(); }

bool SimKeyboard::set_option(std::string_view, int) { return false; }

void SimKeyboard::set_time_source(TimeSource now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

int SimKeyboard::write(std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    touch();
    // touch runs before the error check, so even a failing transfer notices an unplug. Only
    // transfers past this check are logged.
    if (faults_.unplugged || faults_.write_error || report.empty()) return -1;
    // Clears any reason noted by an earlier packet, so it cannot show up in this packet's refusal.
    noted_reason_.clear();
    // The entry is logged before the handler runs, so refused packets appear in the log too.
    wire_.push_back({WireKind::Output, report[0], {report.begin(), report.end()}, arrival()});
    if (!on_output(report)) return -1;
    return static_cast<int>(report.size());
}

int SimKeyboard::send_feature(std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    touch();
    if (faults_.unplugged || faults_.write_error || report.empty()) return -1;
    noted_reason_.clear();
    wire_.push_back({WireKind::FeatureSet, report[0], {report.begin(), report.end()}, arrival()});
    if (!on_feature_set(report)) return -1;
    return static_cast<int>(report.size());
}

int SimKeyboard::get_feature(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    touch();
    if (faults_.unplugged || faults_.write_error || buffer.empty()) return -1;
    noted_reason_.clear();
    // Only the requested report id is logged for a feature read.
    wire_.push_back({WireKind::FeatureGet, buffer[0], {buffer[0]}, arrival()});
    return on_feature_get(buffer);
}

int SimKeyboard::read(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    touch();
    if (faults_.unplugged || faults_.read_error) return -1;
    // The queue is first in, first out, so a head report not yet ready holds back everything
    // behind it.
    if (input_.empty() || input_.front().ready_at > now()) return 0;
    auto report = std::move(input_.front().report);
    input_.pop_front();
    // A buffer shorter than the report gets its first bytes; the rest is dropped.
    const std::size_t count = std::min(buffer.size(), report.size());
    std::copy_n(report.begin(), count, buffer.begin());
    return static_cast<int>(count);
}

std::vector<WireEntry> SimKeyboard::wire_log() const {
    std::lock_guard lock(mutex_);
    return wire_;
}

void SimKeyboard::clear_wire_log() {
    std::lock_guard lock(mutex_);
    wire_.clear();
}

std::vector<std::uint8_t> SimKeyboard::leds() {
    std::lock_guard lock(mutex_);
    touch();
    return leds_;
}

bool SimKeyboard::software_lighting() {
    std::lock_guard lock(mutex_);
    touch();
    return software_lighting_;
}

std::size_t SimKeyboard::refused_packets() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::string SimKeyboard::last_refusal() const {
    std::lock_guard lock(mutex_);
    return last_refusal_;
}

void SimKeyboard::refuse(std::string_view reason) {
    ++refused_;
    // The explicit reason wins, then one noted through reject, then the generic text.
    last_refusal_ = !reason.empty() ? std::string(reason) : !noted_reason_.empty() ? noted_reason_ : "packet not taken";
    noted_reason_.clear();
}

bool SimKeyboard::reject(std::string_view reason) {
    noted_reason_ = reason;
    return false;
}

std::int64_t SimKeyboard::micros(Clock::time_point since, Clock::time_point now) noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(now - since).count();
}

// Example: since = 10.9 ms and now = 12.1 ms are ticks 10 and 12, so a 2 ms wait has passed
// although only 1.2 ms did; 10.9 to 11.1 is one tick and still counts as sooner.
bool SimKeyboard::sooner_than(Clock::time_point since, std::chrono::milliseconds wait) const {
    const auto tick = [](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    };
    return tick(now()) - tick(since) < wait.count();
}

// Microseconds since the clock's epoch, or the injected time source's.
std::int64_t SimKeyboard::arrival() const { return micros(Clock::time_point{}, now()); }

void SimKeyboard::push_input(std::vector<std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    // Ready at once and not touched by the fault switches, unlike answer.
    input_.push_back({now(), std::move(report)});
}

bool SimKeyboard::on_output(std::span<const std::uint8_t>) { return true; }
bool SimKeyboard::on_feature_set(std::span<const std::uint8_t>) { return true; }
int SimKeyboard::on_feature_get(std::span<std::uint8_t> buffer) { return static_cast<int>(buffer.size()); }
void SimKeyboard::on_time(Clock::time_point) {}
void SimKeyboard::on_power_loss() {}

void SimKeyboard::answer(std::vector<std::uint8_t> report) {
    // silent drops the answer, wrong_length cuts its last byte, and late_ms delays when read may
    // hand it out.
    if (faults_.silent) return;
    if (faults_.wrong_length && !report.empty()) report.pop_back();
    input_.push_back({now() + std::chrono::milliseconds(faults_.late_ms.load()), std::move(report)});
}

void SimKeyboard::set_led(std::size_t slot, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Slots past the LED count are ignored.
    if (slot >= led_slots()) return;
    leds_[slot * 3] = r;
    leds_[slot * 3 + 1] = g;
    leds_[slot * 3 + 2] = b;
}

void SimKeyboard::resize_leds(std::size_t slots) {
    leds_.assign(slots * 3, 0);
    show_own_lighting();
}

void SimKeyboard::show_own_lighting() {
    // A fixed warm-white glow stands for the keyboard's built-in effect.
    for (std::size_t slot = 0; slot < led_slots(); ++slot) set_led(slot, 0xFF, 0xB4, 0x6E);
}

void SimBackend::add(SimInterface interface) {
    std::lock_guard lock(mutex_);
    interfaces_.push_back(std::move(interface));
}

std::vector<SimInterface> SimBackend::interfaces() const {
    std::lock_guard lock(mutex_);
    return interfaces_;
}

HidResult<std::vector<HidInterfaceInfo>> SimBackend::enumerate() {
    // Checked before the lock; enumeration then fails with an I/O error.
    if (fail_enumerate_) return std::unexpected(HidError::Io);
    std::lock_guard lock(mutex_);
    std::vector<HidInterfaceInfo> list;
    for (const auto& interface : interfaces_) {
        // Unplugged keyboards are hidden, and bare interfaces are always listed.
        if (interface.keyboard && interface.keyboard->faults().unplugged) continue;
        list.push_back(interface.info);
    }
    return list;
}

std::unique_ptr<HidDevice> SimBackend::open(const HidInterfaceInfo& info) {
    std::lock_guard lock(mutex_);
    // Counts every open attempt, failed ones included.
    ++open_count_;
    for (const auto& interface : interfaces_) {
        if (interface.info.path != info.path) continue;
        // The first interface whose path matches decides the result; an unknown path returns null.
        if (interface.fail_open || (interface.keyboard && interface.keyboard->faults().unplugged)) return nullptr;
        // Each open makes its own SimDevice, all sharing the same keyboard and its state.
        return std::make_unique<SimDevice>(interface.keyboard, interface.descriptor, interface.fail_descriptor,
                                           open_devices_);
    }
    return nullptr;
}

}  // namespace corvessa::sim
