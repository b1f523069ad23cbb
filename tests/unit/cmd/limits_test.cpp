// Arguments far deeper or larger than any page sends: refused with the boundary's text, never
// copied level by level and never echoed whole.
#include "cmd/args.h"
#include "cmd/args_limits.h"
#include "util/json_errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace brindlet::cmd {
namespace {

// The refusal texts below quote both the command name `probe` and the argument name `v`, so a
// change to either has to be made there too.
CommandSpec probe(ArgKind kind) {
    return CommandSpec{"probe", Mode::Sync, Receives::None, "", {ArgSpec{"v", kind, "Probe"}}, 1};
}

// The brackets balance, so nested(3) gives `[[[]]]`: valid JSON that can be refused for its depth
// and not for its syntax.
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
    // 512 arrays as the value of `v` still pass and 513 are the first refused. A value too deep
    // inside a record or a list of records is refused under the name of the argument `v`, not of
    // the inner key `a`.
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
    // At ten million characters, a message that quoted the whole value would be far past the 1000
    // bytes allowed below.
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

// Bounds depend on the argument's name as well as its kind: `name` and `messageId` are both
// strings here, yet one stops at 256 characters and the other at 4096 bytes.
CommandSpec keyed(std::string_view key, ArgKind kind = ArgKind::String) {
    return CommandSpec{"probe", Mode::Sync, Receives::None, "", {ArgSpec{key, kind, "Probe"}}, 1};
}

// Dumping through the JSON library escapes quotes and control characters, so the reader gets back
// exactly the given bytes. The value must be valid UTF-8, as dump throws otherwise.
std::string quoted(const std::string& value) {
    return nlohmann::json(value).dump();
}

// Each kind of value at its bound and one past it; a refusal is the boundary's text with the
// reader's detail.
TEST(ArgLimits, EachKindOfValueAtAndPastItsBound) {
    // With 256 of these the name takes 512 bytes and still passes, which shows that the bound
    // counts characters and not bytes.
    const std::string a_umlaut = "\u00e4"; // two bytes, one character
    std::string name_at;
    for (std::size_t i = 0; i < kLargestName; ++i)
        name_at += a_umlaut;
    struct Case {
        std::string key;
        std::string value;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        {"name", name_at, ""},
        {"name", name_at + "a", "invalid length 257, expected at most 256 characters"},
        {"label", std::string(kLargestName, 'x'), ""},
        {"label", std::string(4 * kLargestName + 1, 'x'),
         "invalid length 1025, expected at most 256 characters"},
        {"threadId", std::string(kLargestId, '1'), ""},
        {"messageId", std::string(kLargestId + 1, '1'),
         "invalid length 4097, expected at most 4096 bytes"},
        {"path", "/" + std::string(kLargestPath - 1, 'p'), ""},
        {"path", "/" + std::string(kLargestPath, 'p'),
         "invalid length 4096, expected at most 4095 bytes"},
        {"url", "https://x.lt/" + std::string(kLargestUrl - 13, 'u'), ""},
        {"url", "https://x.lt/" + std::string(kLargestUrl - 12, 'u'),
         "invalid length 65537, expected at most 65536 bytes"},
        {"html", std::string(kLargestText, 'h'), ""},
        {"html", std::string(kLargestText + 1, 'h'),
         "invalid length 26214401, expected at most 26214400 bytes"},
        {"dataB64", std::string(kLargestData, 'A'), ""},
        {"dataB64", std::string(kLargestData + 1, 'A'),
         "invalid length 34952537, expected at most 34952536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.value.size()));
        auto args = read_args(keyed(c.key), "{\"" + c.key + "\":" + quoted(c.value) + "}");
        if (c.refusal.empty()) {
            ASSERT_TRUE(args.ok()) << args.error().substr(0, 200);
            EXPECT_EQ(args->str(c.key).size(), c.value.size());
        } else {
            EXPECT_EQ(args.error(),
                      "invalid args `" + c.key + "` for command `probe`: " + c.refusal);
        }
    }
}

// The same bounds hold inside records and lists, and for the whole argument text.
TEST(ArgLimits, RecordsListsAndTheWholeRequestAreBounded) {
    const std::string body_past(kLargestText + 1, 'b');
    auto draft = read_args(keyed("input", ArgKind::Record),
                           R"({"input":{"to":"a@b.lt","body":)" + quoted(body_past) + "}}");
    // The refusal names the argument `input`, not the field `body` that is too long.
    EXPECT_EQ(draft.error(), "invalid args `input` for command `probe`: invalid length 26214401, "
                             "expected at most 26214400 bytes");
    // The first project is within its bound and the second has 257 characters, so the check has to
    // reach past the first element.
    auto project = read_args(keyed("projects", ArgKind::Records),
                             R"({"projects":[{"name":"Gap"},{"name":")" +
                                 std::string(kLargestName + 1, 'g') + R"("}]})");
    EXPECT_EQ(project.error(), "invalid args `projects` for command `probe`: invalid length 257, "
                               "expected at most 256 characters");
    auto paths = read_args(keyed("paths", ArgKind::Strings),
                           R"({"paths":["/a",")" + std::string(kLargestPath + 1, 'p') + R"("]})");
    EXPECT_EQ(paths.error(), "invalid args `paths` for command `probe`: invalid length 4096, "
                             "expected at most 4095 bytes");
    for (const char* delay : {"0", "86400000"})
        EXPECT_TRUE(read_args(keyed("delayMs", ArgKind::Integer),
                              std::string(R"({"delayMs":)") + delay + "}")
                        .ok())
            << delay;
    // One past each end, then the largest signed and the largest unsigned 64-bit integers: the
    // refusal must quote the number as sent, with no wrap to a negative one.
    for (const char* delay : {"86400001", "-1", "9223372036854775807", "18446744073709551615"})
        EXPECT_EQ(
            read_args(keyed("delayMs", ArgKind::Integer),
                      std::string(R"({"delayMs":)") + delay + "}")
                .error(),
            std::string("invalid args `delayMs` for command `probe`: invalid value: integer `") +
                delay + "`, expected 0 to 86400000 milliseconds");
    // The wrapping `{"html":"` and `"}` take 9 + 2 = 11 characters, so 11 + (kLargestRequest - 10)
    // is one past the bound.
    const std::string request_past =
        "{\"html\":\"" + std::string(kLargestRequest - 10, 'h') + "\"}";
    ASSERT_EQ(request_past.size(), kLargestRequest + 1);
    // The html value is past its own bound too, but the length reported is that of the whole text,
    // so the whole is measured first.
    EXPECT_EQ(read_args(keyed("html"), request_past).error(),
              "invalid args `html` for command `probe`: invalid length 50331649, expected at most "
              "50331648 bytes");
}

// Names keep every printable character and refuse control and reordering characters; paths
// and URLs refuse what would cut or split them.
TEST(ArgLimits, NamesPathsAndUrlsRefuseWhatCutsOrHidesThem) {
    struct Case {
        const char* key;
        std::string value;
        bool accepted;
    };
    // Strings with a NUL are given an explicit length, as building from the literal alone would
    // stop there. U+202E and U+2066 change the display order and are refused, while the joiner
    // U+200D is kept; a tab is refused in a name but accepted in `messageId`, so the rules go by
    // key.
    const Case cases[] = {
        {"name", "Darbas / Ūkis #1 — \"citata\" 🐕 \u05e9\u05dc\u05d5\u05dd", true},
        {"name", std::string("a\0b", 3), false},
        {"name", "a\tb", false},
        {"name", "a\x7f", false},
        {"name", "a\u0085b", false},
        {"name", "fdp.\u202eexe", false},
        {"label", "a\u2066b\u2069", false},
        {"label", "Snūstas\u200d", true},
        {"path", "/tmp/picked.png", true},
        {"path", std::string("/tmp/picked\0.png", 16), false},
        {"path", "/tmp/a\nb", false},
        {"url", "https://x.lt/\r\nHost: y", false},
        {"url", std::string("https://x.lt/\0", 14), false},
        {"url", "https://x.lt/a?b=\u0105", true},
        {"messageId", "i:acc:Folder\tname:7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(quoted(c.value));
        auto args =
            read_args(keyed(c.key), std::string("{\"") + c.key + "\":" + quoted(c.value) + "}");
        EXPECT_EQ(args.ok(), c.accepted) << (args ? "" : args.error());
        if (!args) {
            EXPECT_TRUE(args.error().find("expected a") != std::string::npos) << args.error();
        }
    }
}

} // namespace
} // namespace brindlet::cmd
