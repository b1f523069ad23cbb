/*
 * Pins the exact JSON text that write, write_list and write_fields give for the record types: key
 * order, null against an empty string, escaping, and the keys that are left out. Expected text is
 * compared byte for byte, so a writer that gains, drops or moves a key fails here. The thread row
 * tests share one sample row and one constant with its JSON, and the two have to be changed
 * together. AllDrafts is the exception: it checks a yes or no answer about label lists instead of
 * JSON.
 */
#include "records/ai.h"
#include "records/schedule.h"
#include "records/views.h"

#include <gtest/gtest.h>
#include <limits>

namespace brindlet::records {
namespace {

// The sample behind kRowHead; callers vary just the two mine fields. is_starred and category are
// left unset on purpose, so the expected text also shows their defaults, false and null.
ThreadRow row(std::string mine_last, std::int64_t mine_at) {
    ThreadRow r;
    r.id = "m2";
    r.thread_id = "t1";
    r.from_addr = "Ona <ona@example.lt>";
    r.to_addr = "me@example.lt";
    r.subject = "Sveiki";
    r.snippet = "Labas";
    r.date = "Mon, 1 Jan 2024 10:00:00 +0200";
    r.internal_date = 1704096000000;
    r.is_unread = true;
    r.has_attachments = true;
    r.thread_count = 2;
    r.summary = "Santrauka";
    r.labels = "INBOX,UNREAD";
    r.mine_last = std::move(mine_last);
    r.mine_at = mine_at;
    return r;
}

// The closing brace is missing so that each test can append the optional keys, the account or its
// own extra key before ending the object.
const std::string kRowHead =
    R"({"id":"m2","thread_id":"t1","from_addr":"Ona <ona@example.lt>","to_addr":"me@example.lt","subject":"Sveiki","snippet":"Labas","date":"Mon, 1 Jan 2024 10:00:00 +0200","internal_date":1704096000000,"is_unread":true,"is_starred":false,"has_attachments":true,"thread_count":2,"summary":"Santrauka","category":null,"labels":"INBOX,UNREAD")";

// The two keys are left out separately: "forward" with a time of 0 still writes mine_last but no
// mine_at, while an empty mine_last with 0 adds nothing to the head.
TEST(Views, ThreadRowLeavesOutTheMineKeysWhenEmpty) {
    EXPECT_EQ(write(row("", 0)), kRowHead + "}");
    EXPECT_EQ(write(row("reply", 1704096000001)),
              kRowHead + R"(,"mine_last":"reply","mine_at":1704096000001})");
    EXPECT_EQ(write(row("forward", 0)), kRowHead + R"(,"mine_last":"forward"})");
}

// account_id follows the row's own keys, also when the mine keys are present, as the second row
// shows.
TEST(Views, UnifiedRowEndsWithTheAccount) {
    std::vector<UnifiedThreadRow> rows{{row("", 0), "a1"}, {row("reply", 5), "main"}};
    EXPECT_EQ(write_list(rows), "[" + kRowHead + R"(,"account_id":"a1"},)" + kRowHead +
                                    R"(,"mine_last":"reply","mine_at":5,"account_id":"main"}])");
    // write_fields writes no braces, so the caller opens and closes the object and may add keys
    // after the row's. If it closed the object itself, "extra" could not follow account_id.
    JsonWriter w;
    w.begin_object();
    write_fields(w, rows[0]);
    w.key("extra");
    w.boolean(true);
    w.end_object();
    EXPECT_EQ(w.str(), kRowHead + R"(,"account_id":"a1","extra":true})");
}

// Unlike the mine keys of a thread row, the keys here stay when their value is empty: unset
// strings come out as "", and the unset optionals summary and category as null.
TEST(Views, MessageViewWritesEveryKey) {
    MessageView m;
    m.id = "m1";
    m.thread_id = "t1";
    m.from_addr = "a";
    // Quote, backslash and control byte 0x01 have to be escaped. 0x7F, the slash and the non-ASCII
    // characters, among them the line separator U+2028, go out as they are.
    m.subject = "q\"b\\\x01\x7f/\xC4\x85\xE2\x80\xA8";
    // A lone 0xFF is not valid UTF-8, and JSON text must be, so the writer puts U+FFFD (bytes EF
    // BF BD) in its place and keeps the x and y around it.
    m.body_text = "x\xFFy";
    m.internal_date = -1;
    m.labels = "DRAFT";
    m.attachments = {{"data:QUJD", "a.ics", "text/calendar", 3, std::nullopt}};
    m.bulk = "none";
    EXPECT_EQ(
        write(std::optional<MessageView>(m)),
        "{\"id\":\"m1\",\"thread_id\":\"t1\",\"from_addr\":\"a\",\"reply_to\":\"\",\"to_addr\":"
        "\"\","
        "\"cc\":\"\",\"subject\":\"q\\\"b\\\\\\u0001\x7f/\xC4\x85\xE2\x80\xA8\",\"date\":\"\","
        "\"snippet\":\"\",\"body_text\":\"x\xEF\xBF\xBDy\",\"body_html\":\"\",\"internal_date\":-1,"
        "\"is_unread\":false,\"labels\":\"DRAFT\",\"message_id_header\":\"\",\"references\":\"\","
        "\"summary\":null,\"attachments\":[{\"attachment_id\":\"data:QUJD\",\"filename\":\"a.ics\","
        "\"mime_type\":\"text/calendar\",\"size\":3,\"content_id\":null}],\"category\":null,"
        "\"reaction\":\"\",\"in_reply_to\":\"\",\"bulk\":\"none\"}");
    // An empty optional gives the word null, not an empty object, so a reader can tell "no
    // message" from a message with blank fields.
    EXPECT_EQ(write(std::optional<MessageView>()), "null");
}

TEST(Views, ProjectsAndCodes) {
    std::vector<Project> projects{{1, "Darbas", "", 0}};
    EXPECT_EQ(write_list(projects), R"([{"id":1,"name":"Darbas","description":"","threads":0}])");
    // One item has a code and no link, the other a link and no code; the absent one is written as
    // null, so both keys are present in each item.
    std::vector<CodeItem> codes{{"m", "t", "f", "s", "123456", std::nullopt, 7},
                                {"m", "t", "f", "s", std::nullopt, "https://x/y", 8}};
    EXPECT_EQ(
        write_list(codes),
        R"([{"message_id":"m","thread_id":"t","from":"f","subject":"s","code":"123456","link":null,"at":7},)"
        R"({"message_id":"m","thread_id":"t","from":"f","subject":"s","code":null,"link":"https://x/y","at":8}])");
}

// A label list counts as a draft when one of its comma-separated entries is exactly DRAFT.
TEST(Views, AllDrafts) {
    auto with_labels = [](std::vector<std::string> labels) {
        std::vector<MessageView> out;
        for (auto& l : labels) {
            MessageView m;
            m.labels = l;
            out.push_back(m);
        }
        return out;
    };
    // No messages at all gives true, so a caller for whom an empty list matters has to check for
    // it separately.
    EXPECT_TRUE(all_drafts({}));
    EXPECT_TRUE(all_drafts(with_labels({"DRAFT", "INBOX,DRAFT", "DRAFT,"})));
    // Each bad value sits beside a good one, so a single message that is no draft must turn the
    // answer to false. Case, a longer word and a leading space all count as a mismatch.
    for (const char* bad : {"Draft", "DRAFTS", " DRAFT", "INBOX", ""})
        EXPECT_FALSE(all_drafts(with_labels({"DRAFT", bad}))) << bad;
}

TEST(Views, ScheduleInvitesAndCalendar) {
    // The payload is written as a JSON string, not as a nested object. That is why text that does
    // not parse, such as "not json {", passes through unchanged and cannot spoil the list around
    // it.
    std::vector<ScheduledItem> scheduled{{3, "send", 100, R"({"to":"a"})", "(be temos)"},
                                         {4, "snooze", 200, "not json {", "x"}};
    // The first literal needs the delimiter j because its text holds )" after "(be temos", which
    // would end a plain raw string early.
    EXPECT_EQ(
        write_list(scheduled),
        R"j([{"id":3,"kind":"send","run_at":100,"payload":"{\"to\":\"a\"}","label":"(be temos)"},)j"
        R"({"id":4,"kind":"snooze","run_at":200,"payload":"not json {","label":"x"}])");
    // The last value, the calendar text, has no key in the expected JSON: it is kept in the row
    // but left out of what write gives.
    InviteRow invite{"m1", "u1", "REQUEST", "Susitikimas",    "", "Ona",
                     1,    2,    false,     "needsAction",    "", false,
                     "",   3,    false,     "BEGIN:VCALENDAR"};
    EXPECT_EQ(
        write(invite),
        R"({"message_id":"m1","uid":"u1","method":"REQUEST","summary":"Susitikimas","location":"",)"
        R"("organizer":"Ona","start_ms":1,"end_ms":2,"all_day":false,"status":"needsAction",)"
        R"("gcal_id":"","imported":false,"error":"","internal_date":3,"reminded":false})");
    std::vector<CalendarItem> items{{"k", "T", 1, 2, "", std::nullopt, 0}};
    EXPECT_EQ(write_list(items),
              R"([{"id":"k","title":"T","start":1,"end":2,"location":"","link":null,"due":0}])");
    CalendarStatus status{"no_account", "", "Reikia prijungtos Gmail dėžutės"};
    EXPECT_EQ(write(status),
              R"({"state":"no_account","email":"","message":"Reikia prijungtos Gmail dėžutės"})");
}

TEST(Views, AiResults) {
    std::vector<ProjectSuggestion> suggestions{{"a", "b"}};
    EXPECT_EQ(write_list(suggestions), R"([{"name":"a","description":"b"}])");
    AskAnswer answer{"Taip [1]", {{1, "main", "me@x", "t", "s", "f", 5}}, 12};
    EXPECT_EQ(
        write(answer),
        R"({"answer":"Taip [1]","sources":[{"n":1,"account_id":"main","account_email":"me@x",)"
        R"("thread_id":"t","subject":"s","from":"f","date_ms":5}],"searched":12})");
    // The empty lists are written as [] rather than left out, and the one answered entry shows
    // that non-ASCII text such as the euro sign is not escaped.
    DigestView digest{"s", {{"t", "subj", "x", "5 €"}}, {}, {}, {}, "o", 4};
    EXPECT_EQ(
        write(digest),
        R"({"summary":"s","answered":[{"thread_id":"t","subject":"subj","text":"x","amount":"5 €"}],)"
        R"("open":[],"dev_tasks":[],"billing":[],"other":"o","threads":4})");
    // JSON has no NaN, so a cost that is NaN is written as null, while a zero cost is 0.0 with its
    // decimal part. The untouched total shows the defaults, including its key "total".
    UsageReport report;
    report.by_model = {{"api · claude", 2, 10, 20, std::numeric_limits<double>::quiet_NaN(), 1},
                       {"openai · gpt", 1, 1, 1, 0.25, 0}};
    EXPECT_EQ(
        write(report),
        R"({"total":{"key":"total","calls":0,"input_tokens":0,"output_tokens":0,"cost_usd":0.0,"errors":0},)"
        R"("by_feature":[],"by_day":[],"by_model":[{"key":"api · claude","calls":2,"input_tokens":10,)"
        R"("output_tokens":20,"cost_usd":null,"errors":1},{"key":"openai · gpt","calls":1,)"
        R"("input_tokens":1,"output_tokens":1,"cost_usd":0.25,"errors":0}]})");
}

} // namespace
} // namespace brindlet::records
