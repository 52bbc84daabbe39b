#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hid/thread_starter.h"

namespace corvessa {

// The threads an object starts for work that outlasts a call (a session's close, an update
// step, a command job), kept so that none of them outlives the object: whatever the process
// does after it, no such thread is still running. A process that ends without unwinding (the
// program's quit, bounded to a second) never waits for them.
class OwnedThreads {
public:
    OwnedThreads() = default;
    // Waits for every thread to end, however long its work takes (each is bounded by its own
    // limits), and joins it.
    ~OwnedThreads();
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;

    // Runs `body` on a thread of its own, started by `start_thread`. Nothing `body` throws
    // leaves its thread. Throws std::system_error when no thread can be started (nothing then
    // runs).
    void start(std::function<void()> body, const ThreadStarter& start_thread = default_thread_starter());

    // Waits until every thread has ended, or until `deadline`; true when none runs any more.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

private:
    struct Owned {
        std::thread thread;
        bool done = false;
    };
    bool all_done_locked() const;
    void join_done_locked();

    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::unique_ptr<Owned>> threads_;
};

}  // namespace corvessa
