#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "hid/session_command.h"

namespace corvessa {

// What the slot holds while a session exists.
struct OpenSession {
    CommandSender commands;
    std::thread io_thread;
    std::uint64_t id = 0;

    OpenSession(CommandSender sender, std::thread thread, std::uint64_t session_id)
        : commands(std::move(sender)), io_thread(std::move(thread)), id(session_id) {}
    OpenSession(OpenSession&&) noexcept = default;
    OpenSession& operator=(OpenSession&&) = delete;
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;
    // The process never waits for a session thread when it drops the session
    // without closing it (at exit): the thread owns everything it touches.
    ~OpenSession() {
        if (io_thread.joinable()) io_thread.detach();
    }
};

// The mutex over the one open session. Like a poisoning lock: when a holder leaves
// by an exception, every later taker is told so.
class SessionSlot {
public:
    class Guard {
    public:
        explicit Guard(SessionSlot& slot)
            : slot_(slot), lock_(slot.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) slot_.poisoned_ = true;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        bool poisoned() const noexcept { return slot_.poisoned_; }
        std::optional<OpenSession>& session() noexcept { return slot_.session_; }

    private:
        SessionSlot& slot_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<OpenSession> session_;
};

// The core's managed HID state: shared handles, so a job or thread can keep them
// after the command that handed them over has ended.
struct HidState {
    std::shared_ptr<SessionSlot> session_slot = std::make_shared<SessionSlot>();
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvessa
