/*
 * Pins how JSON becomes records and how records are written back, down to the error wording. Each
 * expect_cases row goes through both readers: the text reader must give the listed outcome with
 * its position, the value reader the same one without it. Inputs on which the two would differ
 * call from_text directly. Readers ending in _or_empty turn a failure into an empty result, and
 * round_trip checks that writing and reading undo each other.
 */
#include "outcome.h"
#include "records/ai.h"
#include "records/attachment.h"
#include "records/imap_state.h"
#include "records/inputs.h"
#include "records/labels.h"
#include "records/tokens.h"
#include "records/views.h"

#include <gtest/gtest.h>

namespace brindlet::records {
namespace {

using test::expect_cases;
using test::from_text;

TEST(Attachment, ReadsAndWritesTheStoredColumn) {
    expect_cases<std::vector<Attachment>>({
        {R"([{"attachment_id":"x","filename":"a.pdf","mime_type":"application/pdf","size":10}])",
         R"(ok [{"attachment_id":"x","filename":"a.pdf","mime_type":"application/pdf","size":10,"content_id":null}])"},
        {R"([["x","a.ICS","application/octet-stream",1],["y","b","text/calendar",2,""]])",
         R"(ok [{"attachment_id":"x","filename":"a.ICS","mime_type":"application/octet-stream","size":1,"content_id":null},{"attachment_id":"y","filename":"b","mime_type":"text/calendar","size":2,"content_id":""}])"},
        {R"([["x","a","t"]])",
         "invalid length 3, expected struct Attachment with 5 elements at line 1 column 14"},
        {R"([{"attachment_id":"x","filename":"a","mime_type":"t","size":1.5}])",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 61"},
        {R"([{"attachment_id":"x","filename":"a","mime_type":"t","size":"1","extra":{}}])",
         R"(invalid type: string "1", expected i64 at line 1 column 61)"},
    });
    // One unreadable entry empties the whole list, and so does text that is not JSON.
    EXPECT_TRUE(read_list_or_empty<Attachment>(R"([{"attachment_id":"x","size":"1"}])").empty());
    EXPECT_TRUE(read_list_or_empty<Attachment>("").empty());
}

// A missing width becomes 0, but an explicit null is an error. 4294967295 is the largest value
// that fits; -1 is an integer out of range, so it is an invalid value, whereas null is an invalid
// type.
TEST(InlineImage, WidthIsAnUnsigned32BitInteger) {
    expect_cases<InlineImage>({
        {R"({"token":"t","name":"n","data_url":"data:text/plain,x","x":[1]})",
         R"(ok {"token":"t","name":"n","data_url":"data:text/plain,x","width":0})"},
        {R"(["t","n","d",4294967295])",
         R"(ok {"token":"t","name":"n","data_url":"d","width":4294967295})"},
        {R"(["t","n","d",-1])", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"(["t","n","d",null])", "invalid type: null, expected u32 at line 1 column 14"},
        {R"(["t","n"])",
         "invalid length 2, expected struct InlineImage with 4 elements at line 1 column 9"},
    });
}

TEST(Labels, LabelsRulesAndSnippets) {
    // Array and object forms can be mixed in one list. The array may stop before the color, which
    // becomes null, but not before the name.
    expect_cases<std::vector<Label>>({
        {R"([["Label_1","Darbas"],{"id":"Label_2","name":"b","color":null},{"id":"c","name":"c","color":"#fff"}])",
         R"(ok [{"id":"Label_1","name":"Darbas","color":null},{"id":"Label_2","name":"b","color":null},{"id":"c","name":"c","color":"#fff"}])"},
        {R"([["Label_1"]])",
         "invalid length 1, expected struct Label with 3 elements at line 1 column 12"},
    });
    // A missing id becomes an empty string, but null is refused. The array form cannot skip it,
    // since id comes first: four elements are rejected as too short, not shifted to fit.
    expect_cases<std::vector<Rule>>({
        {R"([{"field":"from","value":"a","action":"folder","target":"3"}])",
         R"(ok [{"id":"","field":"from","value":"a","action":"folder","target":"3"}])"},
        {R"([{"id":null,"field":"from","value":"a","action":"folder","target":"3"}])",
         "invalid type: null, expected a string at line 1 column 8"},
        {R"([{"field":"from","action":"folder"}])", "missing field `value` at line 1 column 35"},
        {R"([["from","a","folder","3"]])",
         "invalid length 4, expected struct Rule with 5 elements at line 1 column 26"},
    });
    expect_cases<std::vector<Snippet>>({
        {R"([["Sveikinimas","Labas"]])", R"(ok [{"name":"Sveikinimas","body":"Labas"}])"},
        {R"([{"name":"x"}])", "missing field `body` at line 1 column 13"},
    });
    EXPECT_TRUE(read_list_or_empty<Snippet>(R"([{"name":"x"}])").empty());
}

TEST(Labels, FromGmailLabelObject) {
    struct Row {
        const char* gmail;
        std::optional<Label> label;
    };
    // Without a string id and a string name there is no label at all, while a missing or malformed
    // color just gives no color. Names keep their spaces, and the array form that stored labels
    // accept is refused here.
    for (
        const auto& row : std::vector<Row>{
            {R"({"id":"Label_1","name":"A","color":{"backgroundColor":"#000","textColor":"#fff"}})",
             Label{"Label_1", "A", "#000"}},
            {R"({"id":"Label_1","name":"A"})", Label{"Label_1", "A", std::nullopt}},
            {R"({"id":"Label_1","name":"A","color":{"textColor":"#fff"}})",
             Label{"Label_1", "A", std::nullopt}},
            {R"({"id":"Label_1","name":"A","color":{"backgroundColor":5}})",
             Label{"Label_1", "A", std::nullopt}},
            {R"({"id":"Label_1","name":" A ","color":"#000"})",
             Label{"Label_1", " A ", std::nullopt}},
            {R"({"id":"Label_1","name":5})", std::nullopt},
            {R"({"id":"Label_1"})", std::nullopt},
            {R"({"name":"A"})", std::nullopt},
            {R"(["Label_1","A"])", std::nullopt},
        })
        EXPECT_EQ(label_from_gmail(nlohmann::json::parse(row.gmail)), row.label) << row.gmail;
}

TEST(Tokens, RepliesAreExactlyOneObject) {
    // Unknown members such as scope are skipped, but the array form is refused. expires_in accepts
    // 0 and must be written as an integer: 3599.0 fails despite its whole value. A missing
    // refresh_token and a null one read the same.
    expect_cases<TokenResp>({
        {R"({"access_token":"a","expires_in":0,"scope":"x","token_type":"Bearer"} )",
         R"(ok {"access_token":"a","expires_in":0,"refresh_token":null})"},
        {R"({"access_token":"a","expires_in":3599,"refresh_token":null})",
         R"(ok {"access_token":"a","expires_in":3599,"refresh_token":null})"},
        {R"({"access_token":"a","expires_in":3599.0})",
         "invalid type: floating point `3599.0`, expected u64 at line 1 column 34"},
        {R"({"access_token":"a","expires_in":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 34"},
        {R"({"access_token":"a","expires_in":"3599"})",
         R"(invalid type: string "3599", expected u64 at line 1 column 34)"},
        {R"({"access_token":null,"expires_in":1})",
         "invalid type: null, expected a string at line 1 column 17"},
        {R"({"expires_in":1})", "missing field `access_token` at line 1 column 16"},
        {R"(["a",1])", "invalid type: sequence, expected struct TokenResp at line 1 column 1"},
    });
    // These two use the text reader alone: nlohmann::json::parse throws on the trailing x, and for
    // a repeated key it keeps the last value, leaving the value reader nothing to reject.
    EXPECT_EQ(from_text<TokenResp>(R"({"access_token":"a","expires_in":1}x)"),
              "invalid JSON: trailing characters at line 1 column 36");
    EXPECT_EQ(from_text<TokenResp>(R"({"access_token":"a","access_token":"b","expires_in":1})"),
              "duplicate field `access_token` at line 1 column 21");
    expect_cases<MsToken>({
        {R"({"access_token":"a","expires_in":1,"id_token":"i","refresh_token":"r","ext_expires_in":1})",
         R"(ok {"access_token":"a","expires_in":1,"id_token":"i","refresh_token":"r"})"},
        {R"({"access_token":"a","expires_in":1,"id_token":5})",
         "invalid type: integer `5`, expected a string at line 1 column 47"},
    });
}

TEST(ImapState, ReadsStrictlyAndFallsBackToEmpty) {
    // Holds unknown members (x and v), names out of order and the largest 32-bit validity. Writing
    // drops the unknown ones and sorts the names, so inbox comes before sent.
    const std::string good =
        R"({"names":{"sent":"Sent","inbox":"INBOX"},"folders":{"inbox":{"name":"INBOX","validity":4294967295,"last_uid":7,"x":1}},"v":2})";
    State state = read_state_or_empty(good);
    EXPECT_EQ(state.names.at("inbox"), "INBOX");
    EXPECT_EQ(state.folders.at("inbox"), (Folder{"INBOX", 4294967295u, 7}));
    EXPECT_EQ(
        write(state),
        R"({"names":{"inbox":"INBOX","sent":"Sent"},"folders":{"inbox":{"name":"INBOX","validity":4294967295,"last_uid":7}}})");
    EXPECT_EQ(read_state_or_empty(write(state)), state);
    // A key repeated inside the names map keeps the last value, unlike a repeated field of the
    // state itself, which fails below.
    EXPECT_EQ(read_state_or_empty(R"({"names":{"inbox":"A","inbox":"B"},"folders":{}})")
                  .names.at("inbox"),
              "B");
    // Each of these gives the empty state as a whole, keeping none of the parts that did read. A
    // validity of 4294967296 is one above the 32-bit limit.
    for (
        const char* broken : {
            "",
            "{}",
            R"({"names":{"inbox":"INBOX"}})",
            R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":4294967296,"last_uid":0}}})",
            R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":-1,"last_uid":0}}})",
            R"({"names":{},"folders":{"inbox":{"name":"INBOX","validity":1}}})",
            R"({"names":{"inbox":null},"folders":{}})",
            R"({"names":{},"folders":{},"names":{}})",
            R"({"names":{},"folders":{}} x)",
        })
        EXPECT_EQ(read_state_or_empty(broken), State{}) << broken;
}

TEST(Ai, RepliesReadLenientlyButStrictlyTyped) {
    // Unknown members are dropped and a missing description becomes empty; the name is still
    // required, though a blank one passes unchanged.
    expect_cases<std::vector<S>>({
        {R"([{"name":"Darbas","color":"red"},{"name":"  ","description":"x"}])",
         R"(ok [{"name":"Darbas","description":""},{"name":"  ","description":"x"}])"},
        {R"([{"description":"x"}])", "missing field `name` at line 1 column 20"},
        {R"([[]])", "invalid length 0, expected struct S with 2 elements at line 1 column 3"},
    });
    // Each plan field may be missing, but a present one must have its exact type: a single keyword
    // is not wrapped into a list, and 3.0 is not taken as 3.
    expect_cases<AskPlan>({
        {R"({"keywords":["kain*"],"projects":[3]})",
         R"(ok {"keywords":["kain*"],"gmail_query":"","projects":[3]})"},
        {R"({"keywords":"kaina"})",
         R"(invalid type: string "kaina", expected a sequence at line 1 column 13)"},
        {R"({"projects":[3.0]})",
         "invalid type: floating point `3.0`, expected i64 at line 1 column 14"},
    });
    expect_cases<DigestAi>({
        {"{}",
         R"(ok {"summary":"","answered":[],"open":[],"dev_tasks":[],"billing":[],"other":""})"},
        {R"({"open":[{"t":"t2","text":"x"}]})",
         R"(ok {"summary":"","answered":[],"open":[{"t":"t2","text":"x","amount":""}],"dev_tasks":[],"billing":[],"other":""})"},
    });
    // These readers put a Lithuanian message in front of the error and keep its position. A
    // numeric amount is refused rather than turned into text, and one bad entry, such as the 5
    // below, fails the whole list.
    EXPECT_EQ(read_digest(R"({"billing":[{"t":"T2","text":"x","amount":120}]})").error(),
              "Nepavyko perskaityti AI atsakymo: invalid type: integer `120`, expected a string at "
              "line 1 column 43");
    EXPECT_EQ(read_project_suggestions(R"([{"name":"a"},5])").error(),
              "Nepavyko perskaityti AI atsakymo: invalid type: integer `5`, expected struct S at "
              "line 1 column 15");
    EXPECT_EQ(read_plan_or_empty(R"({"keywords":"kaina"})"), AskPlan{});
    EXPECT_EQ(read_plan_or_empty(R"({"gmail_query":"from:ona"})").gmail_query, "from:ona");
}

TEST(Inputs, CalendarEventProjectAndAskTurn) {
    // The first missing field is the one named: start, although end is absent too. Defaults cover
    // missing members only, so a null all_day fails, and attendees given as one string are not
    // split at commas.
    expect_cases<NewEvent>({
        {R"({"title":"T","start":"2024-05-01","end":"2024-05-02"})",
         R"(ok {"title":"T","description":"","location":"","all_day":false,"start":"2024-05-01","end":"2024-05-02","time_zone":"","attendees":[],"meet":false,"color":null,"category":null})"},
        {R"({"title":"T"})", "missing field `start` at line 1 column 13"},
        {R"({"title":"T","all_day":null})",
         "invalid type: null, expected a boolean at line 1 column 24"},
        {R"({"title":"T","attendees":"a, b"})",
         R"(invalid type: string "a, b", expected a sequence at line 1 column 26)"},
        {R"(["T","","",false,"s"])",
         "invalid length 5, expected struct NewEvent with 11 elements at line 1 column 21"},
    });
    // An id left out becomes 0, but null, 12.0 and the string "12" all fail. 9223372036854775808
    // is one above the signed 64-bit maximum, so it is an invalid value, not a wrong type.
    expect_cases<Project>({
        {R"({"name":"A"})", R"(ok {"id":0,"name":"A","description":"","threads":0})"},
        {R"({"id":12.0,"name":"A"})",
         "invalid type: floating point `12.0`, expected i64 at line 1 column 7"},
        {R"({"id":"12","name":"A"})",
         R"(invalid type: string "12", expected i64 at line 1 column 7)"},
        {R"({"id":null,"name":"A"})", "invalid type: null, expected i64 at line 1 column 7"},
        {R"({"id":9223372036854775808,"name":"A"})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 7"},
        {R"({"id":1})", "missing field `name` at line 1 column 8"},
    });
    expect_cases<std::vector<AskTurn>>({
        {"[]", "ok []"},
        {R"([{"q":"x"}])", "missing field `a` at line 1 column 10"},
        {R"(["x"])", R"(invalid type: string "x", expected struct AskTurn at line 1 column 2)"},
    });
}

// Write, read, write again: an equal record and the same bytes, for a fully
// filled record of each readable family.
template <class T> void round_trip(const T& full) {
    std::string once = write(full);
    auto back = read_text<T>(once);
    // Stops before back is dereferenced. The macro returns from round_trip only, so the other
    // records in the test still run.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, full);
    EXPECT_EQ(write(*back), once);
}

TEST(RoundTrip, EveryReadableFamily) {
    // The values sit at the edges: a negative size, the largest unsigned and signed 64-bit
    // numbers, a line break inside a string and letters outside ASCII.
    round_trip(std::vector<Attachment>{{"a", "b.ics", "text/calendar", -5, "cid"}});
    round_trip(std::vector<Label>{{"Label_1", "Folders/Ąžuolas", "#ff0000"}});
    round_trip(std::vector<Rule>{{"r1", "from", "a.lt, b", "label", "Label_1"}});
    round_trip(std::vector<Snippet>{{"n", "line\nline"}});
    round_trip(TokenResp{"a", 18446744073709551615u, "r"});
    round_trip(MsToken{"a", 1, "i", "r"});
    round_trip(State{{{"inbox", "INBOX"}}, {{"inbox", {"INBOX", 1, 2}}}});
    round_trip(std::vector<S>{{"a", "b"}});
    round_trip(AskPlan{{"a*", "b"}, "q", {-1, 9223372036854775807}});
    round_trip(DigestAi{"s", {{"T1", "x", ""}}, {{"T2", "y", "5 €"}}, {{"", "", ""}}, {}, "o"});
    round_trip(NewEvent{"t", "d", "l", true, "s", "e", "Europe/Vilnius", {"a@b"}, true, "1", "c"});
    round_trip(std::vector<Project>{{-3, "p", "d", 9}});
    round_trip(std::vector<AskTurn>{{"q", "a"}});
}

} // namespace
} // namespace brindlet::records
