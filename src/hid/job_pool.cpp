#include "hid/job_pool.h"

#include <chrono>
#include <thread>

namespace corvessa {

struct JobPool::Shared {
    struct Job {
        std::function<void()> run;
        std::function<void()> refuse;
    };

    std::mutex mutex;
    std::condition_variable work;
    std::deque<Job> jobs;
    ThreadStarter start_thread;
    std::size_t max_workers = 1;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(10);

void worker_main(JobPool::Shared* shared);

}  // namespace

JobPool::JobPool(std::size_t max_workers, ThreadStarter start_thread) : shared_(std::make_unique<Shared>()) {
    shared_->max_workers = max_workers == 0 ? 1 : max_workers;
    shared_->start_thread = std::move(start_thread);
}

JobPool::~JobPool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->work.notify_all();
}

void JobPool::submit(std::function<void()> job, std::function<void()> refuse) {
    bool start_worker = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back({std::move(job), std::move(refuse)});
        if (shared_->idle < shared_->jobs.size() && shared_->workers < shared_->max_workers) {
            ++shared_->workers;
            start_worker = true;
        }
    }
    if (start_worker) {
        std::deque<Shared::Job> unrunnable;
        try {
            workers_.start([shared = shared_.get()] { worker_main(shared); }, shared_->start_thread);
        } catch (...) {
            std::lock_guard lock(shared_->mutex);
            --shared_->workers;
            // A worker that exists takes the jobs when it is free. With none, nothing
            // ever would: every waiting job (others may have counted on this start
            // too) is refused instead.
            if (shared_->workers == 0) unrunnable.swap(shared_->jobs);
        }
        for (auto& waiting : unrunnable) {
            try {
                waiting.refuse();
            } catch (...) {
                // A refusal answers its own caller; nothing more can be done here.
            }
        }
    }
    shared_->work.notify_one();
}

namespace {

void worker_main(JobPool::Shared* shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        const bool has_work = shared->work.wait_for(
            lock, kIdleLifetime, [&] { return !shared->jobs.empty() || shared->stopping; });
        --shared->idle;
        if (!has_work || (shared->jobs.empty() && shared->stopping)) break;
        auto job = std::move(shared->jobs.front().run);
        shared->jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs answer their own failures; nothing may end the worker.
        }
        lock.lock();
    }
    --shared->workers;
}

}  // namespace
}  // namespace corvessa
