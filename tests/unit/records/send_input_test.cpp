/*
 * Pins how a send request is read from text or from a parsed value and written back as the stored
 * payload. Rows build their input with kMinimal and with, and the expected record with written and
 * kDefaultsTail, so each shows little beyond the member it changes. Later tests cover where the
 * two readers differ, the array form, a full round trip and the field index.
 */
#include "outcome.h"
#include "records/send_input.h"

#include <gtest/gtest.h>

namespace brindlet::records {
namespace {

using test::Case;
using test::expect_cases;

// The required members, with the closing brace left off so that with can append one more. The text
// is 42 characters long and a comma follows, so an added member starts at column 44, and the value
// in "bcc":null is at column 50.
const std::string kMinimal = R"({"to":"a","cc":"","subject":"s","body":"b")";

std::string with(const std::string& member) {
    return kMinimal + "," + member + "}";
}

std::string written(const std::string& changed_tail) {
    return std::string("ok ") + R"({"to":"a","cc":"","bcc":"","subject":"s","body":"b",)" +
           changed_tail;
}

// Rows cut this text by length: the thread_id member with its comma is the first 17 characters,
// and the final null with its brace the last 5. Changing the member at either end affects those
// cuts.
const std::string kDefaultsTail =
    R"("thread_id":null,"reply_to_message_id":null,"attachments":[],"forward_from":null,"forward_head":null,"quote_html":null,"quote_text":null,"quote_head":null,"quote_from":null,"draft_id":null,"signature_html":null,"inline_images":[],"body_html":null,"followup_days":null})";

TEST(SendInput, ObjectForm) {
    // Missing optional members get defaults, but bcc and attachments refuse an explicit null,
    // whereas thread_id accepts it. An empty thread_id is kept apart from null. draftId is an
    // unknown member and is skipped; it does not set draft_id.
    expect_cases<SendInput>({
        {kMinimal + "}", written(kDefaultsTail)},
        {R"({"to":"a","subject":"s","body":"b"})", "missing field `cc` at line 1 column 35"},
        {R"({"cc":"","body":"b"})", "missing field `to` at line 1 column 20"},
        {with(R"("bcc":null)"), "invalid type: null, expected a string at line 1 column 50"},
        {with(R"("attachments":null)"),
         "invalid type: null, expected a sequence at line 1 column 58"},
        {with(R"("attachments":[1])"),
         "invalid type: integer `1`, expected a string at line 1 column 59"},
        {with(R"("thread_id":null,"draftId":"d","x":{"y":[1,{}]})"), written(kDefaultsTail)},
        {with(R"("thread_id":"")"),
         written(R"("thread_id":"",)" + kDefaultsTail.substr(sizeof(R"("thread_id":null,)") - 1))},
        {with(R"("followup_days":0)"),
         written(kDefaultsTail.substr(0, kDefaultsTail.size() - 5) + "0}")},
        {with(R"("followup_days":4294967295)"),
         written(kDefaultsTail.substr(0, kDefaultsTail.size() - 5) + "4294967295}")},
        {with(R"("followup_days":4294967296)"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 60"},
        {with(R"("followup_days":-1)"),
         "invalid value: integer `-1`, expected u32 at line 1 column 60"},
        {with(R"("followup_days":2.0)"),
         "invalid type: floating point `2.0`, expected u32 at line 1 column 60"},
        {with(R"("followup_days":"3")"),
         R"(invalid type: string "3", expected u32 at line 1 column 60)"},
        {with(R"("inline_images":[{"token":"t","name":"n"}])"),
         "missing field `data_url` at line 1 column 84"},
        {with(R"("inline_images":[{"token":"t","name":"n","data_url":"d","width":300.0}])"),
         "invalid type: floating point `300.0`, expected u32 at line 1 column 108"},
        {with(R"("inline_images":["x"])"),
         R"(invalid type: string "x", expected struct InlineImage at line 1 column 61)"},
        {R"("x")", R"(invalid type: string "x", expected struct SendInput at line 1 column 1)"},
        {"null", "invalid type: null, expected struct SendInput at line 1 column 1"},
        {" \t\r\n" + kMinimal + "} \n", written(kDefaultsTail)},
    });
}

TEST(SendInput, ABadValueBeatsAMissingFieldAndArgumentsGoInByteOrder) {
    // The text reader meets members in written order and stops at to. The parsed value keeps its
    // keys sorted, so there body comes before to, and attachments before cc. Both report the wrong
    // type although subject is missing too.
    expect_cases<SendInput>({
        {R"({"to":5,"body":7})", "invalid type: integer `5`, expected a string at line 1 column 7",
         "invalid type: integer `7`, expected a string"},
        {R"({"cc":1,"attachments":2})",
         "invalid type: integer `1`, expected a string at line 1 column 7",
         "invalid type: integer `2`, expected a sequence"},
    });
}

TEST(SendInput, RepeatedKeyFailsAsTextAndKeepsTheLastAsAValue) {
    const std::string text = R"({"to":"a","cc":"","subject":"s","body":"b","subject":"t"})";
    EXPECT_EQ(test::from_text<SendInput>(text), "duplicate field `subject` at line 1 column 44");
    // Parsing has already dropped the first subject, so this reader cannot see the repeat.
    auto value = send_input_from_value(nlohmann::json::parse(text));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->subject, "t");
}

TEST(SendInput, ArrayForm) {
    // An array must reach reply_to_message_id, the seventh element, although the object form can
    // omit bcc, thread_id and reply_to_message_id. A twentieth element is refused, not ignored.
    expect_cases<SendInput>({
        {R"(["a","","","s","b",null,null])", written(kDefaultsTail)},
        {R"(["a","","","s","b",null])",
         "invalid length 6, expected struct SendInput with 19 elements at line 1 column 24"},
        {"[" +
             std::string(
                 R"("a","","","s","b",null,null,[],null,null,null,null,null,null,null,null,[],null,null,null)") +
             "]",
         "invalid length 20, expected struct SendInput with 19 elements at line 1 column 90"},
    });
}

TEST(SendInput, StoredPayloadRoundTrips) {
    // The values would show any trimming or merging: a head of two spaces, an empty signature
    // rather than null, quotes, a backslash and line breaks that need escaping, and a width of 0.
    SendInput in;
    in.to = "Ona <ona@example.lt>, b@example.lt";
    in.cc = "c@example.lt";
    in.subject = "Sąskaita \"2024\"";
    in.body = "Labas\n[img-1]\n";
    in.thread_id = "t1";
    in.reply_to_message_id = "m1";
    in.attachments = {"/home/ona/a.pdf", "C:\\b.txt"};
    in.forward_from = "m2";
    in.forward_head = "  ";
    in.quote_html = "<p>q</p>";
    in.quote_text = "q";
    in.quote_head = "2024-01-01, Ona:";
    in.quote_from = "m3";
    in.draft_id = "d1";
    in.signature_html = "";
    in.inline_images = {{"[img-1]", "a.png", "data:image/png;base64,AAAA", 320},
                        {"[img-2]", "b.png", "data:text/plain,x", 0}};
    in.body_html = "<p>Labas</p>";
    in.followup_days = 3;
    std::string stored = send_input_json(in);
    auto back = send_input_from_text(stored);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, in);
    EXPECT_EQ(send_input_json(*back), stored);
    auto as_value = send_input_from_value(nlohmann::json::parse(stored));
    ASSERT_TRUE(as_value);
    EXPECT_EQ(*as_value, in);
}

TEST(SendInput, FieldLookupIsExact) {
    // Indexes follow the field order, from 0 to 18 for the 19 fields.
    EXPECT_EQ(send_input_field("to"), 0u);
    EXPECT_EQ(send_input_field("followup_days"), 18u);
    EXPECT_EQ(send_input_field("draftId"), std::nullopt);
    EXPECT_EQ(send_input_field("TO"), std::nullopt);
}

} // namespace
} // namespace brindlet::records
