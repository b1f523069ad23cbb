// The asynchronous runtime: a worker pool for tasks, a separate pool for blocking work, and
// delayed tasks. Tasks are plain functions. Built once by start-up.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace brindlet {

// The source of time for delayed tasks and waits, so tests can move time instead of sleeping.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Blocks the caller for d (back-off waits on the blocking pool).
    virtual void sleep_for(duration d) = 0;
    // Calls fire once d has passed; io is the pool whose timer the real clock uses.
    virtual void call_after(asio::io_context& io, duration d, std::function<void()> fire) = 0;
};

// The real steady clock, shared by the whole process.
Clock& steady_clock();

// Time stands still until advanced. sleep_for advances at once and records the sleep; due
// delayed calls fire on the advancing thread.
class ManualClock final : public Clock {
public:
    time_point now() const override;
    void sleep_for(duration d) override;
    void call_after(asio::io_context& io, duration d, std::function<void()> fire) override;

    void advance(duration d);
    std::vector<duration> sleeps() const;

private:
    mutable std::mutex mutex_;
    time_point now_{};
    std::multimap<time_point, std::function<void()>> pending_;
    std::vector<duration> sleeps_;
};

// Told the runtime's description of a task that ended with an exception.
using TaskFailure = std::function<void(const std::string& description)>;

// Runs task on the calling thread; an exception it throws is described ("task panicked: {}")
// and handed to on_failure instead.
void run_guarded(const std::function<void()>& task, const TaskFailure& on_failure);

struct RuntimeOptions {
    unsigned workers = 0;             // 0: one per hardware thread, at least 4
    unsigned blocking_threads = 32;   // HTTP requests, IMAP sessions, external tools
    Clock* clock = nullptr;           // nullptr: steady_clock(); must outlive the runtime
    TaskFailure on_task_failure = {}; // every failed task, before its own on_failure
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A task that throws ends there: it is reported and the pool goes on with the next one.
    void post(std::function<void()> task, TaskFailure on_failure = {});
    void post_blocking(std::function<void()> task, TaskFailure on_failure = {});
    // Runs task on the worker pool once delay has passed on the runtime's clock.
    void post_after(Clock::duration delay, std::function<void()> task);

    Clock& clock() const { return *clock_; }

    // Lets running tasks finish, drops queued tasks and pending timers, joins every thread.
    // Idempotent; never call it from a task of this runtime.
    void shutdown();

private:
    std::function<void()> guarded(std::function<void()> task, TaskFailure on_failure) const;

    struct Pools;
    std::shared_ptr<Pools> pools_;
    Clock* clock_;
    TaskFailure on_task_failure_;
};

} // namespace brindlet
