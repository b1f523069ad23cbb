// Arguments far deeper than any page sends: refused with the boundary's text, never copied
// level by level.
#include "cmd/args.h"

#include <gtest/gtest.h>
#include <string>

namespace brindlet::cmd {
namespace {

CommandSpec probe(ArgKind kind) {
    return CommandSpec{"probe", Mode::Sync, Receives::None, "", {ArgSpec{"v", kind, "Probe"}}, 1};
}

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ArgLimits, ValuesNestedDeeperThanTheLimitAreRefused) {
    const std::string refused = "invalid args `v` for command `probe`: recursion limit exceeded";
    struct Case {
        ArgKind kind;
        std::string args;
        bool accepted;
    };
    const Case cases[] = {
        {ArgKind::Any, R"({"v":)" + nested(512) + "}", true},
        {ArgKind::Any, R"({"v":)" + nested(513) + "}", false},
        {ArgKind::Any, R"({"v":)" + nested(1'000'000) + "}", false},
        {ArgKind::Record, R"({"v":{"a":)" + nested(1'000'000) + "}}", false},
        {ArgKind::Records, R"({"v":[{"a":)" + nested(1'000'000) + "}]}", false},
        // A key no argument asks for is ignored, however deep.
        {ArgKind::String, R"({"w":)" + nested(1'000'000) + R"(,"v":"x"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 24));
        auto args = read_args(probe(c.kind), c.args);
        if (c.accepted)
            EXPECT_TRUE(args.ok()) << args.error();
        else
            EXPECT_EQ(args.error(), refused);
    }
}

} // namespace
} // namespace brindlet::cmd
