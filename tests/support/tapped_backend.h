#pragma once

// A backend in front of another whose devices a test can tap: a hook that runs before a report
// goes out (a slow link), a hook that runs once a report has reached the keyboard (a transfer
// that takes long, a keyboard that falls silent or answers late from then on), and input reports
// read before the keyboard's own answers (a stray report on the wire).

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "hid-io/hid_backend.h"

namespace corvessa::testing {

struct Tap {
    // Runs on the session thread before each output or feature report goes out (a slow link).
    std::function<void()> before_send;
    // Runs on the session thread after each output or feature report the keyboard took, with
    // the report (id first).
    std::function<void(std::span<const std::uint8_t>)> on_sent;

    void inject(std::vector<std::uint8_t> report) {
        std::lock_guard lock(mutex);
        injected.push_back(std::move(report));
    }
    std::optional<std::vector<std::uint8_t>> take_injected() {
        std::lock_guard lock(mutex);
        if (injected.empty()) return std::nullopt;
        auto report = std::move(injected.front());
        injected.pop_front();
        return report;
    }

private:
    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> injected;
};

class TappedDevice final : public HidDevice {
public:
    TappedDevice(std::unique_ptr<HidDevice> device, std::shared_ptr<Tap> tap)
        : device_(std::move(device)), tap_(std::move(tap)) {}

    int write(std::span<const std::uint8_t> report) override {
        sending();
        return sent(report, device_->write(report));
    }
    int send_feature_report(std::span<const std::uint8_t> report) override {
        sending();
        return sent(report, device_->send_feature_report(report));
    }
    int get_feature_report(std::span<std::uint8_t> buffer) override { return device_->get_feature_report(buffer); }
    int get_report_descriptor(std::span<std::uint8_t> buffer) override { return device_->get_report_descriptor(buffer); }
    int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
        const auto injected = tap_->take_injected();
        if (!injected) return device_->read_timeout(buffer, timeout_ms);
        const std::size_t n = std::min(buffer.size(), injected->size());
        std::copy_n(injected->begin(), n, buffer.begin());
        return static_cast<int>(n);
    }

private:
    void sending() {
        if (tap_->before_send) tap_->before_send();
    }
    int sent(std::span<const std::uint8_t> report, int result) {
        if (result >= 0 && tap_->on_sent) tap_->on_sent(report);
        return result;
    }

    std::unique_ptr<HidDevice> device_;
    std::shared_ptr<Tap> tap_;
};

class TappedBackend final : public HidBackend {
public:
    TappedBackend(std::shared_ptr<HidBackend> backend, std::shared_ptr<Tap> tap)
        : backend_(std::move(backend)), tap_(std::move(tap)) {}

    HidResult<std::vector<HidInterfaceInfo>> enumerate() override { return backend_->enumerate(); }
    std::unique_ptr<HidDevice> open(const HidInterfaceInfo& info) override {
        auto device = backend_->open(info);
        if (!device) return nullptr;
        return std::make_unique<TappedDevice>(std::move(device), tap_);
    }

private:
    std::shared_ptr<HidBackend> backend_;
    std::shared_ptr<Tap> tap_;
};

}  // namespace corvessa::testing
