// A handler that throws, on a worker or on the calling thread: its request is answered with the
// runtime's description of the failure, and the next command is still served.
#include "cmd/dispatch.h"
#include "util/runtime.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace brindlet::cmd {
namespace {

std::future<Reply> dispatched(std::string name, std::string args) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    EXPECT_TRUE(command_dispatch({std::move(name), std::move(args), "main", [answer](Reply r) {
                                      answer->set_value(r);
                                  }}));
    return future;
}

TEST(TaskFailure, AThrowingHandlerIsAnsweredAndTheNextCommandStillRuns) {
    Runtime runtime({.workers = 1, .blocking_threads = 1});
    set_command_context({nullptr, nullptr, &runtime});
    register_handler("guess_imap",
                     [](const Call&) -> Result<std::string> { throw std::runtime_error("boom"); });
    register_handler("codex_status",
                     [](const Call&) -> Result<std::string> { return json_bool(true); });

    const Reply failed = dispatched("guess_imap", R"({"email":"a@b.lt"})").get();
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, R"("task panicked: boom")");
    const Reply next = dispatched("codex_status", "{}").get();
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.json, "true");

    runtime.shutdown();
    register_handler("guess_imap", {});
    register_handler("codex_status", {});
    set_command_context({});
}

// Synchronous commands run on the calling thread (the window loop in the program), with and
// without a runtime.
TEST(TaskFailure, AThrowingSynchronousHandlerIsAnsweredInPlace) {
    Runtime runtime({.workers = 1, .blocking_threads = 1});
    register_handler("log_export",
                     [](const Call&) -> Result<std::string> { throw std::runtime_error("boom"); });
    register_handler("data_dir",
                     [](const Call&) -> Result<std::string> { return json_string("/d"); });
    for (Runtime* context : {static_cast<Runtime*>(nullptr), &runtime}) {
        SCOPED_TRACE(context ? "with a runtime" : "without a runtime");
        set_command_context({nullptr, nullptr, context});
        const Reply failed = dispatched("log_export", "{}").get();
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.json, R"("task panicked: boom")");
        const Reply next = dispatched("data_dir", "{}").get();
        EXPECT_TRUE(next.ok);
        EXPECT_EQ(next.json, R"("/d")");
    }

    runtime.shutdown();
    register_handler("log_export", {});
    register_handler("data_dir", {});
    set_command_context({});
}

} // namespace
} // namespace brindlet::cmd
