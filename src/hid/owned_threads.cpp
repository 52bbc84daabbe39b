#include "hid/owned_threads.h"

#include <algorithm>

namespace corvessa {

OwnedThreads::~OwnedThreads() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return all_done_locked(); });
    join_done_locked();
}

void OwnedThreads::start(std::function<void()> body, const ThreadStarter& start_thread) {
    std::lock_guard lock(mutex_);
    join_done_locked();
    auto owned = std::make_unique<Owned>();
    // The thread marks itself done as its last act under the lock, so that whoever joins it
    // then waits only for the thread's own exit.
    owned->thread = start_thread([this, owned = owned.get(), body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // Nothing may leave a thread.
        }
        std::lock_guard done_lock(mutex_);
        owned->done = true;
        finished_.notify_all();
    });
    threads_.push_back(std::move(owned));
}

bool OwnedThreads::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool all_done = finished_.wait_until(lock, deadline, [this] { return all_done_locked(); });
    join_done_locked();
    return all_done;
}

bool OwnedThreads::all_done_locked() const {
    return std::ranges::all_of(threads_, [](const auto& owned) { return owned->done; });
}

void OwnedThreads::join_done_locked() {
    std::erase_if(threads_, [](const std::unique_ptr<Owned>& owned) {
        if (!owned->done) return false;
        owned->thread.join();
        return true;
    });
}

}  // namespace corvessa
