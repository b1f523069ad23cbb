#include "util/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlet {
namespace {

using namespace std::chrono_literals;

// Waits (bounded, never a fixed sleep) for a task to report its thread.
std::thread::id run_and_get_thread(const std::function<void(std::function<void()>)>& post) {
    std::promise<std::thread::id> ran;
    auto future = ran.get_future();
    post([&ran] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

TEST(Runtime, PostsRunOffTheCallingThread) {
    Runtime rt(RuntimeOptions{2, 2, nullptr});
    auto worker = run_and_get_thread([&](auto task) { rt.post(std::move(task)); });
    auto blocking = run_and_get_thread([&](auto task) { rt.post_blocking(std::move(task)); });
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_NE(blocking, std::this_thread::get_id());
    EXPECT_NE(worker, blocking);
}

TEST(Runtime, WorkersRunTasksAtTheSameTime) {
    Runtime rt(RuntimeOptions{4, 1, nullptr});
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    int met = 0;
    int finished = 0;
    for (int i = 0; i < 4; ++i)
        rt.post([&] {
            std::unique_lock lock(m);
            ++running;
            cv.notify_all();
            // Only four tasks running at once all see the others arrive.
            if (cv.wait_for(lock, 10s, [&] { return running == 4; }))
                ++met;
            ++finished;
            cv.notify_all();
        });
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return finished == 4; }));
    EXPECT_EQ(met, 4);
}

TEST(Runtime, BlockingWorkDoesNotHoldTheWorkers) {
    Runtime rt(RuntimeOptions{1, 1, nullptr});
    std::latch release(1);
    rt.post_blocking([&] { release.wait(); });
    auto worker = run_and_get_thread([&](auto task) { rt.post(std::move(task)); });
    EXPECT_NE(worker, std::this_thread::get_id());
    release.count_down();
}

// With one worker, tasks run in the order posted: a marker shows what ran before it.
void drain(Runtime& rt) {
    run_and_get_thread([&](auto task) { rt.post(std::move(task)); });
}

TEST(Runtime, DelayedTasksWaitForTheClock) {
    ManualClock clock;
    Runtime rt(RuntimeOptions{1, 1, &clock});
    std::mutex m;
    std::vector<int> order;
    auto note = [&](int n) {
        return [&, n] {
            std::lock_guard lock(m);
            order.push_back(n);
        };
    };
    auto ran = [&] {
        std::lock_guard lock(m);
        return order;
    };
    rt.post_after(10s, note(2));
    rt.post_after(5s, note(1));
    clock.advance(4999ms);
    drain(rt);
    EXPECT_TRUE(ran().empty());
    clock.advance(1ms);
    drain(rt);
    EXPECT_EQ(ran(), std::vector<int>{1});
    clock.sleep_for(5s);
    drain(rt);
    EXPECT_EQ(ran(), (std::vector<int>{1, 2}));
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::duration>{5s});
    EXPECT_EQ(clock.now().time_since_epoch(), 10s);
}

TEST(Runtime, DelayedTasksOnTheSteadyClock) {
    Runtime rt(RuntimeOptions{1, 1, nullptr});
    auto thread = run_and_get_thread([&](auto task) { rt.post_after(1ms, std::move(task)); });
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(Runtime, ShutdownFinishesRunningTasksAndDropsTheRest) {
    std::atomic<bool> finished = false;
    std::atomic<bool> late = false;
    std::latch started(1);
    {
        Runtime rt(RuntimeOptions{1, 1, nullptr});
        rt.post([&] {
            started.count_down();
            std::this_thread::sleep_for(20ms); // still running when shutdown begins
            finished = true;
        });
        rt.post_after(1h, [&] { late = true; });
        started.wait();
        rt.shutdown();
        EXPECT_TRUE(finished.load());
        rt.post([&] { late = true; });
        rt.post_blocking([&] { late = true; });
        rt.shutdown();
    }
    EXPECT_FALSE(late.load());
}

TEST(Runtime, AClockThatOutlivesTheRuntimeFiresNothing) {
    ManualClock clock;
    std::atomic<bool> ran = false;
    {
        Runtime rt(RuntimeOptions{1, 1, &clock});
        rt.post_after(1s, [&] { ran = true; });
    }
    clock.advance(2s);
    EXPECT_FALSE(ran.load());
}

} // namespace
} // namespace brindlet
