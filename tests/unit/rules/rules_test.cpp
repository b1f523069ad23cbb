/*
 * Checks how mail rules are loaded, matched and cleaned, and how a message gets its project and
 * category from rules, sender choices, past mail and heuristics. Most tests use a fixture that
 * opens a new store in a temporary folder and fills it through the db functions. Faster paths are
 * held against slower ones: SenderHistory against a query for each sender, and new_mail_to_notify
 * against a choice made per message. Order matters inside these tests, because later steps change
 * the stored history that earlier answers rested on.
 */
#include "db/db.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/senders.h"
#include "db/settings.h"
#include "rules/rules.h"
#include "shell/notify_rules.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::rules {
namespace {

using records::MessageView;
using records::Rule;

// bulk stays empty here, which the heuristics treat differently from "none", so tests that want a
// decided category set it themselves. The shared date of 1000 matters just where several messages
// of a thread are compared.
MessageView message(std::string id, std::string thread, std::string from,
                    std::string labels = "INBOX") {
    MessageView m;
    m.id = std::move(id);
    m.thread_id = std::move(thread);
    m.from_addr = std::move(from);
    m.labels = std::move(labels);
    m.internal_date = 1000;
    return m;
}

class Rules : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "main.sqlite3");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
    }
    // An ASSERT in a helper returns from the helper alone; the test is marked as failed but goes
    // on with its next line.
    void store(const MessageView& m) { ASSERT_TRUE(db::upsert_message(*db_, m)); }
    // It returns a value, so ASSERT cannot be used here: a failed insert is reported by EXPECT and
    // the caller gets 0.
    std::int64_t project(const std::string& name) {
        auto id = db::insert_project(*db_, name, "");
        EXPECT_TRUE(id);
        return id ? *id : 0;
    }
    // A stored thread from the sender, filed by hand.
    void filed(const std::string& thread, const std::string& from, std::int64_t project_id) {
        // The message id comes from the thread name, so filing the same thread twice would update
        // one message instead of adding a second.
        store(message("m-" + thread, thread, from));
        ASSERT_TRUE(db::assign_thread_project(*db_, thread, project_id, true));
    }

    // Declared before db_ so that it is destroyed after it: the store is closed before its folder
    // goes away.
    testing::TestFolder dir_;
    db::DbHandle db_;
};

TEST(RuleMatches, Fields) {
    MessageView m = message("m", "t", "Jonas Jonaitis <jonas@uab.lt>");
    m.to_addr = "me@x.lt";
    m.cc = "boss@firm.lt";
    m.subject = "Sąskaita Nr. 5";
    // The value is a comma-separated list, and one part found in the field is enough: in "petras,
    // JONAITIS" the first part misses and the second, trimmed and compared without regard to case,
    // matches. Blank parts are dropped, so " , ," matches nothing, although an empty string is
    // contained in any text. A field name the matcher does not know gives false.
    struct Case {
        const char* field;
        const char* value;
        bool expected;
    } cases[] = {
        {"from", "petras, JONAITIS", true}, // the display name counts
        {"from", " , ,", false},
        {"from", "", false},
        {"to", "boss@firm", true}, // cc is examined too
        {"subject", "SĄSKAITA", true},
        {"subject", "order", false},
        {"body", "jonas", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rule_matches({"", c.field, c.value, "folder", "1"}, m), c.expected)
            << c.field << " " << c.value;
}

TEST_F(Rules, LoadIgnoresUnreadableLists) {
    // A setting that was not saved yet gives an empty list, not an error, and broken JSON is
    // treated alike. A fault in the saved rules therefore does not stop mail from being sorted.
    EXPECT_TRUE(load_mail_rules(*db_)->empty());
    ASSERT_TRUE(db::db_set_setting(*db_, "mail_rules", "{not json"));
    EXPECT_TRUE(load_mail_rules(*db_)->empty());
    ASSERT_TRUE(db::db_set_setting(
        *db_, "mail_rules",
        R"([{"id":"r1","field":"from","value":"a","action":"folder","target":"2"}])"));
    // value_or turns a failed read into an empty list, which then shows up as a plain mismatch.
    EXPECT_EQ(load_mail_rules(*db_).value_or({}),
              (std::vector<Rule>{{"r1", "from", "a", "folder", "2"}}));
}

TEST_F(Rules, ProjectFromRulesThenSenderThenDomain) {
    // Three uab.lt threads all go to the first project. The gmail.com ones are split: tomas has
    // one thread in each project, so neither he nor his domain points to a single one.
    const auto first = project("A"), second = project("B");
    filed("t1", "Ona <ona@uab.lt>", first);
    filed("t2", "ona@uab.lt", first);
    filed("t3", "petras@uab.lt", first);
    filed("t4", "jurgis@gmail.com", second);
    filed("t5", "tomas@gmail.com", second);
    filed("t6", "tomas@gmail.com", first);

    const std::vector<Rule> none;
    // Both rules match ona, but the target "12x" of the first is no number.
    const std::vector<Rule> bad{{"", "from", "ona", "folder", "12x"},
                                {"", "from", "ona", "folder", "7"}};
    // The first rule does not match and is skipped, so its 9 must not appear; "+7" is read as 7.
    const std::vector<Rule> good{{"", "subject", "zzz", "folder", "9"},
                                 {"", "from", "ona", "folder", "+7"}};
    EXPECT_EQ(project_for_message(*db_, good, message("n", "n", "ona@uab.lt")), 7);
    // The first matching rule settles the matter even when its target cannot be read: neither the
    // next rule, with 7, nor the sender's own threads, which would give the first project, are
    // used after it.
    EXPECT_EQ(project_for_message(*db_, bad, message("n", "n", "ona@uab.lt")), std::nullopt);
    // Her two threads count together although one was stored with a display name and the other
    // with the bare address.
    EXPECT_EQ(project_for_message(*db_, none, message("n", "n", "ona@uab.lt")), first);
    // No thread of her own, but two from the domain in one project only.
    EXPECT_EQ(project_for_message(*db_, none, message("n", "n", "naujas@uab.lt")), first);
    // Two projects for tomas; a public domain never decides.
    EXPECT_EQ(project_for_message(*db_, none, message("n", "n", "tomas@gmail.com")), std::nullopt);
    EXPECT_EQ(project_for_message(*db_, none, message("n", "n", "kitas@gmail.com")), std::nullopt);
    // An empty From has neither an address nor a domain to look up, so no project is chosen.
    EXPECT_EQ(project_for_message(*db_, none, message("n", "n", "")), std::nullopt);
}

TEST_F(Rules, CategoryHeuristics) {
    // Puts the phrase in front of 1500 other characters. The table expects "people" for it but
    // "newsletter" for a body that ends with such a phrase, because the phrase counts just near
    // the end of the body.
    const std::string tail_unsubscribe = "Unsubscribe here" + std::string(1500, 'x');
    // An expected nullopt means undecided, which is a different answer from "other". Order words
    // in the subject turn a promotion into "info", but not a forum message.
    struct Case {
        const char* from;
        const char* subject;
        const char* labels;
        const char* bulk;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {"shop@shop.lt", "Your order", "CATEGORY_PROMOTIONS", "", "", "info"},
        {"shop@shop.lt", "Big sale", "CATEGORY_PROMOTIONS", "", "", "newsletter"},
        {"x@forum.lt", "Your order", "CATEGORY_FORUMS", "", "", "newsletter"},
        {"x@soc.lt", "hi", "CATEGORY_SOCIAL", "", "", "info"},
        {"list@l.lt", "weekly", "INBOX", "list", "", "newsletter"},
        {"noreply@l.lt", "weekly", "INBOX", "list", "", "info"},
        {"alerts-eu@bank.lt", "hi", "INBOX", "none", "", "info"},
        {"alertsbot@bank.lt", "hi", "INBOX", "none", "", "people"},
        {"my-no-reply-box@bank.lt", "hi", "INBOX", "none", "", "info"},
        {"x@a.lt", "hi", "INBOX", "auto", "", "info"},
        {"news@paper.lt", "hi", "INBOX", "none", "", "newsletter"},
        {"p@a.lt", "hi", "INBOX", "none", "... Atsisakyti prenumeratos", "newsletter"},
        {"p@a.lt", "hi", "INBOX", "none", tail_unsubscribe, "people"},
        {"p@a.lt", "hi", "CATEGORY_PERSONAL", "none", "", "people"},
        {"p@a.lt", "hi", "CATEGORY_PERSONAL", "", "", std::nullopt},
        {"p@a.lt", "Jūsų sąskaita", "INBOX", "none", "", std::nullopt},
        {"p@a.lt", "hi", "INBOX", "", "", std::nullopt},
    };
    // No rules are given and nothing is stored, so the answers rest on the message's own fields
    // alone.
    const std::vector<Rule> none;
    // The sender's name is compared by whole words: "alerts-eu" and "my-no-reply-box" are
    // automatic senders, "alertsbot" is not. Such a sender also outranks a list header, so noreply
    // with bulk "list" gives "info". "none" means known not to be bulk and allows "people"; with
    // an empty bulk the same message stays undecided, and so does one with "none" whose subject
    // speaks of an invoice.
    for (const auto& c : cases) {
        MessageView m = message("m", "t", c.from, c.labels);
        m.subject = c.subject;
        m.bulk = c.bulk;
        m.body_text = c.body;
        EXPECT_EQ(category_for_message(*db_, none, m), c.expected) << c.from << " " << c.subject;
    }
}

TEST_F(Rules, CategoryRulesSenderChoiceAndHistory) {
    // With bulk empty and a neutral sender, the heuristics have no answer for this one, which
    // makes any category it gets below the work of a rule or of history.
    MessageView undecided = message("m1", "t1", "Ona <ona@uab.lt>");
    // By itself this one is "info", from the sender name and from bulk "auto", so a different
    // answer below shows that something outranked the heuristics.
    MessageView info = message("m2", "t2", "alerts@uab.lt");
    info.bulk = "auto";
    const std::vector<Rule> rules{{"", "from", "ona", "category", "vip"}};
    EXPECT_EQ(category_for_message(*db_, rules, undecided), "vip"); // unchecked target
    EXPECT_EQ(category_for_message(*db_, {}, undecided), std::nullopt);

    // The sender's usual category overrides the heuristics.
    MessageView old = message("m0", "t0", "alerts@uab.lt");
    // One categorized thread from the address is enough to form its usual category.
    store(old);
    ASSERT_TRUE(db::update_thread_category(*db_, "t0", "newsletter"));
    EXPECT_EQ(category_for_message(*db_, {}, info), "newsletter");

    // A sent message in the thread makes an undecided one "people", not a decided one.
    store(message("s1", "t1", "me@x.lt", "SENT"));
    store(message("s2", "t2", "me@x.lt", "SENT"));
    EXPECT_EQ(category_for_message(*db_, {}, undecided), "people");
    EXPECT_EQ(category_for_message(*db_, {}, info), "newsletter");

    // The sender choice is saved under the bare address but applies to a From with a display name.
    // It also outranks the "people" that the sent message gave a moment before.
    ASSERT_TRUE(db::set_sender_rule(*db_, "ona@uab.lt", "category", "other"));
    EXPECT_EQ(category_for_message(*db_, {}, undecided), "other");
}

// One history for many messages answers as the store's own query does for each.
TEST_F(Rules, SenderHistoryAnswersAsTheStore) {
    struct Sent {
        std::string to, cc, labels;
    };
    // Recipients are found in To and in Cc, behind display names and in any letter case. The third
    // message lacks the SENT label, so petras must not count as written to. The ids are "s" plus
    // the To text, which later steps use to find these messages again.
    for (const Sent& sent : std::vector<Sent>{{"Ona <Ona@UAB.lt>", "", "SENT"},
                                              {"a@x.lt", "Ąžuolas <zz@x.lt>, JONAS@x.lt", "SENT"},
                                              {"petras@x.lt", "", "INBOX"}}) {
        MessageView m = message("s" + sent.to, "ts" + sent.to, "me@x.lt", sent.labels);
        m.to_addr = sent.to;
        m.cc = sent.cc;
        store(m);
    }
    // (From, category) of one thread each: upper case, a longer address holding a shorter one,
    // "reply" left out, a tie, and one From value in several categories.
    const std::vector<std::pair<std::string, std::string>> filed = {
        {"Ieva <ieva@x.lt>", "info"},
        {"Ona <ona@uab.lt>", "people"},
        {"Ona <ona@uab.lt>", "people"},
        {"ONA@UAB.LT", "info"},
        {"xona@uab.lt", "info"},
        {"xona@uab.lt", "info"},
        {"r@x.lt", "reply"},
        {"r@x.lt", "reply"},
        {"r@x.lt", "other"},
        {"tie@x.lt", "newsletter"},
        {"tie@x.lt", "info"},
        {"Ąžuolas <zz@x.lt>", "newsletter"},
    };
    // The position in the list becomes the ids, c0 with tc0 up to c11 with tc11. The writes
    // further down name rows by these numbers, so a new entry belongs at the end.
    for (std::size_t i = 0; i < filed.size(); ++i) {
        const std::string thread = "tc" + std::to_string(i);
        store(message("c" + std::to_string(i), thread, filed[i].first));
        ASSERT_TRUE(db::update_thread_category(*db_, thread, filed[i].second));
    }
    ASSERT_TRUE(db::set_sender_rule(*db_, "Ieva <ieva@x.lt>", "category", "newsletter"));
    // Besides whole addresses there are mere fragments ("x.lt", "lt" and an empty string), a quote
    // mark, a trailing comma and a repeated sender. These are inputs where a lookup through an
    // index could easily differ from the store's own query.
    const std::vector<std::string> senders = {
        "ona@uab.lt",  "jonas@x.lt", "zz@x.lt",     "ąžuolas", "petras@x.lt", "x.lt",   "ieva@x.lt",
        "nobody@x.lt", "ona@uab.lt", "xona@uab.lt", "r@x.lt",  "tie@x.lt",    "uab.lt", "",
        "lt",          "q\"t@x.lt",  "ieva2@x.lt",  "a@x.lt,"};
    const std::vector<std::string> froms = {"Ieva <ieva@x.lt>",  "ieva@x.lt",
                                            "Ona <ONA@uab.lt>",  "",
                                            "Ąžuolas <zz@x.lt>", "Kas <q\"t@x.lt>"};
    // Asked one by one, and read ahead through the substring indexes.
    auto answers_as_the_store = [&] {
        // The indexed reads answer themselves rather than leaving it to the whole-store ones.
        auto sent = db::sent_to_any(*db_, {"a@x.lt", "nobody@x.lt"});
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(*sent, std::vector<std::string>{"a@x.lt"});
        auto counts = db::address_category_counts(*db_, {"tie@x.lt"});
        ASSERT_TRUE(counts) << counts.error();
        EXPECT_EQ(counts->size(), 2u);
        SenderHistory history(*db_);
        SenderHistory ahead(*db_);
        // read_senders gets both lists joined, since chosen_category is asked below for the full
        // From values and not just for the addresses.
        std::vector<std::string> all = senders;
        all.insert(all.end(), froms.begin(), froms.end());
        ahead.read_senders(all);
        // The expected values are read from the store each time instead of being written out, so
        // the same checks hold before and after the writes.
        for (const auto& sender : senders) {
            SCOPED_TRACE(sender);
            EXPECT_EQ(history.has_sent_to(sender), db::has_sent_to(*db_, sender));
            EXPECT_EQ(history.usual_category(sender), db::sender_usual_category(*db_, sender));
            EXPECT_EQ(ahead.has_sent_to(sender), db::has_sent_to(*db_, sender));
            EXPECT_EQ(ahead.usual_category(sender), db::sender_usual_category(*db_, sender));
        }
        for (const auto& from : froms) {
            SCOPED_TRACE(from);
            EXPECT_EQ(history.chosen_category(from), db::get_sender_rule(*db_, from, "category"));
            EXPECT_EQ(ahead.chosen_category(from), db::get_sender_rule(*db_, from, "category"));
        }
    };
    answers_as_the_store();

    // The indexes follow later writes: a From changed, a category taken away and another
    // given, a sent message's Cc changed, a SENT label dropped, rows deleted.
    store(message("c0", "tc0", "Ieva <ieva2@x.lt>"));
    ASSERT_TRUE(db::update_thread_category(*db_, "tc1", "reply"));
    ASSERT_TRUE(db::update_thread_category(*db_, "tc6", "info"));
    MessageView sent = message("sa@x.lt", "tsa@x.lt", "me@x.lt", "SENT");
    sent.to_addr = "a@x.lt";
    sent.cc = "Kas <Q\"T@x.lt>";
    store(sent);
    // The message to Ona loses SENT, so it must stop counting as mail sent to her although it is
    // still stored.
    ASSERT_TRUE(db::set_message_labels(*db_, "sOna <Ona@UAB.lt>", {"INBOX"}));
    ASSERT_TRUE(db::delete_message(*db_, "c4"));
    ASSERT_TRUE(db::delete_message(*db_, "c11"));
    answers_as_the_store();

    // A store made before the indexes gets them at its next open, filled from the messages.
    ASSERT_TRUE(db_->with_writer([](db::Connection& conn) {
        return db::exec_batch(conn, "DROP TABLE msg_fts_senders; DROP TRIGGER msg_fts_sent_to_ai;");
    }));
    // Closes the store first, so that the open below does its setup again. The messages written so
    // far are still in the file and are the source from which the dropped table must be filled.
    db_.reset();
    auto reopened = db::open_db(dir_.path() / "main.sqlite3");
    ASSERT_TRUE(reopened) << reopened.error();
    db_ = std::move(*reopened);
    answers_as_the_store();
}

TEST_F(Rules, ThreadCategoryAgainstTheLevel) {
    // The three messages are built so that the heuristics call them "newsletter", "info" and
    // "people" in turn, one for each step of the levels below.
    MessageView news = message("m1", "t1", "news@paper.lt");
    news.bulk = "none";
    MessageView info = message("m2", "t2", "x@a.lt");
    info.bulk = "auto";
    MessageView person = message("m3", "t3", "p@a.lt");
    person.bulk = "none";
    store(news);
    store(info);
    store(person);
    // No message with this id is stored, so its category cannot be read.
    const records::MessageRef missing{"gone", "t9", "a@b.lt", "s"};
    auto passes = [&](const MessageView& m, const char* level) {
        // The answer is whether the message passes the level, not the category itself. The subject
        // of the reference is left empty, as the stored message supplies what is judged.
        return thread_category(*db_, {}, level, {m.id, m.thread_id, m.from_addr, ""});
    };
    // "people" lets through the person but not the info mail, "important" adds info but still
    // stops newsletters, and "all" lets newsletters through too.
    EXPECT_FALSE(passes(info, "people"));
    EXPECT_TRUE(passes(info, "important"));
    EXPECT_FALSE(passes(news, "important"));
    EXPECT_TRUE(passes(news, "all"));
    EXPECT_TRUE(passes(person, "people"));
    // Mail that cannot be looked up passes even the strictest level: the user hears of one message
    // too many rather than missing one.
    EXPECT_TRUE(thread_category(*db_, {}, "people", missing));
    // A stored thread category comes first.
    ASSERT_TRUE(db::update_thread_category(*db_, "t1", "reply"));
    EXPECT_TRUE(passes(news, "people"));
}

// The announcement's one-read choice is the per-message choice on a varied store: stored
// thread categories (some empty, some only on older messages), sent threads and recipients,
// remembered senders, a category rule, the heuristics' inputs, and new mail partly not stored.
TEST_F(Rules, NewMailToNotifyChoosesAsThePerMessageReads) {
    const std::vector<std::string> senders = {"Ona <ona@uab.lt>",       "noreply@shop.lt",
                                              "newsletter@paper.lt",    "Jonas <jonas@x.lt>",
                                              "ieva@gmail.com",         "",
                                              "Petras <petras@firm.lt>"};
    const std::vector<std::string> labels = {
        "INBOX", "INBOX,CATEGORY_PROMOTIONS", "INBOX,CATEGORY_PERSONAL",
        "SENT",  "INBOX,CATEGORY_UPDATES",    "INBOX,CATEGORY_FORUMS"};
    const std::vector<std::string> bulks = {"", "none", "list", "auto"};
    const std::vector<std::string> categories = {"",      "info",       "people",
                                                 "reply", "newsletter", "other"};
    std::vector<records::MessageRef> mail;
    unsigned seed = 7;
    // A small generator with a fixed seed, so a failing store can be built again on the next run.
    // The unsigned multiplication is meant to wrap around, and the result is taken from the upper
    // bits.
    auto next = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 16) % n);
    };
    for (int t = 0; t < 40; ++t) {
        const std::string thread = "t" + std::to_string(t);
        const std::size_t count = 1 + next(3);
        for (std::size_t i = 0; i < count; ++i) {
            MessageView m = message(thread + "-" + std::to_string(i), thread,
                                    senders[next(senders.size())], labels[next(labels.size())]);
            m.bulk = bulks[next(bulks.size())];
            // Four possible dates for up to three messages in a thread, so equal dates occur and
            // both paths have to agree on which message is the latest.
            m.internal_date = 1000 + static_cast<std::int64_t>(next(4));
            m.subject = next(3) == 0 ? "Your order receipt" : "Labas";
            m.to_addr = next(2) == 0 ? "ona@uab.lt" : "me@x.lt";
            if (next(4) == 0)
                m.body_text = "To unsubscribe click here";
            store(m);
            // The category is set after the first message and before the others are stored, which
            // is how some threads have it just on an older message. The 6 has to match the size of
            // categories.
            if (i == 0 && next(2) == 0) {
                ASSERT_TRUE(db::update_thread_category(*db_, thread, categories[next(6)]));
            }
            mail.push_back({m.id, m.thread_id, m.from_addr, m.subject});
        }
    }
    // The thread t3 exists but this message does not, so both paths must treat the message as
    // missing even though its thread has stored data.
    mail.push_back({"not-stored", "t3", "Ona <ona@uab.lt>", "s"});
    mail.push_back(mail.front()); // the same message twice
    ASSERT_TRUE(db::set_sender_rule(*db_, "Jonas <jonas@x.lt>", "category", "newsletter"));
    const std::vector<Rule> rules = {{"r1", "subject", "receipt", "category", "other"}};

    // For "unknown" no particular result is stated; the two paths just have to treat an unfamiliar
    // level the same way.
    for (const char* which : {"people", "important", "all", "unknown"}) {
        for (const auto& rule_set : {std::vector<Rule>{}, rules}) {
            SCOPED_TRACE(std::string(which) + (rule_set.empty() ? "" : " with a rule"));
            const auto prefs = nlohmann::json{{"notifyWhich", which}};
            // The reference result: each stored row gets its category through its own call with
            // its own reads.
            const auto literal =
                shell::messages_to_notify(*db_, prefs, mail, [&](const MessageView& row) {
                    return category_for_message(*db_, rule_set, row);
                });
            const auto read_once = new_mail_to_notify(*db_, rule_set, prefs, mail);
            EXPECT_EQ(read_once, literal);
            if (std::string_view(which) == "people") {
                // Guards the comparison itself: if every message passed, two equal lists would
                // prove little about the choosing.
                EXPECT_LT(literal.size(), mail.size()); // the store holds mail to leave out
            }
        }
    }
}

TEST(NormalizeRules, SavedRules) {
    std::int64_t clock = 1700;
    // Each call gives the next number, so the ids show how often the time was read.
    auto now = [&clock] {
        return clock++;
    };
    const std::string long_value(250, 'a');
    // The second rule has a blank value and the fourth an empty target, so both are dropped and
    // three of the five remain.
    auto kept = normalize_saved_rules({{"", "from", "  ona ", "folder", "3"},
                                       {"", "from", "   ", "folder", "3"},
                                       {"keep", "to", long_value, "label", "L"},
                                       {"", "subject", "x", "category", ""},
                                       {"", "subject", "y", "category", "info"}},
                                      now);
    ASSERT_EQ(kept.size(), 3u);
    // A missing id becomes "r", the time and the position among the kept rules: 1700 and 0 give
    // "r17000". The value was trimmed from "  ona ".
    EXPECT_EQ(kept[0], (Rule{"r17000", "from", "ona", "folder", "3"}));
    EXPECT_EQ(kept[1].id, "keep");
    // Values are cut at 200 characters, here from 250, and an id that is already set is left
    // alone.
    EXPECT_EQ(kept[1].value, std::string(200, 'a'));
    // Neither the dropped rules nor the one with an id took a time, so this is the second reading:
    // 1701 and position 2.
    EXPECT_EQ(kept[2].id, "r17012"); // the time is read again per rule
}

TEST(NormalizeRules, AiCategories) {
    // Answers are trimmed and put in lower case before they are compared. "reply" is not accepted
    // as an answer of its own and becomes "people"; the unknown word "spam" and the number 5 both
    // become "other".
    auto answer = nlohmann::json::parse(
        R"({"t1": " Reply ", "t2": "INFO", "t3": "spam", "zz": "people", "t4": 5})");
    // The threads that were asked about. "zz" is not among them, so its answer is dropped, however
    // valid the category is.
    std::vector<MessageView> sent{message("a", "t1", ""), message("b", "t2", ""),
                                  message("c", "t3", ""), message("d", "t4", "")};
    auto out = normalize_ai_categories(answer, sent);
    // Collected into a map so that the order of the result does not matter.
    std::map<std::string, std::string> got(out.begin(), out.end());
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {"t1", "people"}, {"t2", "info"}, {"t3", "other"}, {"t4", "other"}}));
}

} // namespace
} // namespace brindlet::rules
