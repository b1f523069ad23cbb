/*
 * Pins down how records are read from JSON, how JSON is written, and the exact wording and place
 * of each error. Two small records are described by field tables, and their cases run both
 * straight from text and through an already parsed value. The paths differ where parsing has lost
 * something: positions, repeated keys and the digits of numbers beyond 64 bits. The later tests
 * drive the writer and the tokenizer directly, without a record.
 */
#include "outcome.h"
#include "records/send_input.h"
#include "util/json_errors.h"
#include "util/json_text.h"
#include "util/json_write.h"

#include <gtest/gtest.h>

namespace brindlet::records {
namespace {

using json::JsonWriter;

struct Pair {
    std::string a;
    std::uint32_t n = 0;
    bool operator==(const Pair&) const = default;
};

struct Wide {
    std::uint16_t u16 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    std::optional<bool> flag;
    std::map<std::string, std::int64_t> counts;
    std::vector<Pair> pairs;
    bool operator==(const Wide&) const = default;
};

} // namespace

// A template can only be specialised in a namespace that encloses it, so the unnamed namespace is
// closed before these definitions and opened again after them. The order of the fields matters: a
// record may also come as an array, where ["y",3] fills a and then n.
template <> struct RecordDef<Pair> {
    static constexpr std::string_view name = "Pair";
    static constexpr auto fields = std::tuple{required("a", &Pair::a), defaulted("n", &Pair::n)};
};

template <> struct RecordDef<Wide> {
    static constexpr std::string_view name = "Wide";
    // Each field has a default, so a case can name just the member it tests. The fields are
    // written back in this order.
    static constexpr auto fields =
        std::tuple{defaulted("u16", &Wide::u16),       defaulted("u64", &Wide::u64),
                   defaulted("i64", &Wide::i64),       defaulted("flag", &Wide::flag),
                   defaulted("counts", &Wide::counts), defaulted("pairs", &Wide::pairs)};
};

namespace {

using test::Case;
using test::expect_cases;
using test::from_text;

TEST(Codec, IntegersKeepTheirWidthOnBothPaths) {
    // A case holds the input and the expected outcome, with a third string where the parsed value
    // gives a different message. Each limit is tried at its last good value and one step beyond,
    // such as 65535 and 65536. The form of a number counts, not its value: 1e3 is refused as
    // floating point although it is whole, and -0 is taken as 0 while -0.0 is not.
    expect_cases<Wide>({
        {R"({"u16":65535,"u64":18446744073709551615,"i64":-9223372036854775808})",
         R"(ok {"u16":65535,"u64":18446744073709551615,"i64":-9223372036854775808,"flag":null,"counts":{},"pairs":[]})"},
        {R"({"u16":-0})", R"(ok {"u16":0,"u64":0,"i64":0,"flag":null,"counts":{},"pairs":[]})"},
        {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 8"},
        {R"({"u16":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 8"},
        {R"({"i64":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 8"},
        {R"({"u64":-9223372036854775809})",
         "invalid value: integer `-9223372036854775809`, expected u64 at line 1 column 8",
         "invalid type: floating point `-9.223372036854776e18`, expected u64"},
        // Beyond 64 bits the lexeme is named on the text path; a parsed value is a double.
        {R"({"u64":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 8",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"i64":1e3})",
         "invalid type: floating point `1000.0`, expected i64 at line 1 column 8"},
        {R"({"i64":-0.0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 8"},
        {R"({"u16":"1"})", R"(invalid type: string "1", expected u16 at line 1 column 8)"},
        {R"({"i64":true})", "invalid type: boolean `true`, expected i64 at line 1 column 8"},
        {R"({"i64":null})", "invalid type: null, expected i64 at line 1 column 8"},
        {R"({"i64":[]})", "invalid type: sequence, expected i64 at line 1 column 8"},
        {R"({"i64":{}})", "invalid type: map, expected i64 at line 1 column 8"},
    });
}

TEST(Codec, OptionalsMapsAndListsOfRecords) {
    // Errors about a whole element point at its closing bracket, since only there is it known what
    // is missing: in the case without "a" that is the brace at column 27. Counts come back sorted
    // by key because they are held in a std::map.
    expect_cases<Wide>({
        {R"({"flag":true,"counts":{"b":2,"a":1},"pairs":[{"a":"x"},["y",3]]})",
         R"(ok {"u16":0,"u64":0,"i64":0,"flag":true,"counts":{"a":1,"b":2},"pairs":[{"a":"x","n":0},{"a":"y","n":3}]})"},
        // A map keeps the last of a repeated key, on both paths.
        {R"({"counts":{"a":1,"a":2}})",
         R"(ok {"u16":0,"u64":0,"i64":0,"flag":null,"counts":{"a":2},"pairs":[]})"},
        {R"({"counts":null})", "invalid type: null, expected a map at line 1 column 11"},
        {R"({"pairs":null})", "invalid type: null, expected a sequence at line 1 column 10"},
        // A failing element names its own fault, not its index.
        {R"({"pairs":[{"a":"x"},{"n":1}]})", "missing field `a` at line 1 column 27"},
        {R"({"pairs":["x"]})",
         R"(invalid type: string "x", expected struct Pair at line 1 column 11)"},
        {R"({"pairs":[[]]})",
         "invalid length 0, expected struct Pair with 2 elements at line 1 column 12"},
        {R"({"pairs":[["a",1,2]]})",
         "invalid length 3, expected struct Pair with 2 elements at line 1 column 19"},
    });
}

TEST(Codec, RepeatsAreFoundAfterUnescaping) {
    EXPECT_EQ(from_text<Pair>(R"({"a":"x","\u0061":"y"})"),
              "duplicate field `a` at line 1 column 10");
    // The same text parsed first has kept the last member.
    EXPECT_EQ(test::from_value<Pair>(R"({"a":"x","\u0061":"y"})"), R"(ok {"a":"y","n":0})");
}

TEST(Codec, PositionsCountLinesAndCodePoints) {
    // Columns count characters, not bytes. The three letters in "ąčę" take two bytes each, so 2.5
    // stands at column 16 where a byte count would give 19. A carriage return with its line feed
    // ends one line, not two.
    expect_cases<Pair>({
        {"{\"a\":\"x\",\n  \"n\":\"1\"}",
         R"(invalid type: string "1", expected u32 at line 2 column 7)"},
        {"{\"z\":\"ąčę\",\"n\":2.5}",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 16"},
        {"\r\n[\n]", "invalid length 0, expected struct Pair with 2 elements at line 3 column 1"},
    });
    // Faults inside the unknown member "q" are still reported, so skipping a value does not mean
    // leaving it unchecked. Text that breaks off is reported one past its last character: the
    // eight characters of {"a":"x" give column 9. In 01 the number ends after the 0, so the 1 is
    // what stands where a comma should be.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"a":"x"} x)", "invalid JSON: trailing characters at line 1 column 11"},
             {R"({"a":"x"}{})", "invalid JSON: trailing characters at line 1 column 10"},
             {"{\"a\":\"x\"}\n\n,", "invalid JSON: trailing characters at line 3 column 1"},
             {R"({"a":"x",})", "invalid JSON: expected a key at line 1 column 10"},
             {R"({"a" "x"})", "invalid JSON: expected `:` at line 1 column 6"},
             {R"({"a":"x")", "invalid JSON: unexpected end of input at line 1 column 9"},
             {R"({"a":"x)", "invalid JSON: unexpected end of input at line 1 column 8"},
             {R"({"q":[1 2],"a":"x"})", "invalid JSON: expected `,` or `]` at line 1 column 9"},
             {R"({"q":01,"a":"x"})", "invalid JSON: expected `,` or `}` at line 1 column 7"},
             {R"({"q":1.,"a":"x"})", "invalid JSON: invalid number at line 1 column 8"},
             {R"({"q":1e400,"a":"x"})", "invalid JSON: number out of range at line 1 column 6"},
             {R"({"q":tru,"a":"x"})", "invalid JSON: expected a value at line 1 column 6"},
             {"", "invalid JSON: unexpected end of input at line 1 column 1"},
             {"\xEF\xBB\xBF{\"a\":\"x\"}", "invalid JSON: expected a value at line 1 column 1"},
         })
        EXPECT_EQ(from_text<Pair>(text), message) << text;
}

TEST(Codec, HostileTextIsRefusedAsJson) {
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"a":"\ud800"})", "invalid JSON: lone surrogate at line 1 column 7"},
             {R"({"a":"\udc00\u0041"})", "invalid JSON: lone surrogate at line 1 column 7"},
             {R"({"a":"\ud800\u0041"})", "invalid JSON: lone surrogate at line 1 column 7"},
             {"{\"a\":\"x\ty\"}", "invalid JSON: control character in string at line 1 column 8"},
             {"{\"a\":\"x\xFFy\"}", "invalid JSON: invalid UTF-8 at line 1 column 8"},
             {"{\"a\":\"\xED\xA0\x80\"}", "invalid JSON: invalid UTF-8 at line 1 column 7"},
             {R"({"a":"\x"})", "invalid JSON: invalid escape at line 1 column 7"},
             {R"({"a":"\u12G4"})", "invalid JSON: invalid escape at line 1 column 11"},
         })
        EXPECT_EQ(from_text<Pair>(text), message) << text;
    // A zero character stays inside the string and does not end it. The surrogate pair becomes one
    // four-byte character, and the escaped slash is written back plain.
    EXPECT_EQ(from_text<Pair>(R"({"a":"\u0000\ud83d\ude00\/"})"),
              "ok {\"a\":\"\\u0000\xF0\x9F\x98\x80/\",\"n\":0}");
    // A number too small for a double is accepted, unlike 1e400, which is too large and out of
    // range.
    EXPECT_EQ(from_text<Pair>(R"({"q":1e-400,"a":"x"})"), R"(ok {"a":"x","n":0})");
}

TEST(Codec, UnknownMembersAreSkippedWithoutRecursionOrCopies) {
    // With 100,000 nested arrays, a reader that called itself for each level would risk running
    // out of stack. The field after them shows that reading resumes in the right place.
    std::string deep = R"({"a":"x","deep":)" + std::string(100000, '[') + std::string(100000, ']') +
                       R"(,"big":")" + std::string(1 << 20, 'y') + R"(\n","n":7})";
    EXPECT_EQ(from_text<Pair>(deep), R"(ok {"a":"x","n":7})");
    // The text before the brackets is 16 characters long, so they fill columns 17 to 100016 and
    // the stray brace is at 100017.
    std::string broken = R"({"a":"x","deep":)" + std::string(100000, '[') + "}";
    EXPECT_EQ(from_text<Pair>(broken), "invalid JSON: expected a value at line 1 column 100017");
    // Extra array values are skipped too before the length is judged.
    EXPECT_EQ(from_text<Pair>(R"(["a",1,[[{"k":[]}]]])"),
              "invalid length 3, expected struct Pair with 2 elements at line 1 column 20");
}

TEST(Writer, EscapesOnlyWhatJsonNeedsAndReplacesBadBytes) {
    // The byte 0x7f, the slash and the line separator U+2028 go out unchanged, as JSON does not
    // require escaping them.
    EXPECT_EQ(write(std::string("q\"b\\\x01\x1f\b\f\n\r\t\x7f/\xC4\x85\xE2\x80\xA8")),
              "\"q\\\"b\\\\\\u0001\\u001f\\b\\f\\n\\r\\t\x7f/\xC4\x85\xE2\x80\xA8\"");
    // Each maximal invalid run becomes one U+FFFD; valid text around it is kept.
    EXPECT_EQ(write(std::string("a\xFF"
                                "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // Both sequences are cut short but start correctly, so each counts as one run. The literals
    // are split because a hex escape would swallow a following "a" as another digit.
    EXPECT_EQ(write(std::string("\xF0\x9F"
                                "a\xE2\x82")),
              "\"\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\"");
    // ED may not be followed by A0, so no two of these bytes belong together and each is replaced
    // on its own.
    EXPECT_EQ(write(std::string("\xED\xA0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(Writer, IndentedFormUsesTwoSpacesAndKeepsEmptyContainersShut) {
    // The calls give only the structure; commas, line breaks and indentation come from the writer.
    // An empty container stays on one line even inside another.
    JsonWriter w(JsonWriter::Style::indented);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.integer(1);
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("b");
    w.begin_array();
    w.end_array();
    w.key("c");
    w.number(0.5);
    w.end_object();
    EXPECT_EQ(w.str(), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\": 0.5\n}");
}

TEST(Writer, DoublesAreShortestWithAPoint) {
    // A whole number in plain notation keeps ".0", so it still reads as floating point. Very large
    // and very small values switch to an exponent, where 1e20 needs no point.
    for (const auto& [v, text] :
         std::vector<std::pair<double, std::string>>{{2.0, "2.0"},
                                                     {1e3, "1000.0"},
                                                     {0.1, "0.1"},
                                                     {-1.5, "-1.5"},
                                                     {1e20, "1e20"},
                                                     {1.5e-7, "1.5e-7"},
                                                     {0.0, "0.0"},
                                                     {123456.789, "123456.789"}})
        EXPECT_EQ(json_errors::format_float(v), text);
    JsonWriter w;
    w.begin_array();
    // JSON has no form for NaN or infinity, so both are written as null and the array stays valid.
    w.number(std::numeric_limits<double>::quiet_NaN());
    w.number(std::numeric_limits<double>::infinity());
    w.number(2.5);
    w.end_array();
    EXPECT_EQ(w.str(), "[null,null,2.5]");
}

TEST(Tokenizer, ReportsTokensWithOffsets) {
    json::Tokenizer t(R"( {"k" : [true, null, -1.5e2, "s\"x"]} )");
    using T = json::Token;
    std::vector<std::pair<T, std::size_t>> seen;
    // The loop also stops on an error, which would then show as a list that is too short.
    for (T tok = t.next(); tok != T::end && tok != T::error; tok = t.next())
        seen.emplace_back(tok, t.offset());
    // Offsets count from 0, unlike the columns in error messages, so the leading blank puts the
    // first brace at 1. Colons and commas give no token of their own, and a string's offset is
    // that of its opening quote.
    EXPECT_EQ(seen, (std::vector<std::pair<T, std::size_t>>{{T::object_begin, 1},
                                                            {T::key, 2},
                                                            {T::array_begin, 8},
                                                            {T::boolean, 9},
                                                            {T::null, 15},
                                                            {T::number, 21},
                                                            {T::string, 29},
                                                            {T::array_end, 35},
                                                            {T::object_end, 36}}));
}

} // namespace
} // namespace brindlet::records
