/*
 * Runs mail actions against a fake Gmail server and a local store, and compares the labels on both
 * sides afterwards. A test seeds the same messages in both places, applies an action through the
 * real API client, then reads each side back. The server is asked first and the store follows only
 * on success, so scripted failures show what must stay unchanged. Request logs prove which route
 * was used and how often. Errors come back as a failed result, while threads that could not be
 * handled come back as a list of ids.
 */
#include "cmd/mail/actions.h"
#include "cmd/sender/sender.h"
#include "db/labels.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "gmail/request.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <gtest/gtest.h>

namespace brindlet::cmd::mail {
namespace {

using Labels = std::vector<std::string>;

// Adds a fake Gmail server and a client for it to the mailbox fixture. The helpers use the "main"
// account for everything local.
class GmailActions : public testing::MailboxFixture {
protected:
    // The token slot is a function held in the shared state. Filling it makes the account count as
    // signed in; a test empties it to get the signed-out answer.
    GmailActions() {
        state->mailbox.google_token = [](const std::string&) -> Result<std::string> {
            return std::string("test-token");
        };
    }

    // A thread of two messages, both stored and on the server with the same labels.
    void seed(const std::string& thread, const Labels& labels, int messages = 2) {
        for (int i = 0; i < messages; ++i) {
            // Ids are the thread name and an index, and dates rise with the index. In a
            // two-message thread "-0" is therefore the older and "-1" the newest.
            const std::string id = thread + "-" + std::to_string(i);
            fake::SeedMessage message{id, thread, labels};
            message.internal_date = 1000 + i;
            cloud.gmail().add_message(fake::gmail_message(message));
            std::string joined;
            for (const auto& l : labels)
                joined += (joined.empty() ? "" : ",") + l;
            // The store takes labels as one comma-separated string, whereas the server message
            // holds them as a list.
            store("main", testing::mail(id, thread, 1000 + i, joined));
        }
    }
    // A missing message gives "<gone>", so it can't pass for a message without labels. Sorting
    // here and in local() lets the two sides be compared whatever order they keep.
    Labels server(const std::string& id) {
        auto message = cloud.gmail().message(id);
        Labels out = message ? (*message)["labelIds"].get<Labels>() : Labels{"<gone>"};
        std::sort(out.begin(), out.end());
        return out;
    }
    Labels local(const std::string& id) {
        auto out = db::message_labels(db_of("main"), id);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t batch_calls() const {
        return cloud.requests_of(fake::gmail_route("POST /messages/batchModify")).size();
    }

    fake::FakeCloud cloud;
    Runtime runtime{RuntimeOptions{2, 4, nullptr}};
    http::Client client;
    // Its initialiser uses the server, the client and the runtime, so it must stay declared after
    // them. Members are built in this order and destroyed in reverse.
    gmail::GmailApi api{cloud.gmail_base(), client, runtime};
};

// Some actions touch the whole thread and others one message. "read" and "archive" change both
// messages, while "unread" and "star" change only the newest. "done" clears STARRED and UNREAD but
// leaves INBOX.
TEST_F(GmailActions, EachActionOnServerAndStore) {
    struct Case {
        const char* action;
        Labels start;
        Labels older, newest; // the store after the action; the server's too, but for trash
    } cases[] = {
        {"read", {"INBOX", "UNREAD"}, {"INBOX"}, {"INBOX"}},
        {"unread", {"INBOX"}, {"INBOX"}, {"INBOX", "UNREAD"}},
        {"star", {"INBOX"}, {"INBOX"}, {"INBOX", "STARRED"}},
        {"unstar", {"INBOX", "STARRED"}, {"INBOX"}, {"INBOX"}},
        {"archive", {"INBOX", "UNREAD"}, {"UNREAD"}, {"UNREAD"}},
        {"inbox", {"UNREAD"}, {"INBOX", "UNREAD"}, {"INBOX", "UNREAD"}},
        {"done", {"INBOX", "STARRED", "UNREAD"}, {"INBOX"}, {"INBOX"}},
        {"trash", {"INBOX"}, {"TRASH"}, {"TRASH"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a thread of its own, t0 to t7, because the store and the server are kept
        // for the whole test.
        const std::string thread = "t" + std::to_string(n++);
        seed(thread, c.start);
        auto answer = apply_thread_action(ctx(), api, thread, c.action);
        ASSERT_TRUE(answer) << c.action << ": " << answer.error();
        // An empty answer means the action was carried out as asked; "discarded" is the special
        // answer for draft threads.
        EXPECT_EQ(*answer, "") << c.action;
        EXPECT_EQ(local(thread + "-0"), c.older) << c.action;
        EXPECT_EQ(local(thread + "-1"), c.newest) << c.action;
        if (std::string_view(c.action) == "trash") {
            // The fake's trash keeps the other labels; the store drops INBOX itself.
            EXPECT_EQ(server(thread + "-1"), (Labels{"INBOX", "TRASH"}));
            continue;
        }
        EXPECT_EQ(server(thread + "-0"), c.older) << c.action;
        EXPECT_EQ(server(thread + "-1"), c.newest) << c.action;
    }
}

TEST_F(GmailActions, UntrashRereadsTheLabels) {
    seed("t", {"TRASH"});
    // Only the server's copy changes here, so the store still says TRASH. The test passes only if
    // the action reads the labels back instead of working them out from the old row.
    cloud.gmail().change_labels("t-0", {"INBOX"}, {"TRASH"}); // labels Gmail has now
    ASSERT_TRUE(apply_thread_action(ctx(), api, "t", "untrash"));
    EXPECT_EQ(local("t-0"), server("t-0"));
}

TEST_F(GmailActions, RefusalsAndUnknownNames) {
    seed("t", {"INBOX"});
    // Action names are matched by case: "archive" exists, "Archive" doesn't, and the error repeats
    // the name as given.
    auto unknown = apply_thread_action(ctx(), api, "t", "Archive");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Nežinomas veiksmas: Archive");
    // Empties the log so that the check after the loop sees only requests made by the refused
    // actions.
    cloud.clear_requests();
    // A thread the account does not hold is refused before any request, whatever the action.
    for (const char* action : {"star", "read", "archive", "trash", "untrash", "done"}) {
        auto empty = apply_thread_action(ctx(), api, "nothing-stored", action);
        ASSERT_FALSE(empty) << action;
        EXPECT_EQ(empty.error(), "Laiškas nerastas");
    }
    EXPECT_TRUE(cloud.requests().empty());

    // The thread is still stored, so the refusal now comes from the missing token and not from the
    // lookup.
    state->mailbox.google_token = nullptr;
    auto signed_out = apply_thread_action(ctx(), api, "t", "read");
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error(), "Neprisijungta prie Gmail");

    auto imap = accounts::scope_for(ctx(), "a1");
    ASSERT_TRUE(imap);
    EXPECT_FALSE(apply_thread_action(*imap, api, "t", "read"));
}

// A thread made up only of drafts is discarded: its drafts are deleted on the server and its rows
// leave the store. One received message is enough to make the thread go to the trash in the usual
// way.
TEST_F(GmailActions, TrashOfDraftsDiscardsThem) {
    seed("drafts", {"DRAFT"});
    cloud.gmail().add_draft("d0", "drafts-0");
    cloud.gmail().add_draft("d1", "drafts-1");
    seed("mixed", {"DRAFT"}, 1);
    seed("other", {"INBOX"}, 1);
    cloud.gmail().add_draft("d2", "mixed-0");
    // Stored locally only. It makes "mixed" a conversation with something besides drafts, which
    // turns off discarding.
    store("main", testing::mail("mixed-r", "mixed", 5000, "INBOX")); // a received reply

    auto discarded = apply_thread_action(ctx(), api, "drafts", "trash");
    ASSERT_TRUE(discarded) << discarded.error();
    EXPECT_EQ(*discarded, "discarded");
    // Two drafts in the thread mean two deletions, one by one.
    EXPECT_EQ(cloud.requests_of(fake::gmail_route("DELETE /drafts/{id}")).size(), 2u);
    // The rows are gone altogether, not relabelled as TRASH.
    EXPECT_TRUE(db::thread_message_ids(db_of("main"), "drafts")->empty());

    auto mixed = apply_thread_action(ctx(), api, "mixed", "trash");
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ(*mixed, "");
    EXPECT_EQ(local("mixed-r"), Labels{"TRASH"});
}

// 1200 + 1000 + 300 messages make 2500 ids, sent as 1000, 1000 and 500. Batches are filled across
// thread boundaries; splitting by thread would give 1000, 200, 1000 and 300.
TEST_F(GmailActions, BatchesOfAThousandAndTheStoreAfterAll) {
    seed("a", {"INBOX"}, 1200);
    seed("b", {"INBOX"}, 1000);
    seed("c", {"INBOX"}, 300);
    cloud.clear_requests();
    // The scripted error answers one batch request and is then spent, which is why the same call
    // succeeds the second time.
    cloud.script(fake::gmail_route("POST /messages/batchModify"), 1,
                 fake::Reply{500, R"({"error":{"code":500,"message":"down"}})"});
    // A failed batch fails the whole call. That differs from a successful result with a list of
    // failed ids.
    EXPECT_FALSE(apply_threads_action(ctx(), api, {"a", "b", "c"}, "archive"));
    EXPECT_EQ(local("a-0"), Labels{"INBOX"}); // nothing stored after a failed batch

    // Drops the requests of the failed run, so the count below covers the second run alone.
    cloud.clear_requests();
    auto failed = apply_threads_action(ctx(), api, {"a", "b", "c"}, "archive");
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_TRUE(failed->empty());
    auto calls = cloud.requests_of(fake::gmail_route("POST /messages/batchModify"));
    ASSERT_EQ(calls.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& call : calls)
        sizes.push_back(nlohmann::json::parse(call.body)["ids"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    // The last message of the last thread shows that the final, partly filled batch reached both
    // sides.
    EXPECT_EQ(local("c-299"), Labels{});
    EXPECT_EQ(server("c-299"), Labels{});
}

// Trash goes to the server thread by thread, so one thread can fail while the others are done. The
// answer then lists the failed ids, in contrast to the batched archive, where one error fails
// everything.
TEST_F(GmailActions, ThreadByThreadAnswersTheFailedIds) {
    seed("a", {"INBOX"}, 1);
    seed("b", {"INBOX"}, 1);
    // The last argument ties the 404 to thread "b", so "a" is trashed normally.
    cloud.script(fake::gmail_route("POST /threads/{id}/trash"), 1,
                 fake::Reply{404, R"({"error":{"code":404,"message":"gone"}})"}, "b");
    auto failed = apply_threads_action(ctx(), api, {"a", "b"}, "trash");
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_EQ(*failed, Labels{"b"});
    EXPECT_EQ(local("a-0"), Labels{"TRASH"});
    auto unknown = apply_threads_action(ctx(), api, {"a", "b"}, "nope");
    ASSERT_TRUE(unknown);
    // An unknown action isn't an error for a group of threads: every id given comes back as
    // failed.
    EXPECT_EQ(*unknown, (Labels{"a", "b"}));
    // Must stay before the archive call below, which does use the batch route.
    EXPECT_EQ(batch_calls(), 0u);
    // Ids the account does not hold (another account's) are failed, never reported as done.
    auto foreign = apply_threads_action(ctx(), api, {"a", "other-account", "x"}, "archive");
    ASSERT_TRUE(foreign) << foreign.error();
    EXPECT_EQ(*foreign, (Labels{"other-account", "x"}));
    auto foreign_trash = apply_threads_action(ctx(), api, {"other-account"}, "trash");
    ASSERT_TRUE(foreign_trash);
    EXPECT_EQ(*foreign_trash, Labels{"other-account"});
}

TEST_F(GmailActions, BlockAndArchiveSender) {
    seed("a", {"INBOX"}, 2); // from Ona, see testing::mail
    seed("b", {"INBOX"}, 1);
    seed("c", {}, 1); // archived already
    // Counts threads, not messages: "a" has two messages and "b" one, which makes 2. "c" isn't in
    // the inbox and is left out.
    auto archived = archive_sender(ctx(), api, "ona@uab.lt", std::nullopt);
    ASSERT_TRUE(archived) << archived.error();
    EXPECT_EQ(*archived, 2);
    EXPECT_EQ(local("a-1"), Labels{});

    // The address belongs to another of the user's accounts and differs in case, yet it counts as
    // their own. The display name plays no part.
    auto own = block_sender(ctx(), api, "Me <A1@X.lt>", true, std::nullopt);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), "Savo adreso blokuoti negalima");
    EXPECT_EQ(block_sender(ctx(), api, "nobody", false, std::nullopt).error(),
              "Neteisingas adresas");
    // Both refusals come before the list is saved, so it must still be empty.
    EXPECT_TRUE(load_blocked_senders(*state).empty());

    // Saved before the account is looked at; without `existing` the id is never read.
    EXPECT_EQ(block_sender(ctx(), api, "Ona <ONA@uab.lt>", false, "nope").value_or(-1), 0);
    auto unknown = block_sender(ctx(), api, "ona@uab.lt", true, "nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Tokios dėžutės nėra");
    // Existing mail is trashed wherever it lies, so the archived "c" counts as well: three
    // threads.
    auto trashed = block_sender(ctx(), api, "ona@uab.lt", true, "main");
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ(*trashed, 3);
    EXPECT_EQ(local("c-0"), Labels{"TRASH"});
    // Blocking the same sender repeatedly, with different case and display name, leaves one
    // lower-case entry.
    EXPECT_EQ(load_blocked_senders(*state), Labels{"ona@uab.lt"});
}

} // namespace
} // namespace brindlet::cmd::mail
