// Arguments far deeper or larger than any page sends: refused with the boundary's text, never
// copied level by level and never echoed whole.
#include "cmd/args.h"
#include "util/json_errors.h"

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

TEST(ArgLimits, AnEchoedValueIsCut) {
    const std::string big(10'000'000, 'x');
    auto args = read_args(probe(ArgKind::Boolean), R"({"v":")" + big + R"("})");
    ASSERT_FALSE(args.ok());
    EXPECT_LT(args.error().size(), 1000u);
    EXPECT_TRUE(args.error().starts_with(
        "invalid args `v` for command `probe`: invalid type: string \"xxxxxxxx"))
        << args.error().substr(0, 100);
    EXPECT_TRUE(args.error().ends_with("\u2026\", expected a boolean")) << args.error();
    EXPECT_LT(json_errors::unknown_variant(big, {"a", "b"}).size(), 1000u);
}

} // namespace
} // namespace brindlet::cmd
