/*
 * Checks how a JSON payload is decoded against a command's argument list, and the exact error text
 * when it does not fit. Two tables drive most of it: a one-argument command is built for each row,
 * the payload goes through read_args, and the outcome is compared either as rendered text or as an
 * error. The remaining tests cover payloads that are not JSON objects, the order in which
 * arguments are checked, and readers that turn JSON objects into C++ types. Those readers sit in a
 * registry that outlives a single test, so a test that adds one has to clear it again.
 */
#include "cmd/args.h"

#include <gtest/gtest.h>
#include <string>

namespace brindlet::cmd {
namespace {

// The key is "v" for every kind. "Probe" is the record name: it selects the registered reader and
// appears in errors as "expected struct Probe". The final 1 is the number of arguments in use.
CommandSpec probe(ArgKind kind) {
    return CommandSpec{"probe", Mode::Sync, Receives::None, "", {ArgSpec{"v", kind, "Probe"}}, 1};
}

// The decoded value in a form a table can hold.
std::string render(const Args& args, ArgKind kind) {
    // Each kind has its own accessor, so the kind passed here has to be the one the arguments were
    // read with. There is no default branch; a kind without a case falls through to "?", which
    // matches no expected value in the table.
    switch (kind) {
    case ArgKind::String:
        return args.str("v");
    case ArgKind::OptString:
        return args.opt_str("v").value_or("none");
    case ArgKind::Integer:
        return std::to_string(args.i64("v"));
    // Absent and zero must stay apart: a missing key renders as "none", the number 0 as "0".
    case ArgKind::OptInteger: {
        auto v = args.opt_i64("v");
        return v ? std::to_string(*v) : "none";
    }
    case ArgKind::Boolean:
        return args.boolean("v") ? "true" : "false";
    case ArgKind::OptBoolean: {
        // Two levels of choice: whether a value is there, then which one. Testing the optional
        // alone would render false as "true".
        auto v = args.opt_bool("v");
        return v ? (*v ? "true" : "false") : "none";
    }
    case ArgKind::OptCount: {
        auto v = args.count("v");
        return v ? std::to_string(*v) : "none";
    }
    // The brackets show where one element ends and the next begins: ["a","b"] gives "[a][b]",
    // while a single "ab" would give "[ab]". An empty list gives an empty string.
    case ArgKind::Strings: {
        std::string out;
        for (const auto& s : args.strings("v"))
            out += "[" + s + "]";
        return out;
    }
    case ArgKind::Any:
        // dump writes compact JSON with object keys sorted, so {"b":1,"a":2} comes back as
        // {"a":2,"b":1}. Expected values must be written in that form.
        return args.any("v").dump();
    case ArgKind::Record:
        // With no reader registered for "Probe", the record is held as plain JSON and can be asked
        // for as such.
        return args.record<nlohmann::json>("v").dump();
    case ArgKind::Records: {
        std::string out;
        for (const auto& r : args.records<nlohmann::json>("v"))
            out += r.dump();
        return out;
    }
    }
    return "?";
}

// One payload that must decode, with the text render gives for it.
struct Accepted {
    ArgKind kind;
    const char* args;
    const char* value;
};

TEST(ReadArgs, AcceptsEachKindsValues) {
    // An optional kind takes a missing key and null alike as "none", whereas Any needs the key but
    // accepts null as its value. Keys match by exact case and extra ones are ignored, so "V" and
    // "extra" do no harm. The numeric rows reach the ends of the ranges: both limits of a signed
    // 64-bit integer, and 4294967295, which is 2^32 - 1, for a count.
    const Accepted cases[] = {
        {ArgKind::String, R"({"v":"x"})", "x"},
        {ArgKind::String, R"({"v":"","extra":1,"V":2})", ""},
        {ArgKind::OptString, R"({})", "none"},
        {ArgKind::OptString, R"({"v":null})", "none"},
        {ArgKind::OptString, R"({"v":"y"})", "y"},
        {ArgKind::Integer, R"({"v":5})", "5"},
        {ArgKind::Integer, R"({"v":-5})", "-5"},
        {ArgKind::Integer, R"({"v":9223372036854775807})", "9223372036854775807"},
        {ArgKind::Integer, R"({"v":-9223372036854775808})", "-9223372036854775808"},
        {ArgKind::OptInteger, R"({})", "none"},
        {ArgKind::OptInteger, R"({"v":null})", "none"},
        {ArgKind::OptInteger, R"({"v":0})", "0"},
        {ArgKind::Boolean, R"({"v":true})", "true"},
        {ArgKind::Boolean, R"({"v":false})", "false"},
        {ArgKind::OptBoolean, R"({"v":null})", "none"},
        {ArgKind::OptBoolean, R"({"v":false})", "false"},
        {ArgKind::OptCount, R"({})", "none"},
        {ArgKind::OptCount, R"({"v":null})", "none"},
        {ArgKind::OptCount, R"({"v":0})", "0"},
        {ArgKind::OptCount, R"({"v":4294967295})", "4294967295"},
        {ArgKind::Strings, R"({"v":["a","b"]})", "[a][b]"},
        {ArgKind::Strings, R"({"v":[]})", ""},
        {ArgKind::Any, R"({"v":null})", "null"},
        {ArgKind::Any, R"({"v":{"b":1,"a":[2.5,"x"]}})", R"({"a":[2.5,"x"],"b":1})"},
        {ArgKind::Record, R"({"v":{"to":"x"}})", R"({"to":"x"})"},
        {ArgKind::Records, R"({"v":[{"q":"1"},{}]})", R"({"q":"1"}{})"},
        {ArgKind::Records, R"({"v":[]})", ""},
    };
    for (const auto& c : cases) {
        auto args = read_args(probe(c.kind), c.args);
        // Has to be an ASSERT, because the next line dereferences the result, which holds no
        // arguments after a failure.
        ASSERT_TRUE(args.ok()) << c.args << ": " << args.error();
        EXPECT_EQ(render(*args, c.kind), c.value) << c.args;
    }
}

// One payload that must fail. The detail is the part of the message after the common prefix, which
// the loop adds.
struct Refused {
    ArgKind kind;
    const char* args;
    const char* detail;
};

TEST(ReadArgs, RefusesWithTheReadersDetail) {
    // A wrong JSON type is reported as "invalid type", a number of the right type but out of range
    // as "invalid value". So 4294967296, one past the largest count, is a bad value, while 1.0 is
    // a bad type: whole numbers written as 5.0 or 1e3 still count as floating point. Inside a list
    // the error describes the failing element, not the list.
    const Refused cases[] = {
        {ArgKind::String, R"({})", "command probe missing required key v"},
        {ArgKind::String, R"({"V":"x","v_":"x"})", "command probe missing required key v"},
        {ArgKind::String, R"({"v":null})", "invalid type: null, expected a string"},
        {ArgKind::String, R"({"v":5})", "invalid type: integer `5`, expected a string"},
        {ArgKind::String, R"({"v":true})", "invalid type: boolean `true`, expected a string"},
        {ArgKind::String, R"({"v":["x"]})", "invalid type: sequence, expected a string"},
        {ArgKind::String, R"({"v":{}})", "invalid type: map, expected a string"},
        {ArgKind::OptString, R"({"v":5.5})",
         "invalid type: floating point `5.5`, expected a string"},
        {ArgKind::Integer, R"({})", "command probe missing required key v"},
        {ArgKind::Integer, R"({"v":null})", "invalid type: null, expected i64"},
        {ArgKind::Integer, R"({"v":5.0})", "invalid type: floating point `5.0`, expected i64"},
        {ArgKind::Integer, R"({"v":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {ArgKind::Integer, R"({"v":"5"})", R"(invalid type: string "5", expected i64)"},
        {ArgKind::Integer, R"({"v":true})", "invalid type: boolean `true`, expected i64"},
        {ArgKind::Integer, R"({"v":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {ArgKind::Integer, R"({"v":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {ArgKind::OptInteger, R"({"v":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {ArgKind::OptInteger, R"({"v":"1"})", R"(invalid type: string "1", expected i64)"},
        {ArgKind::Boolean, R"({})", "command probe missing required key v"},
        {ArgKind::Boolean, R"({"v":null})", "invalid type: null, expected a boolean"},
        {ArgKind::Boolean, R"({"v":1})", "invalid type: integer `1`, expected a boolean"},
        {ArgKind::Boolean, R"({"v":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {ArgKind::OptBoolean, R"({"v":0})", "invalid type: integer `0`, expected a boolean"},
        {ArgKind::OptCount, R"({"v":-1})", "invalid value: integer `-1`, expected u32"},
        {ArgKind::OptCount, R"({"v":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {ArgKind::OptCount, R"({"v":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {ArgKind::OptCount, R"({"v":"1"})", R"(invalid type: string "1", expected u32)"},
        {ArgKind::Strings, R"({})", "command probe missing required key v"},
        {ArgKind::Strings, R"({"v":null})", "invalid type: null, expected a sequence"},
        {ArgKind::Strings, R"({"v":"a"})", R"(invalid type: string "a", expected a sequence)"},
        {ArgKind::Strings, R"({"v":["a",1]})", "invalid type: integer `1`, expected a string"},
        {ArgKind::Any, R"({})", "command probe missing required key v"},
        {ArgKind::Record, R"({})", "command probe missing required key v"},
        {ArgKind::Record, R"({"v":null})", "invalid type: null, expected struct Probe"},
        {ArgKind::Record, R"({"v":[]})", "invalid type: sequence, expected struct Probe"},
        {ArgKind::Records, R"({"v":null})", "invalid type: null, expected a sequence"},
        {ArgKind::Records, R"({"v":{}})", "invalid type: map, expected a sequence"},
        {ArgKind::Records, R"({"v":[{},1]})", "invalid type: integer `1`, expected struct Probe"},
    };
    for (const auto& c : cases) {
        auto args = read_args(probe(c.kind), c.args);
        ASSERT_FALSE(args.ok()) << c.args;
        EXPECT_EQ(args.error(), std::string("invalid args `v` for command `probe`: ") + c.detail)
            << c.args;
    }
}

TEST(ReadArgs, RawBytesFailEveryArgumentKind) {
    // Optional kinds fail here too, although they accept a missing key: a payload that does not
    // parse is treated as bytes, not as an object lacking "v".
    for (auto kind : {ArgKind::String, ArgKind::OptString, ArgKind::OptCount, ArgKind::Any}) {
        auto args = read_args(probe(kind), "\x01\x02 not json");
        ASSERT_FALSE(args.ok());
        EXPECT_EQ(args.error(), "invalid args `v` for command `probe`: command probe expected a "
                                "value for key v but the IPC call used a bytes payload");
    }
}

TEST(ReadArgs, JsonThatIsNoObjectHasNoKeys) {
    // "[1]" parses, so the complaint is about the missing key and not about a bytes payload. By
    // the same rule an optional argument read from "null" is simply absent.
    auto required = read_args(probe(ArgKind::String), "[1]");
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.error(),
              "invalid args `v` for command `probe`: command probe missing required key v");
    auto optional = read_args(probe(ArgKind::OptString), "null");
    ASSERT_TRUE(optional.ok());
    EXPECT_FALSE(optional->opt_str("v").has_value());
}

TEST(ReadArgs, ACommandWithoutArgumentsReadsNothing) {
    // With no arguments there is no key to look up, so even a payload that is not JSON succeeds.
    CommandSpec none{"counts", Mode::Async, Receives::S, "", {}, 0};
    EXPECT_TRUE(read_args(none, "raw bytes").ok());
}

TEST(ReadArgs, StopsAtTheFirstFailingArgumentInTableOrder) {
    CommandSpec two{"pair",
                    Mode::Sync,
                    Receives::None,
                    "",
                    {ArgSpec{"b", ArgKind::Integer, {}}, ArgSpec{"a", ArgKind::String, {}}},
                    2};
    // Both values have the wrong type and the payload puts "a" first, but the specification lists
    // "b" first, so the error names "b".
    auto args = read_args(two, R"({"a":1,"b":"x"})");
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error(),
              R"(invalid args `b` for command `pair`: invalid type: string "x", expected i64)");
}

struct Turn {
    std::string q;
};

TEST(ReadArgs, RecordsGoThroughTheirRegisteredReader) {
    // The reader either returns its C++ value inside std::any or fails with a message that becomes
    // the detail of the argument error.
    register_record_reader("Probe", [](const nlohmann::json& v) -> Result<std::any> {
        auto q = v.find("q");
        if (q == v.end())
            return fail("missing field `q`");
        return std::any{Turn{q->get<std::string>()}};
    });
    auto one = read_args(probe(ArgKind::Record), R"({"v":{"q":"hi"}})");
    auto many = read_args(probe(ArgKind::Records), R"({"v":[{"q":"a"},{"q":"b"}]})");
    // One bad element fails the whole list, even though the first one reads well. The error
    // carries the reader's text without the element's position.
    auto bad = read_args(probe(ArgKind::Records), R"({"v":[{"q":"a"},{"x":1}]})");
    // Clearing comes before the assertions, since a failed ASSERT leaves the test at once. A
    // reader left behind would break the tests that read "Probe" as plain JSON.
    register_record_reader("Probe", {});

    ASSERT_TRUE(one.ok());
    // The type asked for must be the one the reader stored, here Turn.
    EXPECT_EQ(one->record<Turn>("v").q, "hi");
    ASSERT_TRUE(many.ok());
    auto turns = many->records<Turn>("v");
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].q, "b");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "invalid args `v` for command `probe`: missing field `q`");
}

} // namespace
} // namespace brindlet::cmd
