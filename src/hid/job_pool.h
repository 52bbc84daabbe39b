#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "hid/owned_threads.h"
#include "hid/thread_starter.h"

namespace corvessa {

// Runs blocking jobs on worker threads that are started on demand (up to a cap) and
// leave after a while idle. Jobs never wait behind a busy worker while the cap
// allows another. Dropping the pool waits for the jobs it has taken, each bounded by
// its own limits: no worker outlives the pool.
class JobPool {
public:
    explicit JobPool(std::size_t max_workers, ThreadStarter start_thread = default_thread_starter());
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Exactly one of the two runs: `job` on a worker, or `refuse` on the calling
    // thread when no worker exists and none can be started (a job left waiting
    // would never be answered).
    void submit(std::function<void()> job, std::function<void()> refuse);

    struct Shared;  // what the pool and its workers use together

private:
    const std::unique_ptr<Shared> shared_;
    // Declared last, so that it goes (and waits for the workers) first.
    OwnedThreads workers_;
};

}  // namespace corvessa
