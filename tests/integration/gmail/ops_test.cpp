/*
 * Runs the Gmail operations against the fake cloud and checks both the returned value and the
 * requests behind it. A test fills the model through gmail(), may queue a reply with script(),
 * calls an operation, then reads the recorded requests back with calls(). Records pile up within a
 * test, so a count is either cumulative or follows clear_requests().
 */
#include "gmail/ops.h"
#include "support/gmail_fixture.h"

namespace brindlet::gmail {
namespace {

using nlohmann::json;

void seed_messages(fake::GmailModel& model, int count) {
    for (int i = 0; i < count; ++i)
        model.add_message(fake::gmail_message({"m" + std::to_string(i),
                                               "",
                                               {"INBOX"},
                                               "a@b.lt",
                                               "c@d.lt",
                                               "s",
                                               "t",
                                               1700000000000 + i}));
}

// Gives the maxResults value of each request as text, in the order sent. Every target passed in
// must contain that parameter.
std::vector<std::string> asked_sizes(const std::vector<fake::RecordedRequest>& requests) {
    std::vector<std::string> sizes;
    for (const fake::RecordedRequest& request : requests) {
        std::size_t at = request.target.find("maxResults=");
        // 11 is the length of "maxResults=". With no & after the value the count becomes huge, and
        // substr stops at the end of the string.
        sizes.push_back(request.target.substr(at + 11, request.target.find('&', at) - at - 11));
    }
    return sizes;
}

TEST_F(GmailTest, ListMessageIdsPaging) {
    seed_messages(gmail(), 300);
    EXPECT_TRUE(list_message_ids(api, kToken, "in:inbox", std::nullopt, 0)->empty());
    EXPECT_TRUE(cloud.requests().empty());

    // Each request asks for what is still missing, up to 100: a limit of 250 becomes 100, 100 and
    // 50.
    EXPECT_EQ(list_message_ids(api, kToken, "in:inbox", std::nullopt, 250)->size(), 250u);
    EXPECT_EQ(asked_sizes(calls("GET /messages")), (std::vector<std::string>{"100", "100", "50"}));
    EXPECT_EQ(calls("GET /messages").front().target, path("/messages?maxResults=100&q=in%3Ainbox"));

    cloud.clear_requests();
    EXPECT_EQ(list_message_ids(api, kToken, std::nullopt, "INBOX", 30)->size(), 30u);
    EXPECT_EQ(calls("GET /messages").front().target,
              path("/messages?maxResults=30&labelIds=INBOX"));

    cloud.clear_requests();
    // With pages cut to 40, the next size depends on what arrived, not on what was asked: 100,
    // then 100 - 40 = 60, then 60 - 40 = 20.
    gmail().set_page_size("GET /messages", 40);
    Result<std::vector<std::string>> short_pages =
        list_message_ids(api, kToken, std::nullopt, std::nullopt, 100);
    EXPECT_EQ(short_pages->size(), 100u);
    EXPECT_EQ(asked_sizes(calls("GET /messages")), (std::vector<std::string>{"100", "60", "20"}));
    EXPECT_NE(calls("GET /messages")[1].target.find("&pageToken=40"), std::string::npos);

    cloud.clear_requests();
    EXPECT_EQ(list_message_ids(api, kToken, "in:sent", std::nullopt, 100)->size(), 0u);
    EXPECT_EQ(calls("GET /messages").size(), 1u);

    script("GET /messages", 1, {500, ""});
    EXPECT_FALSE(list_message_ids(api, kToken, std::nullopt, std::nullopt, 10).ok());
}

TEST_F(GmailTest, ListDraftsReadsFivePages) {
    for (int i = 0; i < 600; ++i)
        gmail().add_draft("d" + std::to_string(i), "msg" + std::to_string(i));
    // The counts fit pages of 100 drafts: entry 350 is on the fourth page, and the search stops
    // there after 4 calls.
    EXPECT_EQ(list_drafts(api, kToken, "msg350").value(), std::optional<std::string>("d350"));
    EXPECT_EQ(calls("GET /drafts").size(), 4u);
    // Entry 520 would be on the sixth page. The search gives up after five, so the total goes from
    // 4 to 9 calls, and a draft further back is reported as not found rather than as an error.
    EXPECT_EQ(list_drafts(api, kToken, "msg520").value(), std::nullopt);
    EXPECT_EQ(calls("GET /drafts").size(), 9u);
}

TEST_F(GmailTest, DeleteDraftOutcomes) {
    gmail().add_draft("d1", "m1");
    EXPECT_TRUE(delete_gmail_draft(api, kToken, "d1").ok());
    EXPECT_TRUE(delete_gmail_draft(api, kToken, "d1").ok()); // already gone
    script("DELETE /drafts/{id}", 1, {403, ""});
    EXPECT_EQ(delete_gmail_draft(api, kToken, "d2").error(),
              "Nepavyko ištrinti juodraščio (403 Forbidden)");
    cloud.clear_requests();
    // A 429 is not retried here, unlike in gmail_get_json: one call is made and the clock records
    // no sleep.
    script("DELETE /drafts/{id}", 1, {429, ""});
    EXPECT_EQ(delete_gmail_draft(api, kToken, "d2").error(),
              "Nepavyko ištrinti juodraščio (429 Too Many Requests)");
    EXPECT_EQ(calls("DELETE /drafts/{id}").size(), 1u);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(GmailTest, LabelsSortedByteWiseAndUserOnly) {
    for (const char* name : {"gamma", "Ąžuolas", "Beta", "Zebra", "alpha"})
        gmail().add_label({{"id", std::string("L_") + name},
                           {"name", name},
                           {"type", "user"},
                           {"color", {{"backgroundColor", "#fff"}}}});
    Result<std::vector<records::Label>> labels = list_labels(api, kToken);
    ASSERT_TRUE(labels.ok());
    // The order ignores ASCII case, or Beta and Zebra would come before alpha. Ąžuolas starts with
    // byte 0xC4, above the ASCII letters, and so comes last.
    std::vector<std::string> names;
    for (const records::Label& label : *labels)
        names.push_back(label.name);
    // A Lithuanian collation would put Ą before Z; the byte order does not.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "gamma", "Zebra", "Ąžuolas"}));
    EXPECT_EQ(labels->front().color, "#fff");

    Result<records::Label> created = gmail_create_label(api, kToken, "Projektai");
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->name, "Projektai");
    EXPECT_EQ(json::parse(calls("POST /labels").front().body),
              json({{"name", "Projektai"},
                    {"labelListVisibility", "labelShow"},
                    {"messageListVisibility", "show"}}));
    EXPECT_TRUE(patch_gmail_label(api, kToken, created->id, "Kiti").ok());
    EXPECT_TRUE(delete_gmail_label(api, kToken, created->id).ok());
    // Deleting a label twice is an error, while a second delete of a draft counts as done.
    EXPECT_EQ(delete_gmail_label(api, kToken, created->id).error(),
              "Gmail klaida (404 Not Found): Requested entity was not found.");
}

TEST_F(GmailTest, SendAsChoice) {
    EXPECT_EQ(get_send_as(api, kToken, "ona@x.lt").value(), "");
    // The signature is chosen in steps: the entry for the address itself, compared without regard
    // to case, then the primary entry, then the first in the list.
    gmail().set_send_as(
        json::array({{{"sendAsEmail", "a@x.lt"}, {"signature", "first"}},
                     {{"sendAsEmail", "b@x.lt"}, {"signature", "primary"}, {"isPrimary", true}},
                     {{"sendAsEmail", "Ona@X.lt"}, {"signature", "mine"}}}));
    EXPECT_EQ(get_send_as(api, kToken, "ona@x.LT").value(), "mine");
    EXPECT_EQ(get_send_as(api, kToken, "other@x.lt").value(), "primary");
    gmail().set_send_as(json::array(
        {{{"sendAsEmail", "a@x.lt"}, {"signature", "first"}}, {{"sendAsEmail", "b@x.lt"}}}));
    EXPECT_EQ(get_send_as(api, kToken, "other@x.lt").value(), "first");
}

TEST_F(GmailTest, SendRawAndThreadActions) {
    Result<std::string> sent = send_raw_message(api, kToken, "UkFX", std::nullopt);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(json::parse(calls("POST /messages/send").front().body), json({{"raw", "UkFX"}}));
    // A reply without threadId falls back to the thread the caller named, or to an empty string
    // when none was named.
    script("POST /messages/send", 1, {200, R"({"id":"x"})"});
    EXPECT_EQ(send_raw_message(api, kToken, "UkFX", std::nullopt).value(), "");
    script("POST /messages/send", 1, {200, R"({"id":"x"})"});
    EXPECT_EQ(send_raw_message(api, kToken, "UkFX", "t9").value(), "t9");

    gmail().add_message(fake::gmail_message({"m1", "t1", {"INBOX", "UNREAD"}}));
    ASSERT_TRUE(trash_thread(api, kToken, "t1", true).ok());
    EXPECT_EQ(calls("POST /threads/{id}/trash").front().header("Content-Length"), "0");
    ASSERT_TRUE(modify_message(api, kToken, "m1", {}, {"UNREAD"}).ok());
    // Both lists are sent, even when one of them is empty.
    EXPECT_EQ(json::parse(calls("POST /messages/{id}/modify").front().body),
              json({{"addLabelIds", json::array()}, {"removeLabelIds", {"UNREAD"}}}));
    Result<std::vector<records::MessageView>> thread = get_thread_full(api, kToken, "t1");
    ASSERT_TRUE(thread.ok());
    ASSERT_EQ(thread->size(), 1u);
    // UNREAD was removed by modify_message and TRASH added by trash_thread; the view joins its
    // labels with commas.
    EXPECT_EQ(thread->front().labels, "INBOX,TRASH");
    EXPECT_FALSE(get_thread_full(api, kToken, "nope").ok());
}

TEST_F(GmailTest, InboxUnread) {
    gmail().add_message(fake::gmail_message({"m1", "t1", {"INBOX", "UNREAD"}}));
    gmail().add_message(fake::gmail_message({"m2", "t1", {"INBOX", "UNREAD"}}));
    gmail().add_message(fake::gmail_message({"m3", "t3", {"INBOX"}}));
    // Threads are counted, not messages: m1 and m2 share t1, and m3 is already read, so the answer
    // is 1.
    EXPECT_EQ(gmail_inbox_unread(api, kToken).value(), 1);
    // A count that is not a whole number is read as 0 instead of failing the call.
    script("GET /labels/{id}", 1, {200, R"({"threadsUnread":1.5})"});
    EXPECT_EQ(gmail_inbox_unread(api, kToken).value(), 0);
}

TEST(DraftLabels, NotTrashed) {
    EXPECT_FALSE(is_draft_not_trashed("DRAFT,TRASH"));
    EXPECT_TRUE(is_draft_not_trashed("INBOX,DRAFT"));
    // Labels are compared as whole names between commas, so DRAFTS does not count as DRAFT.
    EXPECT_FALSE(is_draft_not_trashed("DRAFTS"));
    EXPECT_FALSE(is_draft_not_trashed(""));
}

} // namespace
} // namespace brindlet::gmail
