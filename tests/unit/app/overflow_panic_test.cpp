// A stack overflow still leaves its panic line, on the main thread and on a pool thread. A
// binary of its own: the log keeps the first folder it is given.
#include "app/applog.h"
#include "support/test_folder.h"
#include "util/runtime.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::applog {
namespace {

using brindlet::testing::read_file;
using brindlet::testing::TestFolder;

// Each call keeps a kilobyte on the stack; the limit lies far beyond any thread's stack.
[[gnu::noinline]] int descend(long depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > 100'000'000)
        return frame[0];
    return descend(depth + 1) + frame[0];
}

[[noreturn]] void overflow_after_opening_the_log(const std::filesystem::path& dir, bool on_pool) {
    init_log(dir);
    if (on_pool) {
        Runtime runtime({.workers = 1, .blocking_threads = 1});
        runtime.post([] { (void)descend(0); });
        for (;;)
            ::pause();
    }
    (void)descend(0);
    std::_Exit(0);
}

TEST(OverflowPanic, AnOverflowedStackStillWritesThePanicLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reports overflows itself";
#endif
    ::testing::FLAGS_gtest_death_test_style = "fast";
    for (bool on_pool : {false, true}) {
        SCOPED_TRACE(on_pool ? "pool thread" : "main thread");
        TestFolder dir;
        EXPECT_EXIT(overflow_after_opening_the_log(dir.path(), on_pool),
                    ::testing::KilledBySignal(SIGSEGV), "");
        EXPECT_THAT(read_file(dir / "brindlet.log"),
                    ::testing::ContainsRegex("\\[PANIC\\] fatal signal SIGSEGV\n"));
    }
}

} // namespace
} // namespace brindlet::applog
