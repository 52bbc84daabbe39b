/*
 * Checks JobPool's contract that each submitted job gets exactly one answer: its run callback or
 * its refuse callback. Most tests build the pool with a thread cap and their own thread starter,
 * so they can make thread creation fail or stall. Outcome records which callback fired through a
 * promise and counts the answers. A second answer would make set_value throw and would also show
 * in the count. The last test checks that destroying the pool blocks until the job it is running
 * has finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "hid/job_pool.h"

namespace corvessa {
namespace {

using namespace std::chrono_literals;

// Throws the error that std::thread construction reports when no thread can be created; it returns
// std::thread so it fits a starter's signature.
[[noreturn]] std::thread no_thread() {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// What happened to one submitted job.
struct Outcome {
    std::promise<const char*> promise;
    std::future<const char*> future = promise.get_future();
    std::atomic<int> answers{0};

    // The callback captures this, so the Outcome must outlive the job; if both run and refuse
    // fired, the second set_value would throw.
    std::function<void()> run(std::function<void()> work = [] {}) {
        return [this, work] {
            work();
            ++answers;
            promise.set_value("ran");
        };
    }
    std::function<void()> refuse() {
        return [this] {
            ++answers;
            promise.set_value("refused");
        };
    }
    // The wait is bounded, so a job that is never answered fails the test with "unanswered"
    // instead of hanging it.
    const char* wait() { return future.wait_for(5s) == std::future_status::ready ? future.get() : "unanswered"; }
};

TEST(JobPool, JobIsRefusedWhenNoThreadCanRunIt) {
    // The cap is 4, but every thread start throws; with no worker at all, the job must be refused
    // and not left queued.
    JobPool pool(4, [](std::function<void()>) -> std::thread { no_thread(); });
    Outcome outcome;
    pool.submit(outcome.run(), outcome.refuse());
    EXPECT_STREQ(outcome.wait(), "refused");
    EXPECT_EQ(outcome.answers, 1);
}

TEST(JobPool, JobWaitsForTheWorkerThatExists) {
    std::atomic<int> starts{0};
    // The first start succeeds and every later one throws, so exactly one worker ever exists.
    JobPool pool(2, [&](std::function<void()> body) {
        if (starts++ > 0) no_thread();
        return std::thread(std::move(body));
    });
    std::promise<void> release;
    auto released = release.get_future().share();
    Outcome busy, waiting;
    pool.submit(busy.run([released] { released.wait(); }), busy.refuse());
    pool.submit(waiting.run(), waiting.refuse());  // its own worker cannot start
    // While the only worker is busy, the second job stays queued and is not refused because its
    // own start failed.
    EXPECT_EQ(waiting.future.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_STREQ(busy.wait(), "ran");
    EXPECT_STREQ(waiting.wait(), "ran");
    // Two starts, one per submit: the pool tried a second worker before leaving the job to the
    // existing one.
    EXPECT_EQ(starts, 2);
}

TEST(JobPool, EveryJobCountingOnAFailedStartIsRefused) {
    // The first submit's thread start hangs, then fails; a second job queued
    // meanwhile (the cap is reached) counted on that start too.
    std::promise<void> starting, fail;
    auto failing = fail.get_future().share();
    JobPool pool(1, [&](std::function<void()>) -> std::thread {
        // Signals that a start is in progress, then blocks until the test lets it fail.
        starting.set_value();
        failing.wait();
        no_thread();
    });
    Outcome first, second;
    std::thread submitter([&] { pool.submit(first.run(), first.refuse()); });
    starting.get_future().wait();
    pool.submit(second.run(), second.refuse());
    fail.set_value();
    submitter.join();
    EXPECT_STREQ(first.wait(), "refused");
    EXPECT_STREQ(second.wait(), "refused");
    // Each job is answered once, for two answers in total.
    EXPECT_EQ(first.answers + second.answers, 2);
}

// Dropping the pool waits for the job its worker runs: the worker does not outlive the pool.
TEST(JobPool, DroppingThePoolWaitsForTheJobItRuns) {
    // Only the cap is given here, so the pool uses its default thread starter.
    auto pool = std::make_unique<JobPool>(2);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> finished{false};
    Outcome outcome;
    pool->submit(outcome.run([&finished, released] {
        released.wait();
        finished = true;
    }),
                 outcome.refuse());
    // The reset runs on another thread so the test can see it block; it returns whether the job
    // had finished by the time the destructor returned.
    auto dropped = std::async(std::launch::async, [&] {
        pool.reset();
        return finished.load();
    });
    // While the job is still blocked after 100 ms, the destructor must not have returned.
    EXPECT_EQ(dropped.wait_for(100ms), std::future_status::timeout) << "the pool went while its job ran";
    release.set_value();
    EXPECT_TRUE(dropped.get());
    EXPECT_STREQ(outcome.wait(), "ran");
}

}  // namespace
}  // namespace corvessa
