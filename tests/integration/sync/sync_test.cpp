/*
 * Runs the mail sync against a fake Gmail server and a real SQLite file, then compares what was
 * stored with what the server was asked. A test seeds the server, calls sync() and seeds further
 * changes, which the next sync picks up through the server's history. Progress lives in the
 * settings table: history_id is where the next sync continues, history_hold is "1" after a sync
 * that could not move it on, and unread_checked_at times the comparison of unread mail. A first
 * sync, with no history_id stored, is a full one. Fetches are also tested directly for their
 * concurrency limits.
 */
#include "db/fetch_retry.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "support/gmail_fixture.h"
#include "sync/full.h"
#include "sync/incremental.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <random>

namespace brindlet::sync {
namespace {

using gmail::kToken;

// The offset is in milliseconds on a fixed base, so larger values are newer mail. The default
// sender differs from the default account address in sync(), so the mail does not count as sent by
// the owner.
fake::SeedMessage seed(std::string id, std::vector<std::string> labels, std::int64_t at = 0,
                       std::string from = "Jonas <jonas@y.lt>") {
    fake::SeedMessage s;
    s.id = std::move(id);
    s.labels = std::move(labels);
    s.from = std::move(from);
    s.internal_date = 1700000000000 + at;
    return s;
}

records::MessageView local_row(std::string id, std::string labels, std::int64_t at = 0) {
    records::MessageView row;
    row.id = id;
    row.thread_id = id;
    row.labels = labels;
    // Derived from the label text, so the flag and the labels of a row cannot disagree.
    row.is_unread = db::labels_hold(labels, "UNREAD");
    row.internal_date = 1700000000000 + at;
    return row;
}

class SyncTest : public gmail::GmailTest {
protected:
    // The random suffix keeps tests that run at the same time out of each other's database.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brindlet-sync-" + std::to_string(std::random_device()()));
    db::DbHandle db;
    std::int64_t now_seconds = 1'700'000'000;
    // Captures the fixture, not the value, so a test moves time forward simply by changing
    // now_seconds.
    WallClock now = [this] {
        return now_seconds;
    };

    void SetUp() override {
        std::filesystem::create_directories(dir);
        Result<db::DbHandle> opened = db::open_db(dir / "account.sqlite3");
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
    }
    void TearDown() override {
        // The handle is given up before its directory is deleted, because the database file lies
        // inside it.
        db.reset();
        std::filesystem::remove_all(dir);
    }

    void add(const fake::SeedMessage& s) { gmail().add_message(fake::gmail_message(s)); }
    // A missing setting and a failed read both come back as an empty string.
    std::string setting(std::string_view key) { return db::db_get_setting(*db, key).value_or(""); }
    std::string labels(const std::string& id) {
        return db::join_labels(db::message_labels(*db, id));
    }
    Result<records::SyncResult> sync(std::string_view address = "ona@x.lt") {
        return incremental_sync(api, kToken, address, *db, now);
    }
    std::vector<std::string> ids(const std::vector<records::MessageRef>& refs) {
        std::vector<std::string> out;
        for (const records::MessageRef& ref : refs)
            out.push_back(ref.id);
        return out;
    }
};

TEST_F(SyncTest, FirstSyncIsFullThenHistoryFollows) {
    for (int i = 0; i < 30; ++i)
        add(seed("m" + std::to_string(i), {"INBOX", "UNREAD"}, i));
    add(seed("s1", {"SENT"}, 40));
    add(seed("s1dup", {"SENT", "STARRED"}, 41));
    // Marks the unread comparison as just done, so it adds neither requests nor changes to the
    // counts below.
    ASSERT_TRUE(db::db_set_setting(*db, "unread_checked_at", std::to_string(now_seconds)).ok());

    Result<records::SyncResult> first = sync();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->full);
    // A full sync reports no new mail, although 30 of the messages are unread in the inbox;
    // otherwise a first start would announce old mail.
    EXPECT_TRUE(first->new_mail.empty());
    EXPECT_EQ(first->changed, 32u);
    EXPECT_EQ(setting("history_id"), gmail().history_id());
    EXPECT_LE(cloud.peak_in_flight(), 5);
    // Listed by several searches, fetched once.
    EXPECT_EQ(calls("GET /messages/{id}").size(), 32u);
    EXPECT_EQ(records::write(*first), R"({"changed":32,"new_mail":[],"full":true})");

    add(seed("new", {"INBOX", "UNREAD"}, 100, "Petras <petras@z.lt>"));
    // The sender differs from the account address only in case, so this is the owner's own mail
    // and must not be announced. "read" and "outside" each lack one of the two labels that new
    // mail needs.
    add(seed("own", {"INBOX", "UNREAD"}, 101, "Ona <ONA@x.lt>"));
    add(seed("read", {"INBOX"}, 102));
    add(seed("outside", {"UNREAD"}, 103));
    gmail().remove_message("m0");
    gmail().remove_message("never-stored");
    gmail().change_labels("m1", {}, {"UNREAD"});
    // Added, relabelled and removed between two syncs, so it must not be fetched at all and counts
    // only as a deletion.
    add(seed("brief", {"INBOX", "UNREAD"}, 104));
    gmail().change_labels("brief", {"STARRED"}, {});
    gmail().remove_message("brief");
    // Appears in the history both as added and as relabelled. The full fetch already brings the
    // current labels, so it must not be refreshed a second time.
    add(seed("relabelled", {"INBOX"}, 105));
    gmail().change_labels("relabelled", {"STARRED"}, {});
    // The deletion outweighs the label change, so m2 costs no request and is counted once.
    gmail().change_labels("m2", {"STARRED"}, {});
    gmail().remove_message("m2");
    cloud.clear_requests();
    // Read before the sync, which overwrites the setting with the newest id.
    std::string start = setting("history_id");

    Result<records::SyncResult> second = sync();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->full);
    EXPECT_EQ(ids(second->new_mail), std::vector<std::string>{"new"});
    // 5 stored, 1 relabelled, 4 distinct deletions (m0, never-stored, brief, m2).
    EXPECT_EQ(second->changed, 10u);
    EXPECT_FALSE(db::message_exists(*db, "m0"));
    EXPECT_FALSE(db::message_exists(*db, "brief"));
    EXPECT_EQ(labels("m1"), "INBOX");
    EXPECT_EQ(labels("relabelled"), "INBOX,STARRED");
    EXPECT_EQ(calls("GET /messages/{id}").size(), 6u); // 5 full fetches, 1 label refresh
    EXPECT_EQ(setting("history_id"), gmail().history_id());
    EXPECT_EQ(calls("GET /history").front().target,
              path("/history?startHistoryId=") + start +
                  "&maxResults=500&historyTypes=messageAdded&historyTypes=messageDeleted"
                  "&historyTypes=labelAdded&historyTypes=labelRemoved");
}

TEST_F(SyncTest, ExpiredHistoryRunsFullSyncAlsoOnALaterPage) {
    add(seed("a", {"INBOX"}));
    ASSERT_TRUE(sync().ok());
    add(seed("b", {"INBOX"}));
    add(seed("c", {"INBOX"}));
    // One entry per page spreads the two additions over several history pages.
    gmail().set_page_size("GET /history", 1);
    // A 404 from the history means that the stored id has expired. The sync answers with a full
    // run instead of an error.
    script("GET /history", 1, {404, ""}, std::nullopt);
    Result<records::SyncResult> expired = sync();
    ASSERT_TRUE(expired.ok());
    EXPECT_TRUE(expired->full);

    add(seed("d", {"INBOX"}));
    add(seed("e", {"INBOX"}));
    cloud.clear_requests();
    // The first page answers, the second 404s: the first page's changes are dropped.
    cloud.script(fake::gmail_route("GET /history"), 0, {});
    gmail().set_history_floor(std::stoull(gmail().history_id()) + 1);
    Result<records::SyncResult> later = sync();
    ASSERT_TRUE(later.ok());
    EXPECT_TRUE(later->full);
    EXPECT_TRUE(db::message_exists(*db, "e"));
}

TEST_F(SyncTest, ReconcileEveryTenMinutes) {
    add(seed("a", {"INBOX", "UNREAD"}));
    ASSERT_TRUE(sync().ok());
    ASSERT_TRUE(
        db::db_set_setting(*db, "unread_checked_at", std::to_string(now_seconds - 599)).ok());
    ASSERT_TRUE(db::set_message_labels(*db, "a", {"INBOX"}).ok()); // locally read
    // The server has neither "local" nor "archived". Only "local" is in the inbox, so only its
    // unread mark is corrected; "archived" keeps its own.
    ASSERT_TRUE(db::upsert_message(*db, local_row("local", "INBOX,UNREAD")).ok());
    ASSERT_TRUE(db::upsert_message(*db, local_row("archived", "UNREAD")).ok());
    Result<records::SyncResult> early = sync();
    ASSERT_TRUE(early.ok());
    EXPECT_EQ(early->changed, 0u);
    EXPECT_EQ(setting("unread_checked_at"), std::to_string(now_seconds - 599));

    // Now exactly 600 seconds have passed, which already counts as due.
    now_seconds += 1;
    Result<records::SyncResult> due = sync();
    ASSERT_TRUE(due.ok());
    EXPECT_EQ(due->changed, 2u); // "a" back to unread, "local" marked read
    EXPECT_EQ(labels("a"), "INBOX,UNREAD");
    EXPECT_EQ(labels("local"), "INBOX");
    EXPECT_EQ(labels("archived"), "UNREAD");
    EXPECT_EQ(setting("unread_checked_at"), std::to_string(now_seconds));
}

TEST_F(SyncTest, TransientFetchFailureKeepsTheHistoryId) {
    add(seed("a", {"INBOX"}));
    ASSERT_TRUE(sync().ok());
    ASSERT_TRUE(db::db_set_setting(*db, "unread_checked_at", std::to_string(now_seconds)).ok());
    std::string before = setting("history_id");
    add(seed("ok", {"INBOX"}, 1));
    add(seed("flaky", {"INBOX", "UNREAD"}, 2, "Petras <petras@z.lt>"));
    // One failure with a 500, for this message only, so "ok" is stored while "flaky" is missing.
    script("GET /messages/{id}", 1, {500, ""}, "flaky");
    Result<records::SyncResult> held = sync();
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(held->new_mail.empty());
    // Holding the id back makes the next sync read the same history again. Had it moved on,
    // "flaky" would no longer appear there as an addition and could not be reported as new mail.
    EXPECT_EQ(setting("history_id"), before);
    EXPECT_EQ(setting("history_hold"), "1");

    Result<records::SyncResult> next = sync();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(ids(next->new_mail), std::vector<std::string>{"flaky"});
    EXPECT_EQ(setting("history_id"), gmail().history_id());
    EXPECT_EQ(setting("history_hold"), "0");

    // A plain 404 is not worth waiting for: the id moves on at once.
    add(seed("vanished", {"INBOX"}, 3));
    add(seed("fine", {"INBOX"}, 4));
    script("GET /messages/{id}", 1, {404, ""}, "vanished");
    ASSERT_TRUE(sync().ok());
    EXPECT_EQ(setting("history_id"), gmail().history_id());
}

// A fetch that fails during the first (full) sync is not lost: the id waits on the retry list
// with its attempts and error, and later syncs ask for it again until it arrives or is gone.
TEST_F(SyncTest, FailedFetchesAreRetriedByLaterSyncs) {
    add(seed("a", {"INBOX"}));
    add(seed("flaky", {"INBOX"}, 1));
    add(seed("doomed", {"INBOX"}, 2));
    // One sync makes one attempt per message, so two failures last through the first and second
    // sync and the third succeeds.
    script("GET /messages/{id}", 2, {500, ""}, "flaky");
    script("GET /messages/{id}", 1, {500, ""}, "doomed");
    ASSERT_TRUE(db::db_set_setting(*db, "unread_checked_at", std::to_string(now_seconds)).ok());
    Result<records::SyncResult> first = sync();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->full);
    EXPECT_FALSE(db::message_exists(*db, "flaky"));
    const std::string failure = "Gmail klaida (500 Internal Server Error): nežinoma";
    auto retries = [&] {
        // If the list cannot be read, a placeholder entry is returned, so a database error cannot
        // pass for an empty list.
        std::vector<db::FetchRetry> waiting = db::fetch_retries(*db).value_or({{"?", 0, ""}});
        // The list is compared as a whole, so it is put into a fixed order first.
        std::sort(waiting.begin(), waiting.end(),
                  [](const auto& a, const auto& b) { return a.message_id < b.message_id; });
        return waiting;
    };
    EXPECT_EQ(retries(),
              (std::vector<db::FetchRetry>{{"doomed", 1, failure}, {"flaky", 1, failure}}));

    // The next request for it gets a 404 instead of the 500, which takes it off the retry list.
    gmail().remove_message("doomed");
    Result<records::SyncResult> second = sync();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->full);
    EXPECT_FALSE(db::message_exists(*db, "flaky"));
    // A 404 is the server saying it is gone.
    EXPECT_EQ(retries(), (std::vector<db::FetchRetry>{{"flaky", 2, failure}}));

    Result<records::SyncResult> third = sync();
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_TRUE(db::message_exists(*db, "flaky"));
    EXPECT_TRUE(retries().empty());
    EXPECT_EQ(third->changed, 1u);

    // With the list empty and nothing new in the history, a further sync must not fetch any
    // message.
    cloud.clear_requests();
    ASSERT_TRUE(sync().ok());
    EXPECT_TRUE(calls("GET /messages/{id}").empty());
}

TEST_F(SyncTest, AlwaysFailingMessageIsGivenUpAfterThreeSyncs) {
    add(seed("a", {"INBOX"}));
    ASSERT_TRUE(sync().ok());
    ASSERT_TRUE(db::db_set_setting(*db, "unread_checked_at", std::to_string(now_seconds)).ok());
    std::string before = setting("history_id");
    add(seed("ok", {"INBOX"}, 1));
    add(seed("broken", {"INBOX"}, 2));
    // The count of -1 makes this message fail for the whole test.
    script("GET /messages/{id}", -1, {500, ""}, "broken");
    // The first sync stores "ok"; the next two find only "broken" to fetch and fail with it.
    ASSERT_TRUE(sync().ok());
    for (int i = 2; i <= 3; ++i) {
        // Nothing at all could be stored in these rounds, so the sync itself returns the error,
        // whereas the first one succeeded thanks to "ok".
        EXPECT_EQ(sync().error(), "Gmail klaida (500 Internal Server Error): nežinoma") << i;
        EXPECT_EQ(setting("history_id"), before) << i;
    }
    // The server still fails, yet after three held syncs the fourth succeeds, moves the id on and
    // clears the hold. Otherwise one broken message would stop all later mail.
    ASSERT_TRUE(sync().ok());
    EXPECT_EQ(setting("history_id"), gmail().history_id());
    EXPECT_EQ(setting("history_hold"), "0");
}

TEST_F(SyncTest, SimilarAddressIsStillNewMail) {
    add(seed("a", {"INBOX"}));
    ASSERT_TRUE(sync().ok());
    add(seed("joann", {"INBOX", "UNREAD"}, 1, "Joann <joann@x.lt>"));
    Result<records::SyncResult> result = sync("Ann@x.lt");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(ids(result->new_mail), std::vector<std::string>{"joann"});

    records::MessageView row;
    row.labels = "INBOX,UNREAD";
    row.from_addr = "x@y.lt";
    // With no account address known, no message counts as unread inbox mail.
    EXPECT_FALSE(is_unread_inbox("", row));
    EXPECT_TRUE(is_unread_inbox("ann@x.lt", row));
    // Labels are compared with their case, so "unread" is not the UNREAD label.
    row.labels = "INBOX,unread";
    EXPECT_FALSE(is_unread_inbox("ann@x.lt", row));
}

TEST_F(SyncTest, WindowOfFiveWithNothingStoredWhileHeld) {
    std::vector<std::string> wanted;
    for (int i = 0; i < 12; ++i) {
        add(seed("m" + std::to_string(i), {"INBOX"}, i));
        wanted.push_back("m" + std::to_string(i));
    }
    wanted.push_back("m3"); // duplicates are fetched once
    // The delay makes requests overlap; without it they could finish so quickly that the window
    // would never fill.
    cloud.set_delay(std::chrono::milliseconds(20));
    // Holding m0 occupies one place in the window while the other eleven messages pass through the
    // remaining four.
    cloud.hold(fake::gmail_route("GET /messages/{id}"), "m0");
    auto running = std::async(std::launch::async, [&] {
        return store_missing_messages(api, kToken, wanted, *db, false);
    });
    ASSERT_TRUE(cloud.wait_until([&] { return cloud.finished() == 11 && cloud.held() == 1; }));
    // m5 has been answered but not written: rows are stored only after the last fetch is in.
    EXPECT_FALSE(db::message_exists(*db, "m5"));
    cloud.release();
    Result<StoredMessages> stored = running.get();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->rows.size(), 12u);
    EXPECT_EQ(cloud.peak_in_flight(), 5);
    EXPECT_EQ(calls("GET /messages/{id}").size(), 12u);

    cloud.reset_peak();
    cloud.clear_requests();
    cloud.hold(fake::gmail_route("GET /messages/{id}"), "m0");
    gmail().remove_message("m11");
    auto refreshing = std::async(std::launch::async,
                                 [&] { return apply_history_changes(wanted, *db, api, kToken); });
    // finished() keeps counting across clear_requests(): 12 from the first run plus 11 from this
    // one, with m0 held again.
    ASSERT_TRUE(cloud.wait_until([&] { return cloud.finished() >= 11 + 12 && cloud.held() == 1; }));
    cloud.release();
    Result<LabelRefresh> refreshed = refreshing.get();
    ASSERT_TRUE(refreshed.ok());
    // Eleven label refreshes and the removal of m11 make 12. The second "m3" in the list adds
    // nothing.
    EXPECT_EQ(refreshed->count, 12u);
    // Label refreshes run in a window of four, one fewer than the full fetches above.
    EXPECT_EQ(cloud.peak_in_flight(), 4);
    EXPECT_FALSE(db::message_exists(*db, "m11")); // gone on the server
}

TEST_F(SyncTest, FailuresAndTheLastOneToFinish) {
    add(seed("a", {"INBOX"}));
    add(seed("b", {"INBOX"}));
    script("GET /messages/{id}", -1, {500, R"({"error":{"message":"first"}})"}, "a");
    script("GET /messages/{id}", -1, {503, R"({"error":{"message":"second"}})"}, "b");
    // "a" is held so that the 503 for "b" arrives first. The 500 for "a" finishes last, and it is
    // the error reported.
    cloud.hold(fake::gmail_route("GET /messages/{id}"), "a");
    auto running = std::async(std::launch::async, [&] {
        return store_missing_messages(api, kToken, {"a", "b"}, *db, false);
    });
    ASSERT_TRUE(cloud.wait_until([&] { return cloud.finished() == 1 && cloud.held() == 1; }));
    cloud.set_delay(std::chrono::milliseconds(100)); // "a" answers well after "b" arrived
    cloud.release();
    Result<StoredMessages> stored = running.get();
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "Gmail klaida (500 Internal Server Error): first");
    cloud.set_delay(std::chrono::milliseconds(0));

    // An empty list is a success with no rows, not a failure to store anything.
    EXPECT_TRUE(store_missing_messages(api, kToken, {}, *db, false)->rows.empty());

    // Rate-limited label refreshes fail only when nothing changed.
    ASSERT_TRUE(db::upsert_message(*db, local_row("c", "INBOX")).ok());
    add(seed("c", {"INBOX", "STARRED"}));
    script("GET /messages/{id}", -1, {429, ""}, "limited");
    Result<LabelRefresh> limited = apply_history_changes({"limited"}, *db, api, kToken);
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error(), gmail::kRateLimitText);
    // The same rate limit is tolerated here because "c" could be refreshed, and only "c" is
    // counted.
    Result<LabelRefresh> partly = apply_history_changes({"limited", "c"}, *db, api, kToken);
    ASSERT_TRUE(partly.ok());
    EXPECT_EQ(partly->count, 1u);
    EXPECT_EQ(labels("c"), "INBOX,STARRED");
}

TEST_F(SyncTest, FullSyncAlignsAndCleansUp) {
    // The listed inbox reaches from offset 100 (i0) to 111 (i11), with u1 at 200, so 100 is the
    // cut-off for the clean-up below.
    for (int i = 0; i < 12; ++i)
        add(seed("i" + std::to_string(i), {"INBOX"}, 100 + i));
    add(seed("t1", {"TRASH"}, 50));
    add(seed("u1", {"INBOX", "UNREAD", "STARRED"}, 200));
    auto local = [&](std::string id, std::string labels_text, std::int64_t at) {
        ASSERT_TRUE(db::upsert_message(*db, local_row(id, labels_text, at)).ok());
    };
    local("t1", "INBOX", 50);          // trashed on the server
    local("u1", "INBOX,STARRED", 200); // unread on the server
    local("i0", "INBOX,UNREAD", 100);  // read on the server
    // The comparison includes the cut-off itself: 100 loses INBOX, while 99 may simply lie beyond
    // what was listed and is left alone.
    local("gone-new", "INBOX", 100);   // as old as the oldest listed: leaves the inbox
    local("gone-old", "INBOX", 99);    // older than every listed message: stays
    local("d-local", "DRAFT", 10);     // no drafts on the server: deleted
    Result<records::SyncResult> result = full_sync(api, kToken, *db);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(labels("t1"), "TRASH");
    EXPECT_EQ(labels("u1"), "INBOX,STARRED,UNREAD");
    EXPECT_EQ(labels("i0"), "INBOX");
    // Only the label goes; the row itself is not deleted, unlike the local draft.
    EXPECT_EQ(labels("gone-new"), "");
    EXPECT_EQ(labels("gone-old"), "INBOX");
    EXPECT_FALSE(db::message_exists(*db, "d-local"));
    // 11 stored + 3 aligned + 1 inbox clean-up + 1 draft.
    EXPECT_EQ(result->changed, 16u);
}

TEST_F(SyncTest, FolderLoading) {
    add(seed("l1", {"Label_1"}, 1));
    Result<std::uint64_t> loaded =
        load_folder_messages(api, kToken, *db, "label:Label_1", 1700000005999, 40);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, 1u);
    EXPECT_EQ(calls("GET /messages").front().target,
              path("/messages?maxResults=40&q=+before%3A1700000005&labelIds=Label_1"));
    cloud.clear_requests();
    // Folder names are matched with their case: "Inbox" yields 0 and sends no request, while
    // "unread" below does search.
    EXPECT_EQ(load_folder_messages(api, kToken, *db, "Inbox", std::nullopt, 40).value(), 0u);
    EXPECT_TRUE(cloud.requests().empty());
    ASSERT_TRUE(load_folder_messages(api, kToken, *db, "unread", std::nullopt, 40).ok());
    // The unread folder is loaded with a plain inbox search, and without a time limit the query
    // has no before: part.
    EXPECT_EQ(calls("GET /messages").front().target, path("/messages?maxResults=40&q=in%3Ainbox"));
}

} // namespace
} // namespace brindlet::sync
