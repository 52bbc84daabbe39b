/*
 * Gives a session test full control of a keyboard without hardware or real time. The test and
 * every ScriptedDevice opened by ScriptedBackend share one DeviceScript. Each device call takes
 * queued reports and failure counters under the script's mutex and records what it did in the
 * script's Journal. A RecordingSink built on that same Journal puts emitted events into the same
 * sequence, so `Journal::wait_for` can block until a given write, feature, close or event has
 * happened. ManualClock replaces waiting with moving a counter, so time passes only when code
 * sleeps or the test advances it.
 */
#pragma once

// A scripted HID device and backend, a manual clock and a recording event sink:
// enough to drive a session through every way it can end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid/event_sink.h"
#include "hid-io/hid_backend.h"
#include "hid-io/monotonic_clock.h"
#include "hid/session.h"

namespace corvessa::testing {

using Bytes = std::vector<std::uint8_t>;

class ManualClock final : public MonotonicClock {
public:
    // Time is a tick count starting at 1'000'000'000, stored atomically because the session thread
    // and the test thread both read and move it.
    TimePoint now() const override { return TimePoint(Duration(offset_.load())); }
    // Returns at once but moves the clock forward by the full duration, so code that sleeps sees
    // exactly that much time pass.
    void sleep_for(Duration duration) const override { offset_ += duration.count(); }
    void advance(Duration duration) { offset_ += duration.count(); }

private:
    // Mutable so the const `sleep_for` override can advance it.
    mutable std::atomic<std::int64_t> offset_{1'000'000'000};
};

// What happened on the device and to the events, in one order.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;

    // Notifies after the lock is released, so woken waiters can take the mutex at once.
    void add(std::string entry) {
        {
            std::lock_guard lock(mutex);
            entries.push_back(std::move(entry));
        }
        changed.notify_all();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
    // Scans every entry, not only new ones, so an entry added before the wait began still counts.
    // Returns false only if the entry is still absent after the timeout.
    bool wait_for(const std::string& entry, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (const auto& e : entries) {
                if (e == entry) return true;
            }
            return false;
        });
    }
};

struct DeviceScript {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> descriptor;
    std::vector<Bytes> writes;           // output reports
    std::vector<Bytes> features_sent;    // feature reports sent
    std::deque<Bytes> inputs;            // queued input reports
    std::deque<Bytes> feature_answers;   // answers to feature reads, report id first
    // Unlike the counters below, this stays set: it fails every write, every feature send and
    // every feature read until the test clears it.
    std::atomic<bool> fail_writes{false};
    std::atomic<int> failing_writes{0};  // the next N writes fail
    std::atomic<int> short_writes{0};    // the next N writes write one byte less
    std::atomic<int> failing_features{0};  // the next N feature reports sent fail
    std::atomic<bool> fail_feature_reads{false};
    std::atomic<bool> fail_reads{false};
    std::atomic<bool> throw_on_read{false};
    // `writes_in_progress` counts the writes blocked here, so a test can wait until a write is
    // stuck before calling `release_writes`.
    std::atomic<bool> hold_writes{false};  // writes wait until released
    std::atomic<int> writes_in_progress{0};
    std::atomic<bool> open{false};
    std::function<void(const Bytes&)> on_feature_sent;  // runs with the lock released
    std::function<void()> on_read;                      // before each input read, lock released
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    void release_writes() {
        hold_writes = false;
        changed.notify_all();
    }
    void push_input(Bytes report) {
        std::lock_guard lock(mutex);
        inputs.push_back(std::move(report));
    }
};

class ScriptedDevice final : public HidDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<DeviceScript> script) : script_(std::move(script)) { script_->open = true; }
    ~ScriptedDevice() override {
        script_->open = false;
        script_->journal->add("closed");
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // The count goes up before the lock is taken and down only after the hold ends, so it includes
    // writers waiting on the mutex as well as those held.
    int write(std::span<const std::uint8_t> report) override {
        ++script_->writes_in_progress;
        std::unique_lock lock(script_->mutex);
        script_->changed.wait(lock, [&] { return !script_->hold_writes.load(); });
        --script_->writes_in_progress;
        // A failed write returns before anything is recorded, so it shows up neither in `writes`
        // nor in the journal.
        if (script_->fail_writes || take_one(script_->failing_writes)) return -1;
        // A short write still records the whole report, but it returns one byte less. For example,
        // a 65-byte report returns 64.
        const bool short_write = take_one(script_->short_writes);
        script_->writes.emplace_back(report.begin(), report.end());
        // The journal entry reads the report id and the first payload byte, so every report
        // written needs at least two bytes.
        script_->journal->add("write " + std::to_string(report[0]) + ":" + std::to_string(report[1]));
        return static_cast<int>(report.size()) - (short_write ? 1 : 0);
    }
    int read_timeout(std::span<std::uint8_t> buffer, int) override {
        // The throw comes before `on_read` runs and before the lock is taken, so nothing is
        // consumed.
        if (script_->throw_on_read) throw std::runtime_error("device gone");
        // The hook runs without the mutex, so it may call `push_input`, which locks it.
        if (script_->on_read) script_->on_read();
        std::lock_guard lock(script_->mutex);
        if (script_->fail_reads) return -1;
        // An empty queue returns 0 at once, whatever the timeout, so a read with nothing queued
        // costs no time.
        if (script_->inputs.empty()) return 0;
        auto report = std::move(script_->inputs.front());
        script_->inputs.pop_front();
        // A report longer than the buffer is cut to the buffer's size, and the rest is dropped
        // with it.
        const auto count = std::min(buffer.size(), report.size());
        std::copy_n(report.begin(), count, buffer.begin());
        return static_cast<int>(count);
    }
    int send_feature_report(std::span<const std::uint8_t> report) override {
        Bytes bytes(report.begin(), report.end());
        {
            std::lock_guard lock(script_->mutex);
            // The report is recorded under the lock. The journal entry and the hook come after it
            // is released, so `on_feature_sent` can queue an answer in `feature_answers` without
            // deadlocking.
            if (script_->fail_writes || take_one(script_->failing_features)) return -1;
            script_->features_sent.push_back(bytes);
        }
        script_->journal->add("feature " + std::to_string(report[0]));
        if (script_->on_feature_sent) script_->on_feature_sent(bytes);
        return static_cast<int>(report.size());
    }
    int get_feature_report(std::span<std::uint8_t> buffer) override {
        std::lock_guard lock(script_->mutex);
        if (script_->fail_writes || script_->fail_feature_reads) return -1;
        if (script_->feature_answers.empty()) return 0;  // a keyboard with nothing to say
        auto answer = std::move(script_->feature_answers.front());
        script_->feature_answers.pop_front();
        const auto count = std::min(buffer.size(), answer.size());
        std::copy_n(answer.begin(), count, buffer.begin());
        return static_cast<int>(answer.size());
    }
    int get_report_descriptor(std::span<std::uint8_t> buffer) override {
        const auto count = std::min(buffer.size(), script_->descriptor.size());
        std::copy_n(script_->descriptor.begin(), count, buffer.begin());
        return static_cast<int>(count);
    }

private:
    // Takes one unit only if the counter is above zero. `compare_exchange_weak` reloads `left` on
    // failure, so the loop retries against the current value. For example, with a counter of 2,
    // two calls return true and the third returns false, leaving it at 0.
    static bool take_one(std::atomic<int>& counter) {
        int left = counter.load();
        while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    }

    std::shared_ptr<DeviceScript> script_;
};

class ScriptedBackend final : public HidBackend {
public:
    ScriptedBackend(HidInterfaceInfo info, std::shared_ptr<DeviceScript> script)
        : info_(std::move(info)), script_(std::move(script)) {}
    // Always lists the single interface it was built with.
    HidResult<std::vector<HidInterfaceInfo>> enumerate() override { return std::vector<HidInterfaceInfo>{info_}; }
    // Ignores the interface asked for. Each open makes a new device on the same script, so a
    // reopened device sees the queues and counters the previous one left behind.
    std::unique_ptr<HidDevice> open(const HidInterfaceInfo&) override {
        return std::make_unique<ScriptedDevice>(script_);
    }

private:
    HidInterfaceInfo info_;
    std::shared_ptr<DeviceScript> script_;
};

class RecordingSink final : public EventSink {
public:
    explicit RecordingSink(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // The recorded event keeps its name, but the journal line carries only the payload.
    void emit_to_main(std::string_view event, std::string payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::string(event) + " " + payload);
        }
        journal_->add("event " + payload);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::shared_ptr<Journal> journal_;
};

}  // namespace corvessa::testing
