/*
 * Runs the restart probe and compares everything its second life prints.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace brindlet::platform {
namespace {

TEST(Restarter, TheNewProgramGetsItsArgumentsAndOnlyTheStandardDescriptors) {
    auto run = run_process({{RESTART_PROBE, "first"}, {}, {}, {}, std::chrono::seconds(20)});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;
    // "a b" stays one argument despite its space, and the probe's extra descriptor would show up
    // as a fourth fd line.
    EXPECT_EQ(run->out, "arg second\narg a b\nfd 0\nfd 1\nfd 2\n");
}

} // namespace
} // namespace brindlet::platform
