/*
 * Checks how mail rules are stored and what one pass over the newest message of each thread does
 * with them. A pass starts from the time mark kept in the "rules_seen" setting, applies
 * categories, folders and labels, and returns how many threads it changed. A fixed clock makes the
 * rule ids and the time windows exact. Rules of the folder kind rely on the project code to move
 * the Gmail label, and the last test covers categories set by hand, which can also teach a rule
 * for the sender.
 */
#include "cmd/projects/projects.h"
#include "cmd/rules/rules.h"
#include "cmd/sender/sender.h"
#include "db/labels.h"
#include "db/projects.h"
#include "db/senders.h"
#include "db/settings.h"
#include "unit/projects/gmail_fixture.h"

#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

using records::Rule;

constexpr std::int64_t kNow = 1'800'000'000'000;
// Times are in milliseconds: 24 * 60 * 60 * 1000 = 86,400,000.
constexpr std::int64_t kDay = 86'400'000;

class MailRules : public testing::GmailMailbox {
protected:
    MailRules() {
        state->mailbox.clock = [] {
            return kNow;
        };
    }
    void rules(const accounts::StoreCtx& scope, std::vector<Rule> list) {
        // A failed ASSERT leaves just this helper, and the test that called it goes on.
        ASSERT_TRUE(rules::rules_save(scope, std::move(list)));
    }
    std::int64_t apply(const accounts::StoreCtx& scope, bool all = false) {
        auto count = rules::apply_rules(scope, api, all);
        EXPECT_TRUE(count) << count.error();
        // A pass never returns -1 on success, so a failed one cannot match an expected count.
        return count.value_or(-1);
    }
    std::string seen(db::Db& db) { return db::db_get_setting(db, "rules_seen").value_or(""); }
};

TEST_F(MailRules, SaveFiltersNamesAndCuts) {
    const std::string long_value(250, 'x');
    // A blank value or an empty target drops the rule. New ids are "r", the clock and the position
    // among the rules kept: "jonas" gets 0, "keep" has its own id but still takes position 1, and
    // the last gets 2. Blanks are trimmed before the cut to 200 characters; the other way round,
    // the two leading blanks would leave only 198.
    auto saved = rules::rules_save(ctx(), {{"", "from", "   ", "category", "info"},
                                           {"", "from", "a", "category", ""},
                                           {"", "from", " jonas ", "category", "info"},
                                           {"keep", "subject", "  " + long_value, "label", "L"},
                                           {"", "to", "b", "folder", "3"}});
    ASSERT_TRUE(saved);
    const std::string t = std::to_string(kNow);
    EXPECT_EQ(*saved, (std::vector<Rule>{{"r" + t + "0", "from", "jonas", "category", "info"},
                                         {"keep", "subject", std::string(200, 'x'), "label", "L"},
                                         {"r" + t + "2", "to", "b", "folder", "3"}}));
    EXPECT_EQ(rules::rules_get(ctx()).value_or({}), *saved);
    // This is valid JSON but holds no rules, and it reads as an empty list so that one bad setting
    // does not block the mailbox.
    ASSERT_TRUE(db::db_set_setting(db_of("main"), "mail_rules", "[1,2]"));
    auto unreadable = rules::rules_get(ctx());
    ASSERT_TRUE(unreadable) << unreadable.error();
    EXPECT_TRUE(unreadable->empty());
}

TEST_F(MailRules, NewHeadsAreVisitedOnceAndAtMostThreeHundred) {
    auto imap = accounts::scope_for(ctx(), "a1");
    ASSERT_TRUE(imap);
    db::Db& db = db_of("a1");
    // Heads run back from kNow - 1000 in steps of one second, so t0 is the newest and all 350 lie
    // within the first day.
    for (int i = 0; i < 350; ++i)
        store("a1", testing::mail("m" + std::to_string(i), "t" + std::to_string(i),
                                  kNow - 1000 - i * 1000));
    store("a1", testing::mail("old", "old", kNow - kDay - 5)); // before the default mark
    rules(*imap,
          {{"", "from", "ona@", "category", "info"}, {"", "from", "ona@", "label", "Label_1"}});
    // The newest 300 are visited, t0 to t299, and the mark jumps to the newest head.
    EXPECT_EQ(apply(*imap), 300);
    EXPECT_EQ(seen(db), std::to_string(kNow - 1000));
    EXPECT_EQ(db::stored_thread_category(db, "t299"), "info");
    EXPECT_EQ(db::stored_thread_category(db, "t300"), std::nullopt);
    EXPECT_EQ(db::message_labels(db, "m0"), std::vector<std::string>{"INBOX"})
        << "no labels on IMAP";
    // The 50 heads beyond the limit are older than the mark, so an ordinary pass does not come
    // back to them.
    EXPECT_EQ(apply(*imap), 0);
    EXPECT_EQ(db::stored_thread_category(db, "t349"), std::nullopt);
    // With `all` the last 60 days: the rest and the old one, but not a head 61 days back.
    store("a1", testing::mail("ancient", "ancient", kNow - 61 * kDay));
    // The 51 are t300 to t349 and "old". The 300 threads that already have the category are not
    // counted again.
    EXPECT_EQ(apply(*imap, true), 51);
    EXPECT_EQ(db::stored_thread_category(db, "ancient"), std::nullopt);
}

TEST_F(MailRules, FirstMatchingRulesDecideAndAThreadCountsOnce) {
    seed("c1", "cat-reply", {"INBOX"}, kNow - 10, "Ana <ana@a.lt>");
    seed("c2", "folder-bad", {"INBOX"}, kNow - 20, "Bea <bea@b.lt>");
    seed("c3", "folder-gone", {"INBOX"}, kNow - 30, "Cid <cid@c.lt>");
    seed("c4", "manual", {"INBOX"}, kNow - 40, "Dan <dan@d.lt>");
    seed("c5", "both", {"INBOX"}, kNow - 50, "Eva <eva@e.lt>");
    db::Db& db = db_of("main");
    auto three = db::insert_project(db, "Trys", "");
    auto five = db::insert_project(db, "Penki", "");
    ASSERT_TRUE(db::assign_thread_project(db, "manual", *three, true));
    cloud.gmail().add_label({{"id", "Label_9"}, {"name", "Svarbu"}, {"type", "user"}});
    // The first matching rule of each kind decides, even when its target is unusable. "reply" is
    // not a category a rule may set and "5x" is not a whole number, yet the valid rules after them
    // are not tried. Project 999 does not exist, and the manual assignment is not overruled. Only
    // "both" changes, by a category and a label, and it counts once.
    rules(ctx(), {{"", "from", "ana@", "category", "reply"},
                  {"", "from", "ana@", "category", "info"},
                  {"", "from", "bea@", "folder", "5x"},
                  {"", "from", "bea@", "folder", std::to_string(*five)},
                  {"", "from", "cid@", "folder", "999"},
                  {"", "from", "dan@", "folder", std::to_string(*five)},
                  {"", "from", "eva@", "category", "newsletter"},
                  {"", "from", "eva@", "label", "Label_9"}});
    EXPECT_EQ(apply(ctx()), 1);
    EXPECT_EQ(db::stored_thread_category(db, "cat-reply"), std::nullopt);
    EXPECT_EQ(db::thread_project_id(db, "folder-bad"), std::nullopt);
    EXPECT_EQ(db::thread_project_id(db, "folder-gone"), std::nullopt);
    EXPECT_EQ(db::thread_project_id(db, "manual"), *three);
    EXPECT_EQ(db::stored_thread_category(db, "both"), "newsletter");
    EXPECT_EQ(server("c5"), (Labels{"INBOX", "Label_9"}));
    EXPECT_EQ(local("c5"), server("c5"));
}

TEST_F(MailRules, BlockedSendersGoToTheTrashEvenWithoutRules) {
    seed("b1", "blocked", {"INBOX"}, kNow - 10, "Spam <Spam@Bad.lt>");
    seed("k1", "kept", {"INBOX"}, kNow - 20);
    ASSERT_TRUE(save_blocked_senders(*state, {"spam@bad.lt"}));
    EXPECT_EQ(apply(ctx()), 1);
    EXPECT_EQ(server("b1"), (Labels{"INBOX", "TRASH"}));
    EXPECT_EQ(local("k1"), Labels{"INBOX"});
    // The mark moves even though no rule is stored.
    EXPECT_EQ(seen(db_of("main")), std::to_string(kNow - 10));
}

TEST_F(MailRules, FolderRulesMoveTheFolderLabel) {
    seed("f1", "t1", {"INBOX"}, kNow - 10);
    auto saved = projects::save_projects(ctx(), api, {{0, "Klientai/2024", "", 0}}, false);
    ASSERT_TRUE(saved);
    const std::string label = label_id("Folders/Klientai-2024");
    ASSERT_FALSE(label.empty());
    // A folder rule holds the project id as text, not the folder's name.
    rules(ctx(), {{"", "from", "jonas@", "folder", std::to_string((*saved)[0].id)}});
    EXPECT_EQ(apply(ctx()), 1);
    EXPECT_EQ(server("f1"), (Labels{"INBOX", label}));
}

TEST_F(MailRules, CategoriesByHand) {
    seed("s1", "mine", {"SENT"});
    seed("p1", "people", {"INBOX"}, 1000, "Ona Onaitė <Ona@UAB.lt>");
    // Categories are matched exactly, so a capital letter is enough for a refusal, and "reply"
    // cannot be set by hand either.
    for (const char* bad : {"Newsletter", "reply", ""})
        EXPECT_EQ(projects::store_thread_category(ctx(), "people", bad, true).error(),
                  "Nežinoma kategorija");
    EXPECT_EQ(db::stored_thread_category(db_of("main"), "people"), std::nullopt);
    // The last argument asks to remember the choice for the sender. With false only the thread
    // changes; with true a rule is also stored under the address in lower case.
    ASSERT_TRUE(projects::store_thread_category(ctx(), "people", "info", false));
    EXPECT_EQ(db::get_sender_rule(db_of("main"), "ona@uab.lt", "category"), std::nullopt);
    ASSERT_TRUE(projects::store_thread_category(ctx(), "people", "newsletter", true));
    EXPECT_EQ(db::stored_thread_category(db_of("main"), "people"), "newsletter");
    EXPECT_EQ(db::get_sender_rule(db_of("main"), "ona@uab.lt", "category"), "newsletter");
    // The only message here is one the user sent. The thread takes its category, but no rule is
    // learned, since the sender is the mailbox's own side.
    ASSERT_TRUE(projects::store_thread_category(ctx(), "mine", "other", true));
    EXPECT_EQ(db::stored_thread_category(db_of("main"), "mine"), "other");
    EXPECT_EQ(db::get_sender_rule(db_of("main"), "jonas@y.lt", "category"), std::nullopt);
}

} // namespace
} // namespace brindlet::cmd
