/*
 * Turns short Msg descriptions into full message rows and stores them in a new SQLite database
 * with upsert_message. StoreTest opens the database in its constructor, and add and sql both write
 * to it. fill_fixture stores the messages first and then lays categories, a snooze, projects and
 * scheduled entries over them, because those steps refer to threads and messages by id. The ids,
 * dates and labels are fixed values, so tests can compare results with literal lists.
 */
#include "unit/db/fixture.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/scheduled.h"
#include "db/sqlite.h"

#include <gtest/gtest.h>

namespace brindlet::db::test {

// is_unread is worked out from the label text, so the flag and the labels cannot disagree in a row
// made here. The snippet is the first 20 bytes of the body; a shorter one such as "body" is taken
// whole.
records::MessageView make_message(const Msg& m) {
    records::MessageView v;
    v.id = m.id;
    v.thread_id = m.thread_id;
    v.from_addr = m.from;
    v.to_addr = m.to;
    v.cc = m.cc;
    v.subject = m.subject;
    v.snippet = m.body.substr(0, 20);
    v.body_text = m.body;
    v.internal_date = m.date;
    v.is_unread = labels_hold(m.labels, "UNREAD");
    v.labels = m.labels;
    v.attachments = m.attachments;
    return v;
}

// Uses EXPECT_TRUE because the fatal ASSERT_ macros return from the function, which GoogleTest
// does not support in a constructor.
StoreTest::StoreTest() {
    auto opened = open_db(dir_.path() / "test.sqlite3");
    EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error());
    db_ = std::move(*opened);
}

// Stores the messages one by one in list order. The first failure ends this function only, so the
// caller goes on with the messages stored up to then.
void StoreTest::add(const std::vector<Msg>& messages) {
    for (const auto& m : messages)
        ASSERT_TRUE(upsert_message(*db_, make_message(m)).ok());
}

void StoreTest::sql(const std::string& text) {
    auto st = db_->with_writer([&](Connection& conn) { return exec_batch(conn, text); });
    ASSERT_TRUE(st.ok()) << st.error();
}

void fill_fixture(StoreTest& store) {
    records::Attachment pdf{"a1", "report.pdf", "application/pdf", 100, std::nullopt};
    records::Attachment inline_image{"a2", "logo.png", "image/png", 10, "logo@x"};
    // The generic type and upper-case extension mean that only the file name, compared without
    // regard to case, shows this is a calendar file.
    records::Attachment ics{"a3", "invite.ICS", "application/octet-stream", 10, ""};
    store.add({
        {"m01a", "t01", "INBOX,UNREAD", 100, "Žalgiris laimėjo", "Alice <alice@ex.com>"},
        {"m01b", "t01", "INBOX", 110, "Re: Žalgiris laimėjo", "Alice <alice@ex.com>"},
        {"m02a", "t02", "INBOX", 120, "plan", "bob@ex.com"},
        {"m02b", "t02", "SENT", 130, "Re: plan", "me@ex.com", "bob@ex.com"},
        {"m02c", "t02", "INBOX", 140, "Re: plan", "bob@ex.com"},
        {"m02d", "t02", "SENT", 150, "Re: plan", "me@ex.com", "ba@example.com"},
        {"m02e", "t02", "SENT", 160, "  FWD: plan", "me@ex.com", "dave@ex.com", "bob@example.com"},
        {"m03a", "t03", "INBOX", 170, "question", "carol@ex.com"},
        {"m03b", "t03", "SENT", 180, "Re: question", "me@ex.com", "carol@ex.com"},
        {"m04a", "t04", "INBOX,UNREAD", 190, "another question", "dan@ex.com"},
        {"m05a", "t05", "INBOX,UNREAD", 200, "snoozed one"},
        {"m06a", "t06", "INBOX,UNREAD,Label_1", 210, "labelled one"},
        {"m07a", "t07", "INBOX,Label_12", 220, "labelled twelve"},
        {"m07b", "t07", "UNREAD,Label_12", 225, "archived twelve"},
        {"m08a", "t08", "INBOX", 230, "offer", "shop@ex.com"},
        {"m08b", "t08", "SENT", 240, "RV: offer", "me@ex.com", "shop@ex.com"},
        {"m08c", "t08", "DRAFT", 250, "Re: offer", "me@ex.com"},
        {"m09a", "t09", "INBOX,STARRED", 260, "with pdf", "x@ex.com", "me@ex.com", "", "b", {pdf}},
        {"m09b", "t09", "TRASH,STARRED", 270, "binned"},
        {"m10a", "t10", "TRASH,UNREAD,Label_1", 280, "trash only"},
        {"m11a", "t11", "SPAM", 290, "spam"},
        {"m12a",
         "t12",
         "INBOX,UNREAD",
         300,
         "invite",
         "y@ex.com",
         "me@ex.com",
         "",
         "b",
         {inline_image, ics}},
        {"m13b", "t13", "INBOX", 305, "info mail"},
        {"m13a", "t13", "INBOX", 310, "empty category"},
        {"m14a", "t14", "INBOX", 320, "tie one"},
        {"m15a", "t15", "INBOX", 320, "tie two"},
    });
    // Categories set per thread come before the raw SQL, which then changes single messages: m03b
    // loses its category although t03 was given "reply".
    Db& db = store.db();
    ASSERT_TRUE(update_thread_category(db, "t01", "people").ok());
    ASSERT_TRUE(update_thread_category(db, "t03", "reply").ok());
    ASSERT_TRUE(update_thread_category(db, "t04", "reply").ok());
    ASSERT_TRUE(update_thread_category(db, "t08", "newsletter").ok());
    // Project 12 gets a fixed id here so that the assignments below can name it.
    store.sql("UPDATE messages SET category = 'info' WHERE id = 'm13b';"
              "UPDATE messages SET category = '' WHERE id = 'm13a';"
              "UPDATE messages SET category = NULL WHERE id IN ('m03b', 'm08b', 'm08c');"
              "INSERT INTO projects (id, name) VALUES (12, 'Twelve');");
    ASSERT_TRUE(set_thread_snooze(db, "t05", 5000).ok());
    // t12 and t13 share project 12 but differ in the last flag, while t15 gets 0, an id this
    // function does not create.
    ASSERT_TRUE(assign_thread_project(db, "t12", 12, true).ok());
    ASSERT_TRUE(assign_thread_project(db, "t13", 12, false).ok());
    ASSERT_TRUE(assign_thread_project(db, "t15", 0, false).ok());
    ASSERT_TRUE(insert_scheduled(db, "send", 1000, "{}", "x").ok());
    // This entry names t05, which is snoozed until 5000 above, but carries its own time, 2000.
    ASSERT_TRUE(insert_scheduled(db, "snooze", 2000, "t05", "y").ok());
}

// Keeps the order and any duplicates of the rows, so a comparison with a literal list also checks
// sorting.
std::vector<std::string> thread_ids(const std::vector<records::ThreadRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.thread_id);
    return out;
}

} // namespace brindlet::db::test
