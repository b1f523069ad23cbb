// A task that throws ends alone: it is reported, its own failure handler is told, and the pool
// goes on with the next task.
#include "util/runtime.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace brindlet {
namespace {

TEST(RuntimeGuard, AThrowingTaskIsReportedAndThePoolGoesOn) {
    std::mutex lock;
    std::vector<std::string> reported;
    RuntimeOptions options{.workers = 1, .blocking_threads = 1};
    options.on_task_failure = [&](const std::string& description) {
        std::lock_guard guard(lock);
        reported.push_back(description);
    };
    Runtime runtime(std::move(options));

    std::promise<std::string> told;
    runtime.post([] { throw std::runtime_error("boom"); },
                 [&told](const std::string& description) { told.set_value(description); });
    EXPECT_EQ(told.get_future().get(), "task panicked: boom");
    runtime.post_blocking([] { throw 42; });

    std::promise<void> worker, blocking;
    runtime.post([&worker] { worker.set_value(); });
    runtime.post_blocking([&blocking] { blocking.set_value(); });
    worker.get_future().get();
    blocking.get_future().get();
    runtime.shutdown();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"task panicked", "task panicked: boom"}));
}

} // namespace
} // namespace brindlet
