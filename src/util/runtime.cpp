/*
 * Runs tasks on two thread pools, each serving its own asio io_context, and wraps every task so
 * that an exception becomes a text for the failure callbacks. Delayed tasks go through a Clock:
 * the real one waits on an asio timer, the manual one holds them by due time until advance is
 * called. Either way, firing only posts the task to the worker pool. The pools sit behind a shared
 * pointer, so a late firing can tell that they are gone.
 */
#include "util/runtime.h"

#include "util/signal_stack.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>
#include <fmt/format.h>
#include <pthread.h>
#include <string>
#include <thread>

namespace brindlet {
namespace {

class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
    void call_after(asio::io_context& io, duration d, std::function<void()> fire) override {
        auto timer = std::make_shared<asio::steady_timer>(io, d);
        // The handler owns the timer; without that copy the timer would be destroyed on return and
        // its wait cancelled.
        timer->async_wait([timer, fire = std::move(fire)](const std::error_code& ec) {
            if (!ec)
                fire();
        });
    }
};

class Pool {
public:
    // The work guard keeps run() from returning while the queue is empty, so idle threads wait for
    // tasks.
    Pool(unsigned threads, const char* name) : guard_(asio::make_work_guard(io_)) {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                use_signal_stack();
                io_.run();
            });
            // Thread names show up in debuggers and crash reports; at most 15 bytes.
            auto label = std::string(name).substr(0, 11) + "-" + std::to_string(i % 1000);
            // Eleven bytes of name, a dash and up to three digits make exactly 15.
            pthread_setname_np(threads_.back().native_handle(), label.c_str());
        }
    }
    ~Pool() { stop(); }

    asio::io_context& io() { return io_; }

    // Each thread finishes its current handler and leaves the rest of the queue unrun. The
    // joinable test lets shutdown and the destructors call this repeatedly.
    void stop() {
        guard_.reset();
        io_.stop();
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
    }

private:
    // Declared before guard_, which is built from it and must be destroyed first.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return fmt::format("task panicked: {}", e.what());
    } catch (...) {
        return "task panicked";
    }
}

unsigned worker_count(unsigned asked) {
    if (asked > 0)
        return asked;
    // hardware_concurrency may return 0 when the count is unknown; the minimum covers that too.
    return std::max(4u, std::thread::hardware_concurrency());
}

} // namespace

Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

ManualClock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleep_for(duration d) {
    {
        // The lock must end with this block, because advance takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        sleeps_.push_back(d);
    }
    advance(d);
}

void ManualClock::call_after(asio::io_context&, duration d, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    // Even a zero delay waits here for the next advance; entries with equal due times keep their
    // order of arrival.
    pending_.emplace(now_ + d, std::move(fire));
}

void ManualClock::advance(duration d) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        now_ += d;
        // upper_bound takes in calls due exactly now: one set at 0 s for 5 s fires on advance(5s).
        auto end = pending_.upper_bound(now_);
        for (auto it = pending_.begin(); it != end; ++it)
            due.push_back(std::move(it->second));
        pending_.erase(pending_.begin(), end);
    }
    // Called without the lock, so a callback may use this clock again; whatever it schedules waits
    // for a later advance.
    for (auto& fire : due)
        fire();
}

std::vector<Clock::duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

struct Runtime::Pools {
    Pools(unsigned workers, unsigned blocking)
        : worker(workers, "worker"), blocking_pool(blocking, "blocking") {}
    Pool worker;
    Pool blocking_pool;
};

// At least one blocking thread is kept, since with none the tasks posted there would never run.
Runtime::Runtime(RuntimeOptions options)
    : pools_(std::make_shared<Pools>(worker_count(options.workers),
                                     std::max(1u, options.blocking_threads))),
      clock_(options.clock ? options.clock : &steady_clock()),
      on_task_failure_(std::move(options.on_task_failure)) {}

Runtime::~Runtime() {
    shutdown();
}

void run_guarded(const std::function<void()>& task, const TaskFailure& on_failure) {
    try {
        task();
    } catch (...) {
        const std::string description = describe(std::current_exception());
        if (on_failure)
            on_failure(description);
    }
}

std::function<void()> Runtime::guarded(std::function<void()> task, TaskFailure on_failure) const {
    // The closure carries its own copy of on_task_failure_ and so needs no Runtime object when it
    // runs.
    return [task = std::move(task), on_failure = std::move(on_failure), report = on_task_failure_] {
        run_guarded(task, [&](const std::string& description) {
            if (report)
                report(description);
            if (on_failure)
                on_failure(description);
        });
    };
}

void Runtime::post(std::function<void()> task, TaskFailure on_failure) {
    asio::post(pools_->worker.io(), guarded(std::move(task), std::move(on_failure)));
}

void Runtime::post_blocking(std::function<void()> task, TaskFailure on_failure) {
    asio::post(pools_->blocking_pool.io(), guarded(std::move(task), std::move(on_failure)));
}

void Runtime::post_after(Clock::duration delay, std::function<void()> task) {
    // A clock may fire after the runtime is gone (a manual one outlives it); then nothing runs.
    std::weak_ptr<Pools> pools = pools_;
    // The clock may fire on a foreign thread, such as the one calling ManualClock::advance;
    // posting brings the task back to a worker.
    clock_->call_after(pools_->worker.io(), delay, [pools, task = guarded(std::move(task), {})] {
        if (auto alive = pools.lock())
            asio::post(alive->worker.io(), task);
    });
}

void Runtime::shutdown() {
    pools_->worker.stop();
    pools_->blocking_pool.stop();
}

} // namespace brindlet
