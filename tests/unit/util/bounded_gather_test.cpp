#include "util/bounded_gather.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlet {
namespace {

using namespace std::chrono_literals;

TEST(BoundedGather, EachOutcomeIsSeenOnTheWaitingTaskOutsideTheLock) {
    Runtime rt(RuntimeOptions{2, 4, nullptr});
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool all_started_seen = false;
    std::vector<int> seen;
    std::vector<std::thread::id> callback_threads;

    // With two lanes, the third call can only start once a lane takes the next item under the
    // gather's lock; the first callback waits for it, so a callback under that lock would hang.
    auto outcomes = bounded_gather(
        rt, std::vector<int>{1, 2, 3}, 2,
        [&](const int& item) {
            std::lock_guard lock(mutex);
            ++started;
            changed.notify_all();
            return item * 10;
        },
        [&](const int& outcome) {
            callback_threads.push_back(std::this_thread::get_id());
            if (seen.empty()) {
                std::unique_lock lock(mutex);
                all_started_seen = changed.wait_for(lock, 10s, [&] { return started == 3; });
            }
            seen.push_back(outcome);
        });

    EXPECT_TRUE(all_started_seen);
    EXPECT_EQ(seen, outcomes); // the same outcomes, in the same completion order
    std::vector<int> sorted = outcomes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(callback_threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(BoundedGather, NoItemsNoCalls) {
    Runtime rt(RuntimeOptions{1, 1, nullptr});
    int calls = 0;
    auto outcomes = bounded_gather(
        rt, std::vector<int>{}, 3, [&](const int&) { return ++calls; },
        [&](const int&) { ++calls; });
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace brindlet
