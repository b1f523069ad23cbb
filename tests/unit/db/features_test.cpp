/*
 * Exercises the store's query and update functions against real SQLite databases and pins down
 * their limits, ordering and edge cases. Each test that needs a store builds its own StoreTest, so
 * no rows carry over from one test to another. Messages come from the shared fixture or from short
 * inline lists, and raw SQL sets up what the public functions do not offer, such as triggers that
 * make a write fail halfway. Results are mostly compared as ordered lists of ids, so a change in
 * sort order fails a test just as a missing row does.
 */
#include "db/ask.h"
#include "db/cal_cache.h"
#include "db/invites.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/rows.h"
#include "db/scheduled.h"
#include "db/senders.h"
#include "unit/db/fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::db::test {
namespace {

using Ids = std::vector<std::string>;

// Keeps the order of the rows and any duplicates, so comparing the result also checks sorting and
// repetition.
template <class T> Ids ids_of(const std::vector<T>& rows) {
    Ids out;
    for (const auto& r : rows)
        out.push_back(r.id);
    return out;
}

TEST(Lookups, SmallQuestions) {
    StoreTest s;
    fill_fixture(s);
    // Both messages of tz are sent mail, so the thread has no incoming sender to report and
    // thread_sender gives nullopt.
    s.add({{"z1", "tz", "SENT", 1}, {"z2", "tz", "SENT", 2}});
    EXPECT_EQ(thread_sender(s.db(), "tz"), std::nullopt);
    EXPECT_EQ(thread_sender(s.db(), "t02"), "bob@ex.com");
    EXPECT_TRUE(thread_has_sent(s.db(), "t03"));
    EXPECT_FALSE(thread_has_sent(s.db(), "t04"));
    EXPECT_TRUE(has_sent_to(s.db(), "carol@ex.com"));
    // has_sent_to compares the address exactly, capitals included. The more tolerant lookup is
    // has_sent_to_like, tested next.
    EXPECT_FALSE(has_sent_to(s.db(), "Carol@ex.com"));
}

TEST(Lookups, HasSentToLikeMatchesWholeAddressesOnly) {
    StoreTest s;
    fill_fixture(s);
    const struct {
        std::string address;
        bool expected;
    } cases[] = {
        {" Bob@Example.com ", true}, {"dave@ex.com", true},   {"%@%", false},
        {"_ob@example.com", false},  {"@example.com", false}, {"a@example.com", false},
        {"ba@example.com", true},    {"no-at-sign", false},   {"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_sent_to_like(s.db(), c.address), c.expected) << c.address;
}

TEST(Lookups, DigestAndCounts) {
    StoreTest s;
    s.add({{"n1", "news", "INBOX", 10},
           {"n2", "mixed", "INBOX", 20},
           {"n3", "mixed", "INBOX", 30},
           {"n4", "draft", "DRAFT", 40},
           {"n5", "old", "INBOX", 1},
           {"n6", "news2", "TRASH", 50}});
    s.sql("UPDATE messages SET category = 'newsletter' WHERE id IN ('n1', 'n2', 'n6')");
    // Only mixed qualifies between 5 and 35: news holds nothing but a newsletter, n5 at 1 is too
    // early and the draft at 40 too late. One newsletter message does not exclude mixed, because
    // n3 is ordinary mail.
    EXPECT_EQ(*digest_thread_ids(s.db(), 5, 35), Ids{"mixed"});
    // Counts threads, not messages: news and mixed, with the trashed n6 left out. Raising the
    // start to 15 drops n1, dated 10, and leaves only mixed.
    EXPECT_EQ(newsletter_thread_count(s.db(), 5), 2);
    EXPECT_EQ(newsletter_thread_count(s.db(), 15), 1);
    s.sql("UPDATE messages SET labels = 'TRASH' WHERE thread_id = 'mixed'");
    EXPECT_TRUE(thread_texts(s.db(), "mixed").empty());
    // Each text is the subject, a newline and the body; the two words here are the defaults of the
    // message helper.
    EXPECT_EQ(thread_texts(s.db(), "old"), Ids{"subject\nbody"});
}

TEST(Lookups, ThreadHeads) {
    StoreTest s;
    fill_fixture(s);
    // Dated exactly at the limit asked for below, so it shows that new_unread_inbox takes only
    // messages strictly newer than 1000.
    s.add({{"n0", "tn", "INBOX,UNREAD", 1000}});
    for (int i = 0; i < 25; ++i)
        s.add({{"u" + std::to_string(i), "tu" + std::to_string(i), "INBOX,UNREAD", 2000 + i}});
    auto fresh = new_unread_inbox(s.db(), 1000);
    ASSERT_TRUE(fresh.ok());
    // 25 messages qualify, but the result stops at 20. They are ordered newest first, so u24,
    // dated 2024, leads.
    EXPECT_EQ(fresh->size(), 20u);
    EXPECT_EQ(fresh->front().id, "u24");
    for (const auto& m : *fresh)
        EXPECT_GT(m.internal_date, 1000);

    // t07: the newest INBOX message is m07a (220) although m07b (225) is newer.
    auto inbox = inbox_heads_since(s.db(), 215, 100);
    ASSERT_TRUE(inbox.ok());
    Ids ids = ids_of(*inbox);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "m07a"), ids.end());
    // Starting at 221 leaves out m07a at 220, and m07b at 225 does not take its place because it
    // is not in the inbox. The 32 heads are n0, the 25 u messages and 6 from the fixture.
    auto later = ids_of(*inbox_heads_since(s.db(), 221, 1000));
    EXPECT_EQ(later.size(), 32u);
    EXPECT_EQ(std::find(later.begin(), later.end(), "m07a"), later.end());
    EXPECT_EQ(std::find(later.begin(), later.end(), "m07b"), later.end());

    auto unassigned = ids_of(*unassigned_thread_heads(s.db(), 1000));
    // Only absence is checked, together with one head that must be present, so this does not
    // depend on how many other threads the fixture holds.
    for (const auto& gone : {"m12a", "m13a", "m15a", "m08c", "m09b", "m10a", "m11a"})
        EXPECT_EQ(std::find(unassigned.begin(), unassigned.end(), gone), unassigned.end()) << gone;
    EXPECT_NE(std::find(unassigned.begin(), unassigned.end(), "m14a"), unassigned.end());

    auto recent = ids_of(*recent_thread_heads(s.db(), 1000));
    EXPECT_EQ(std::find(recent.begin(), recent.end(), "m07b"), recent.end());
    EXPECT_NE(std::find(recent.begin(), recent.end(), "m03b"), recent.end());

    // With its category cleared, t03 joins the uncategorized threads. m01b stays out and shows
    // that the query does not simply return every head.
    s.sql("UPDATE messages SET category = NULL WHERE thread_id = 't03'");
    auto uncategorized = ids_of(*uncategorized_thread_heads(s.db(), 1000));
    EXPECT_NE(std::find(uncategorized.begin(), uncategorized.end(), "m03a"), uncategorized.end());
    EXPECT_EQ(std::find(uncategorized.begin(), uncategorized.end(), "m01b"), uncategorized.end());

    // Newest first. The limit of 40 is well above the five sent messages, so this is the whole
    // folder.
    auto sent = ids_of(*folder_messages_since(s.db(), "sent", 0, 40));
    EXPECT_EQ(sent, (Ids{"m08b", "m03b", "m02e", "m02d", "m02b"}));
    EXPECT_EQ(*recent_sent_bodies(s.db(), 2), (Ids{"body", "body"}));
    auto people = recent_correspondents(s.db(), 1000);
    ASSERT_TRUE(people.ok());
    EXPECT_EQ(people->size(), 52u - 1u);
}

// ask_fts_term turns a word into a quoted full-text phrase, so its punctuation is not read as
// query syntax. Punctuation at the ends is stripped and inner quotes, brackets and stars are
// removed, while dots, hyphens and @ inside stay. A final star is kept outside the quotes as a
// prefix search: "  ok*  " becomes "ok"*. When fewer than two characters remain, as with "a.",
// there is no phrase.
TEST(Ask, FtsTerm) {
    const struct {
        std::string term;
        std::optional<std::string> phrase;
    } cases[] = {
        {"", std::nullopt},           {"   ", std::nullopt},
        {"a", std::nullopt},          {"a.", std::nullopt},
        {"!!", std::nullopt},         {"ab", "\"ab\""},
        {"invoice*", "\"invoice\"*"}, {"in*voice", "\"invoice\""},
        {"..report--", "\"report\""}, {"jo.n-a@ex.com", "\"jo.n-a@ex.com\""},
        {"a\"b(c)", "\"abc\""},       {"Šiauliai", "\"Šiauliai\""},
        {"  ok*  ", "\"ok\"*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask_fts_term(c.term), c.phrase) << c.term;
}

TEST(Ask, SearchRanksSubjectAboveBodyAndSkipsHiddenMail) {
    StoreTest s;
    s.add({{"body", "t1", "INBOX", 1, "other", "x@ex.com", "me@ex.com", "", "quarterly figures"},
           {"subj", "t2", "INBOX", 2, "quarterly", "x@ex.com", "me@ex.com", "", "other"},
           {"trash", "t3", "TRASH", 3, "quarterly"},
           {"spam", "t4", "SPAM", 4, "quarterly"},
           {"draft", "t5", "DRAFT", 5, "quarterly"}});
    // "x", the lone quote and the empty string give no phrase, so only quarterly is searched. The
    // unusable terms must not make the query fail or empty its result.
    auto rows = ask_search(s.db(), {"quarterly", "x", "\"", ""}, 30);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(ids_of(*rows), (Ids{"subj", "body"}));
    EXPECT_TRUE(ask_search(s.db(), {"quarterly"}, 0)->empty());
    // When no term is usable, the answer is an empty list and not an error.
    EXPECT_TRUE(ask_search(s.db(), {"a", "!"}, 30)->empty());
    // The result follows the order of the ids asked for and repeats body because it was asked for
    // twice. The draft and the unknown id are dropped without an error.
    EXPECT_EQ(ids_of(ask_messages_by_id(s.db(), {"draft", "body", "missing", "subj", "body"})),
              (Ids{"body", "subj", "body"}));
    EXPECT_TRUE(ask_messages_by_id(s.db(), {}).empty());
}

TEST(Ask, SearchWidensPastHiddenBestMatches) {
    StoreTest s;
    std::vector<Msg> mail;
    // The word stands three times in each hidden subject, so all ten outrank the single visible
    // message, which has it once in the body.
    for (int i = 0; i < 10; ++i) // the best-ranked matches are all hidden
        mail.push_back({"hidden" + std::to_string(i), "th" + std::to_string(i),
                        i % 2 ? "TRASH" : "SPAM", i, "quarterly quarterly quarterly"});
    mail.push_back({"seen", "t1", "INBOX", 20, "other", "x@ex.com", "me@ex.com", "", "quarterly"});
    s.add(mail);
    // With a limit of 1, taking the best match first and filtering afterwards would return
    // nothing. The search has to go on past the ten hidden matches until it reaches seen.
    for (std::int64_t limit : {1, 2, 30}) {
        auto rows = ask_search(s.db(), {"quarterly"}, limit);
        ASSERT_TRUE(rows.ok()) << rows.error();
        EXPECT_EQ(ids_of(*rows), Ids{"seen"}) << limit;
    }
}

TEST(Senders, RulesKeyOnTheBareAddress) {
    StoreTest s;
    // Rules are stored under the lowercase address without the display name. The second call, with
    // a name and capitals, therefore replaces this rule instead of adding another.
    ASSERT_TRUE(set_sender_rule(s.db(), "ann@ex.com", "category", "info").ok());
    EXPECT_EQ(get_sender_rule(s.db(), "\"Ann\" <ANN@EX.COM>", "category"), "info");
    ASSERT_TRUE(set_sender_rule(s.db(), "Ann <Ann@Ex.com>", "category", "people").ok());
    EXPECT_EQ(get_sender_rule(s.db(), "ann@ex.com", "category"), "people");
    // The kind is part of the key as well, so a rule for category does not answer for other.
    EXPECT_EQ(get_sender_rule(s.db(), "ann@ex.com", "other"), std::nullopt);
}

TEST(Senders, ThreadRowsAndStatistics) {
    StoreTest s;
    s.add({{"a1", "ta", "INBOX", 10, "s", "Ann <ANN@ex.com>"},
           {"a2", "ta", "INBOX", 20, "s", "ann@ex.com"},
           {"a3", "tb", "SENT", 30, "s", "ann@ex.com"},
           {"a4", "tc", "INBOX", 40, "s", "joann@ex.com"},
           {"a5", "td", "TRASH", 50, "s", "ann@ex.com"}});
    EXPECT_TRUE(sender_thread_rows(s.db(), "no at sign", false)->empty());
    // Each thread is listed once, by its newest message from the sender: tb at 30 comes before ta
    // at 20. The trashed td is left out, and so is tc, whose sender only ends in the same letters.
    EXPECT_EQ(*sender_thread_rows(s.db(), " Ann@ex.com", false), (Ids{"tb", "ta"}));
    // With the flag set, tb goes as well, since its only message is sent mail.
    EXPECT_EQ(*sender_thread_rows(s.db(), "ann@ex.com", true), Ids{"ta"});

    s.sql("UPDATE messages SET category = 'info' WHERE id IN ('a1', 'a4');"
          "UPDATE messages SET category = 'reply' WHERE id IN ('a2', 'a3', 'a5')");
    // The sender's own messages carry reply more often than info, yet info is the answer: reply
    // depends on the single conversation and is not counted as a usual category.
    EXPECT_EQ(sender_usual_category(s.db(), "ann@ex.com"), "info");
    EXPECT_EQ(sender_usual_category(s.db(), "nobody@ex.com"), std::nullopt);

    ASSERT_TRUE(assign_thread_project(s.db(), "ta", 3, true).ok());
    ASSERT_TRUE(assign_thread_project(s.db(), "tb", 4, false).ok());
    // The last argument is the smallest number of threads that counts as an answer. One manual
    // assignment to project 3 meets 1 but not 2. tb does not compete, being an automatic
    // assignment on sent mail.
    EXPECT_EQ(sender_project_counts(s.db(), "ann@ex.com", 1), 3);
    EXPECT_EQ(sender_project_counts(s.db(), "ann@ex.com", 2), std::nullopt);
    ASSERT_TRUE(assign_thread_project(s.db(), "tc", 5, true).ok());
    EXPECT_EQ(sender_project_counts(s.db(), "ann@ex.com", 1), std::nullopt);
}

TEST(Senders, OnlyTheNewest5000MessagesCount) {
    StoreTest s;
    s.add({{"old", "t-old", "INBOX", 0, "s", "bulk@ex.com"}});
    // Adds m1 to m5000, dated 1 to 5000. The first message, dated 0, is then the 5001st newest and
    // falls outside the window, so t-old must not appear. One recursive query does this much
    // faster than adding messages one by one.
    s.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
          "INSERT INTO messages (id, thread_id, from_addr, internal_date, labels) "
          "SELECT 'm' || i, 't-new', 'bulk@ex.com', i, 'INBOX' FROM n");
    EXPECT_EQ(*sender_thread_rows(s.db(), "bulk@ex.com", false), Ids{"t-new"});
}

// Returns each name with its stored position, so a gap in the numbering is visible and not only
// the order.
std::vector<std::pair<std::string, std::int64_t>> stored_projects(StoreTest& s) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    auto st = s.db().with_writer([&](Connection& c) {
        return query(
            c, "SELECT name, position FROM projects ORDER BY position", {},
            [&](const Statement& r) { out.emplace_back(r.column_text(0), r.column_int64(1)); });
    });
    EXPECT_TRUE(st.ok());
    return out;
}

TEST(Projects, ReplaceKeepsPositionsAndIsAllOrNothing) {
    StoreTest s;
    // t7 and t8 belong to real projects. t0 and tm have project 0, meaning none, the first set
    // automatically and the second by hand.
    s.sql(
        "INSERT INTO projects (id, name, position) VALUES (7, 'Seven', 0), (8, 'Eight', 1);"
        "INSERT INTO thread_project VALUES ('t7', 7, 0), ('t8', 8, 1), ('t0', 0, 0), ('tm', 0, 1)");
    // Position comes from the place in the list and not from the field, so the 99 is ignored. The
    // blank name is skipped but still uses up position 2, which is why C lands on 3. Ids 0 and -1
    // both mean a new project, and names and descriptions are trimmed.
    std::vector<records::Project> list = {
        {0, " A ", " desc ", 0}, {7, "Seven!", "", 99}, {0, "   ", "", 0}, {-1, "C", "", 0}};
    ASSERT_TRUE(replace_projects(s.db(), list, false).ok());
    using P = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(stored_projects(s), (P{{"A", 0}, {"Seven!", 1}, {"C", 3}}));
    EXPECT_EQ(thread_project_id(s.db(), "t7"), 7);
    // Project 8 is not in the list, so it is deleted together with its assignment, even though
    // that one was made by hand.
    EXPECT_EQ(thread_project_id(s.db(), "t8"), std::nullopt);
    auto projects = projects_with_counts(s.db());
    ASSERT_EQ(projects->size(), 3u);
    EXPECT_EQ((*projects)[0].description, "desc");
    EXPECT_EQ((*projects)[1].threads, 1);

    // Y is inserted before the trigger rejects Z, so the call fails in the middle of its work.
    // Both the new row and the removal of the old projects must be rolled back.
    s.sql("CREATE TRIGGER boom BEFORE INSERT ON projects WHEN NEW.name = 'Z' "
          "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto failed = replace_projects(s.db(), {{0, "Y", "", 0}, {0, "Z", "", 0}}, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().starts_with("DB klaida: "));
    EXPECT_EQ(stored_projects(s), (P{{"A", 0}, {"Seven!", 1}, {"C", 3}}));
    EXPECT_EQ(thread_project_id(s.db(), "t7"), 7);

    // An empty list is valid and removes every project. Of the assignments only tm remains: a
    // decision by hand that a thread has no project does not depend on any project existing.
    ASSERT_TRUE(replace_projects(s.db(), {}, false).ok());
    EXPECT_TRUE(stored_projects(s).empty());
    auto left = s.db().with_writer([](Connection& c) {
        return query_text(c, "SELECT group_concat(thread_id) FROM thread_project");
    });
    EXPECT_EQ(left.value(), "tm");
}

// A stored manual choice is kept against an automatic one; in every other combination the new
// assignment replaces the old. The case {true, false} is the only one that stays at project 1.
TEST(Projects, ManualWins) {
    const struct {
        std::optional<bool> stored_manual;
        bool manual;
        std::int64_t expected_project;
        std::int64_t expected_manual;
    } cases[] = {
        {std::nullopt, false, 2, 0}, {std::nullopt, true, 2, 1}, {false, false, 2, 0},
        {false, true, 2, 1},         {true, false, 1, 1},        {true, true, 2, 1},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, so a manual row from one case cannot block the next.
        StoreTest s;
        if (c.stored_manual) {
            ASSERT_TRUE(assign_thread_project(s.db(), "t", 1, *c.stored_manual).ok());
        }
        ASSERT_TRUE(assign_thread_project(s.db(), "t", 2, c.manual).ok());
        auto row = s.db().with_writer([](Connection& c2) {
            return query_text(c2, "SELECT project_id || ',' || manual FROM thread_project");
        });
        EXPECT_EQ(row.value(),
                  std::to_string(c.expected_project) + "," + std::to_string(c.expected_manual));
    }
    StoreTest s;
    // Project 0 set by hand is stored as a row, but reads back as nullopt, just like a thread that
    // has no row at all.
    ASSERT_TRUE(assign_thread_project(s.db(), "t", 0, true).ok());
    EXPECT_EQ(thread_project_id(s.db(), "t"), std::nullopt);
    EXPECT_EQ(thread_project_id(s.db(), "none"), std::nullopt);
}

TEST(Projects, SmallEditsAndReads) {
    StoreTest s;
    EXPECT_EQ(*insert_project(s.db(), " First ", "Label_7"), 1);
    s.sql("UPDATE projects SET position = 3");
    auto second = insert_project(s.db(), "Second", "");
    ASSERT_TRUE(rename_project(s.db(), *second, " Renamed ").ok());
    ASSERT_TRUE(set_project_gmail_label(s.db(), *second, "Label_8").ok());
    auto labels = project_labels(s.db());
    ASSERT_EQ(labels->size(), 2u);
    // Names as a Gmail label gives them, blanks kept: a trimmed copy would differ from the label.
    EXPECT_EQ((*labels)[0].name, " First ");
    EXPECT_EQ((*labels)[1].name, " Renamed ");
    EXPECT_EQ((*labels)[1].gmail_label, "Label_8");

    s.add({{"a", "ta", "INBOX", 10, "hello", "x@ex.com"},
           {"b", "ta", "DRAFT", 20},
           {"c", "tb", "INBOX", 30, "auto"}});
    ASSERT_TRUE(assign_thread_project(s.db(), "ta", 1, true).ok());
    ASSERT_TRUE(assign_thread_project(s.db(), "tb", 1, false).ok());
    // Only assignments made by hand serve as examples, so tb, assigned automatically, is missing.
    auto examples = manual_project_examples(s.db(), 40);
    ASSERT_EQ(examples->size(), 1u);
    EXPECT_EQ((*examples)[0].project_id, 1);
    // Messages from both threads, newest first: c at 30, then a at 10. The draft b is left out.
    // With a limit of 1 only c remains.
    EXPECT_EQ(ids_of(*project_messages(s.db(), 1, 12)), (Ids{"c", "a"}));
    EXPECT_EQ(ids_of(*project_messages(s.db(), 1, 1)), Ids{"c"});
    EXPECT_EQ(project_thread_ids(s.db(), 1)->size(), 2u);
    // Deleting the project must also delete its assignments, or its id would still lead to
    // threads.
    ASSERT_TRUE(delete_project(s.db(), 1).ok());
    EXPECT_TRUE(project_thread_ids(s.db(), 1)->empty());
}

// start also sets the message date, and the end is one millisecond later, so a single number
// places an invite in both orders.
records::InviteRow invite(std::string message, std::string uid, std::int64_t start,
                          std::string status = "needsAction", std::string method = "REQUEST") {
    records::InviteRow i;
    i.message_id = std::move(message);
    i.uid = std::move(uid);
    i.method = std::move(method);
    i.status = std::move(status);
    i.start_ms = start;
    i.end_ms = start + 1;
    i.internal_date = start;
    i.ics = "BEGIN:VCALENDAR";
    return i;
}

TEST(Invites, StoreAndReminders) {
    StoreTest s;
    // In milliseconds: the reminder window runs ten minutes ahead of now and, as the rows below
    // show, just under five minutes back.
    constexpr std::int64_t now = 10'000'000, lead = 600'000;
    auto all_day = invite("ad", "u-ad", now);
    all_day.all_day = true;
    // Each row sits on one side of a limit. 10,600,000 is exactly now plus lead and still counts,
    // while one more millisecond is too late. A start 300,000 ago is past, 299,999 ago is still
    // due. Declined, cancelled and all-day invites are never due, though their times fit.
    for (const auto& i :
         {invite("edge", "u1", now + lead), invite("late", "u2", now + lead + 1),
          invite("past", "u3", now - 300'000), invite("recent", "u4", now - 299'999),
          invite("declined", "u5", now, "declined"),
          invite("cancel", "u6", now, "needsAction", "CANCEL"), all_day})
        ASSERT_TRUE(upsert_invite(s.db(), i).ok());
    auto due = due_invite_reminders(s.db(), now, lead);
    ASSERT_TRUE(due.ok());
    Ids got;
    for (const auto& i : *due)
        got.push_back(i.message_id);
    EXPECT_EQ(got, (Ids{"edge", "recent"}));
    // Marking goes by uid and not by message id. It removes edge from the due list and leaves
    // recent.
    ASSERT_TRUE(mark_invite_reminded(s.db(), "u1").ok());
    EXPECT_EQ(due_invite_reminders(s.db(), now, lead)->size(), 1u);

    auto stored = get_invite(s.db(), "edge");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->reminded);
    EXPECT_EQ(stored->ics, "BEGIN:VCALENDAR");
    // Storing the same invite again clears the reminded mark, so an updated meeting can be
    // announced once more.
    ASSERT_TRUE(upsert_invite(s.db(), invite("edge", "u1", now + lead)).ok());
    EXPECT_FALSE(get_invite(s.db(), "edge")->reminded);
    EXPECT_EQ(get_invite(s.db(), "missing"), std::nullopt);
}

TEST(Invites, MeetingsStayConsistent) {
    StoreTest s;
    auto older = invite("m1", "u", 1);
    auto newer = invite("m2", "u", 2);
    auto cancelled = invite("m3", "u", 3, "cancelled", "CANCEL");
    for (const auto& i : {older, newer, cancelled, invite("m4", "u", 0)})
        ASSERT_TRUE(upsert_invite(s.db(), i).ok());
    // The newest other invite with the same uid, skipping cancellations: m3 is newer but has
    // method CANCEL, so m2 is returned. With m2 left out, m1 at 1 beats m4 at 0.
    EXPECT_EQ(other_invite_for_uid(s.db(), "u", "m4")->message_id, "m2");
    EXPECT_EQ(other_invite_for_uid(s.db(), "u", "m2")->message_id, "m1");
    // The status goes to every invite of the uid except the one named last. m3 keeps its cancelled
    // status, since a cancelled meeting must not be revived by an answer.
    ASSERT_TRUE(sync_invite_status(s.db(), "u", "superseded", "m4").ok());
    EXPECT_EQ(get_invite(s.db(), "m1")->status, "superseded");
    EXPECT_EQ(get_invite(s.db(), "m3")->status, "cancelled");
    EXPECT_EQ(get_invite(s.db(), "m4")->status, "needsAction");
}

TEST(Invites, CandidateIds) {
    StoreTest s;
    // This one is recognised only by its file name, in capitals and with a general content type.
    // The next has a meaningless name and is recognised by its type alone.
    records::Attachment ics{"a", "MEETING.ICS", "application/octet-stream", 1, std::nullopt};
    records::Attachment cal{"b", "x", "text/calendar", 1, std::nullopt};
    records::Attachment pdf{"c", "x.pdf", "application/pdf", 1, std::nullopt};
    s.add({{"upper", "t", "INBOX", 20, "s", "x", "y", "", "b", {ics}},
           {"cal", "t", "INBOX", 10, "s", "x", "y", "", "b", {cal}},
           {"sent", "t", "SENT", 30, "s", "x", "y", "", "b", {cal}},
           {"pdf", "t", "INBOX", 40, "s", "x", "y", "", "b", {pdf}},
           {"stored", "t", "INBOX", 50, "s", "x", "y", "", "b", {cal}},
           {"old", "t", "INBOX", 1, "s", "x", "y", "", "b", {cal}}});
    ASSERT_TRUE(upsert_invite(s.db(), invite("stored", "u", 0)).ok());
    // Oldest first. sent is outgoing mail, pdf has no calendar attachment, old lies before 5 and
    // stored already has an invite row, so none of them is a candidate.
    EXPECT_EQ(*invite_candidate_ids(s.db(), 5, 30), (Ids{"cal", "upper"}));
}

TEST(CalCache, WindowsReplaceAndUpsert) {
    StoreTest s;
    ASSERT_TRUE(replace_cal_events(
                    s.db(), 0, 1000,
                    {{"before", 50, 100, "B"}, {"inside", 200, 300, "I"}, {"far", 5000, 6000, "F"}})
                    .ok());
    // An event that ends exactly where the window starts does not overlap it: B ends at 100 and
    // appears only when the window starts at 99.
    EXPECT_EQ(*cal_events_between(s.db(), 100, 400), Ids{"I"});
    EXPECT_EQ(*cal_events_between(s.db(), 99, 400), (Ids{"B", "I"}));
    // Clears the window from 150 to 400, which removes inside, and then stores far at its new
    // time. B lies outside the window and is kept.
    ASSERT_TRUE(replace_cal_events(s.db(), 150, 400, {{"far", 160, 170, "F2"}}).ok());
    EXPECT_EQ(*cal_events_between(s.db(), 0, 10000), (Ids{"B", "F2"}));
    ASSERT_TRUE(replace_cal_events(s.db(), 0, 1000, {}).ok());
    EXPECT_TRUE(cal_events_between(s.db(), 0, 10000)->empty());

    ASSERT_TRUE(save_cal_event(s.db(), "x", 10, 20, "X").ok());
    ASSERT_TRUE(save_cal_event(s.db(), "y", 30, 40, "Y").ok());
    // Saving an id that exists replaces its row, so x is listed once, with its new title.
    ASSERT_TRUE(save_cal_event(s.db(), "x", 10, 25, "X2").ok());
    EXPECT_EQ(*cal_events_between(s.db(), 0, 100), (Ids{"X2", "Y"}));
    ASSERT_TRUE(delete_cal_event(s.db(), "x").ok());
    // Deleting an unknown event is not an error.
    ASSERT_TRUE(delete_cal_event(s.db(), "never").ok());
    EXPECT_EQ(*cal_events_between(s.db(), 0, 100), Ids{"Y"});

    // The replacement first clears Y and writes z, then fails on bad. Y must be back afterwards
    // and z must be gone.
    s.sql("CREATE TRIGGER boom BEFORE INSERT ON cal_events WHEN NEW.id = 'bad' "
          "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    EXPECT_FALSE(replace_cal_events(s.db(), 0, 100, {{"z", 1, 2, "Z"}, {"bad", 1, 2, ""}}).ok());
    EXPECT_EQ(*cal_events_between(s.db(), 0, 100), Ids{"Y"});
}

TEST(Scheduled, RowsClaimsAndSummaries) {
    StoreTest s;
    EXPECT_TRUE(scheduled_rows(s.db())->empty());
    // The payload is stored as plain text and not parsed, so broken JSON comes back unchanged.
    auto a = *insert_scheduled(s.db(), "send", 300, "{not json", "A");
    auto b = *insert_scheduled(s.db(), "undo_send", 100, "{}", "B");
    EXPECT_GT(b, a);
    auto rows = *scheduled_rows(s.db());
    ASSERT_EQ(rows.size(), 2u);
    // Rows are ordered by their run time, not by id: 100 comes before 300 although it was inserted
    // later.
    EXPECT_EQ(rows[0].kind, "undo_send");
    EXPECT_EQ(rows[1].payload, "{not json");
    EXPECT_EQ(*take_scheduled(s.db(), a), false) << "only waiting undo_send rows are taken";
    EXPECT_EQ(*take_scheduled(s.db(), b), true);
    // Taking deletes the row, so a second attempt finds nothing. That is reported as false and not
    // as an error, just like an id that never existed.
    EXPECT_EQ(*take_scheduled(s.db(), b), false);
    EXPECT_EQ(*take_scheduled(s.db(), 12345), false);
    EXPECT_TRUE(delete_scheduled(s.db(), 12345).ok());
    // b had the highest id and is already gone, yet its number is not given out again. A late
    // caller that still holds the old id therefore cannot hit a new row.
    EXPECT_GT(*insert_scheduled(s.db(), "send", 1, "", ""), b);

    EXPECT_EQ(cached_thread_summary(s.db(), "t", "m1"), std::nullopt);
    ASSERT_TRUE(save_thread_summary(s.db(), "t", "m1", "one").ok());
    EXPECT_EQ(cached_thread_summary(s.db(), "t", "m1"), "one");
    EXPECT_EQ(cached_thread_summary(s.db(), "t", "m2"), std::nullopt);
    // A thread has one summary, tied to the message it was made for. Saving for m2 replaces the
    // one for m1, and asking with any other message id gives nothing.
    ASSERT_TRUE(save_thread_summary(s.db(), "t", "m2", "two").ok());
    EXPECT_EQ(cached_thread_summary(s.db(), "t", "m2"), "two");
    EXPECT_EQ(cached_thread_summary(s.db(), "t", "m1"), std::nullopt);
}

// The claim protocol: one claim wins, marks move only from their state, a cancel deletes only a
// waiting or parked row, and parking makes an undo a send.
TEST(Scheduled, ClaimStates) {
    StoreTest s;
    auto id = *insert_scheduled(s.db(), "undo_send", 1, "{}", "");
    EXPECT_TRUE(*claim_scheduled(s.db(), id));
    EXPECT_FALSE(*claim_scheduled(s.db(), id));
    EXPECT_FALSE(*take_scheduled(s.db(), id));
    // The result has three values: true when the row was deleted, false when it exists but is
    // already claimed, and nullopt when there is no such row, as the last line shows.
    EXPECT_EQ(*cancel_scheduled_row(s.db(), id), std::optional<bool>(false));
    // The row is claimed and not yet on_wire, so a change that starts from on_wire matches nothing
    // and leaves it as it was.
    EXPECT_FALSE(*mark_scheduled(s.db(), id, ScheduledState::on_wire, ScheduledState::accepted));
    EXPECT_TRUE(*mark_scheduled(s.db(), id, ScheduledState::claimed, ScheduledState::on_wire));
    ASSERT_TRUE(park_scheduled(s.db(), id));
    auto rows = *scheduled_rows(s.db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "send");
    EXPECT_EQ(rows[0].state, 3);
    // Releasing counts one attempt and puts the row back where a cancel is allowed again.
    ASSERT_TRUE(release_scheduled(s.db(), id));
    EXPECT_EQ(scheduled_rows(s.db())->at(0).attempts, 1);
    EXPECT_EQ(*cancel_scheduled_row(s.db(), id), std::optional<bool>(true));
    EXPECT_EQ(*cancel_scheduled_row(s.db(), id), std::nullopt);
}

// Eight threads race for the same row in each of 50 rounds. Taking has to be a single atomic step:
// with a separate look and delete, two threads could both believe they had it.
TEST(Scheduled, ExactlyOneClaimWins) {
    StoreTest s;
    for (int round = 0; round < 50; ++round) {
        auto id = *insert_scheduled(s.db(), "undo_send", 1, "{}", "");
        std::atomic<int> winners = 0;
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; ++i)
            workers.emplace_back([&] {
                // A store error counts as not winning, so a round in which every attempt failed
                // would show 0 winners and fail the test.
                if (take_scheduled(s.db(), id).value_or(false))
                    ++winners;
            });
        // The threads use id and winners by reference, so all must be finished before the count is
        // read and the round's variables go away.
        for (auto& w : workers)
            w.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

} // namespace
} // namespace brindlet::db::test
