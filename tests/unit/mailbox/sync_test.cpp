/*
 * Runs whole syncs against a fake Gmail, for the active mailbox and for all the others. A message
 * goes from arrive() to the server, through a sync into the mailbox's database, and ends as a
 * toast in the fake framework. The first sync of a mailbox is a full one and records history_id,
 * so tests of new mail sync once before arrive(). Temporary SQLite triggers make chosen writes
 * fail, to show what is undone and whether history_id stays put. The rate-limit back-off lives in
 * state->mailbox and applies whichever account is active.
 */
#include "accounts/scope.h"
#include "cmd/mail/blocked.h"
#include "cmd/mail/sync.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "db/sqlite.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "gmail/request.h"
#include "platform/fake/fake_framework.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::cmd::mail {
namespace {

using namespace std::chrono_literals;

class GmailSync : public testing::MailboxFixture {
protected:
    GmailSync() {
        state->mailbox.google_token = [this](const std::string& key) -> Result<std::string> {
            std::lock_guard guard(lock);
            token_asks.push_back(key);
            // `revoked` names the one key whose sign-in is refused; its initial value equals no
            // key used here.
            if (key == revoked)
                return fail("Neprisijungta prie Gmail", ErrorKind::signed_out);
            return std::string("test-token");
        };
        state->mailbox.forget_google_token = [this](const std::string& key) {
            std::lock_guard guard(lock);
            forgotten.push_back(key);
        };
        state->mailbox.clock = [this] {
            return now_ms.load();
        };
        // A subject with "Kodas" gives a code, one with "Nuoroda" a link, and the first wins if
        // both occur. Each item carries just one of the two.
        state->mailbox.detect_login_code =
            [](const records::MessageView& m) -> std::optional<records::CodeItem> {
            records::CodeItem item{m.id, m.thread_id, m.from_addr, m.subject, {}, {}, 0};
            if (m.subject.find("Kodas") != std::string::npos)
                item.code = "482913";
            else if (m.subject.find("Nuoroda") != std::string::npos)
                item.link = "https://x.lt/login";
            else
                return std::nullopt;
            return item;
        };
        set_main_email("ona@x.lt");
        // Announces mail of every category, so tests that say nothing about categories still get
        // their toasts.
        set_prefs(R"({"notifyWhich":"all"})");
    }

    void set_prefs(const std::string& prefs) {
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "prefs", prefs));
    }
    Result<records::SyncResult> sync() {
        return sync_active_account(accounts::unscoped(*state), app(), api);
    }
    platform::AppHandle& app() { return framework.handle(); }
    platform::fake::FakeNotifications& notifier() { return framework.notifications(); }

    // A new unread inbox message on the server.
    void arrive(const std::string& id, const std::string& from, const std::string& subject) {
        fake::SeedMessage seed{id, "t-" + id, {"INBOX", "UNREAD"}};
        seed.from = from;
        seed.subject = subject;
        // One millisecond later for each message, so dates follow the order of arrival.
        seed.internal_date = 1700000000000 + static_cast<std::int64_t>(next_date++);
        cloud.gmail().add_message(fake::gmail_message(seed));
    }
    std::optional<std::string> history_id() {
        return db::db_get_setting(*state->main_db, "history_id");
    }
    // A TEMP trigger exists only on the connection that created it. It has to be made on the
    // writer, the connection whose inserts, updates and deletes it is to stop.
    void on_writer(const std::string& sql) {
        auto done =
            state->main_db->with_writer([&](db::Connection& c) { return db::exec(c, sql); });
        ASSERT_TRUE(done) << done.error();
    }

    fake::FakeCloud cloud;
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 16, &clock}};
    http::Client client;
    gmail::GmailApi api{cloud.gmail_base(), client, runtime};
    platform::fake::FakeFramework framework;

    // Guards the two lists, since a sync may ask for tokens from another thread than the test's;
    // SecondRunAnswersZeroAtOnce runs one that way.
    std::mutex lock;
    std::vector<std::string> token_asks;
    std::vector<std::string> forgotten;
    std::string revoked = "none";
    std::atomic<std::int64_t> now_ms{1'700'000'000'000};
    int next_date = 0;
};

TEST_F(GmailSync, RateLimitBacksOffAndEveryKindIsGated) {
    cloud.script(fake::gmail_route("GET /profile"), -1, fake::Reply{429, "{}"});
    // The wait doubles with each failure, and 960 is capped at 900.
    for (std::int64_t wait : {60, 120, 240, 480, 900, 900}) {
        auto failed = sync();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.failure().kind, ErrorKind::rate_limit);
        EXPECT_EQ(state->mailbox.backoff_seconds.load(), wait);
        now_ms += 1000;
        // One second into the wait the call is refused with the remaining time, 59 s in the first
        // round. The refusal itself does not double the wait: the next round expects 120, not 240.
        auto refused = sync();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po " +
                      std::to_string(wait - 1) + " s");
        now_ms += wait * 1000;
    }
    // The refusal holds whatever the active account's kind.
    now_ms -= 2000;
    ASSERT_TRUE(accounts::activate_account(*state, "a1"));
    auto imap = sync();
    ASSERT_FALSE(imap);
    EXPECT_TRUE(imap.error().starts_with("[gmail-limit] ")) << imap.error();
    ASSERT_TRUE(accounts::activate_account(*state, "main"));

    // Two seconds past the end of the wait. The reset removes the scripted 429, and the sync that
    // then succeeds sets the back-off to zero.
    now_ms += 3000;
    cloud.reset();
    auto ok = sync();
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(state->mailbox.backoff_seconds.load(), 0);
    // A 429 from the history call counts like one from the profile call, and starts again at 60
    // instead of going on from 900.
    cloud.script(fake::gmail_route("GET /history"), -1, fake::Reply{429, "{}"});
    ASSERT_FALSE(sync());
    EXPECT_EQ(state->mailbox.backoff_seconds.load(), 60);
}

TEST_F(GmailSync, UnauthorisedDropsTheTokenOnce) {
    cloud.script(fake::gmail_route("GET /profile"), 1,
                 fake::Reply{401, R"({"error":{"code":401,"message":"Invalid Credentials"}})"});
    ASSERT_FALSE(sync());
    // The token is dropped under its settings key, and the failed sync does not try again by
    // itself. The second sync asks anew, which makes two asks and still one drop.
    EXPECT_EQ(forgotten, std::vector<std::string>{"google_refresh_token"});
    ASSERT_TRUE(sync());
    EXPECT_EQ(token_asks.size(), 2u);
    EXPECT_EQ(forgotten.size(), 1u);
}

TEST_F(GmailSync, AnnouncesNewMail) {
    // Records history_id while the server is empty, so each case below reports only its own
    // arrivals.
    ASSERT_TRUE(sync());
    ASSERT_TRUE(save_blocked_senders(*state, {"blocked@y.lt"}));
    struct Arrival {
        std::string from, subject;
    };
    // A case without a title expects no toast. new_mail is checked apart from that: with
    // notifications off the message still counts as new, while one from a blocked sender does not.
    // A single message shows its sender, its subject or code, and buttons; several show a count
    // and the names, with no buttons.
    struct Case {
        const char* name;
        std::vector<Arrival> mail;
        std::string prefs = R"({"notifyWhich":"all"})";
        std::string lang = "";
        std::size_t new_mail;
        std::optional<std::string> title, body, buttons;
    } cases[] = {
        {"code",
         {{"Jonas <j@y.lt>", "Kodas prisijungti"}},
         {},
         "",
         1,
         "Jonas",
         "Kodas: 482913",
         "act: Kopijuoti kodą"},
        {"link",
         {{"Jonas <j@y.lt>", "Nuoroda prisijungti"}},
         {},
         "",
         1,
         "Jonas",
         "Nuoroda prisijungti",
         "act: Atidaryti nuorodą"},
        {"one, raw text",
         {{"Jonas <j@y.lt>", "<b>Sąskaita</b> & kita"}},
         {},
         "",
         1,
         "Jonas",
         "<b>Sąskaita</b> & kita",
         "open: Atidaryti|reply: Atsakyti"},
        {"english",
         {{"Jonas <j@y.lt>", ""}},
         {},
         "en",
         1,
         "Jonas",
         "(no subject)",
         "open: Open|reply: Reply"},
        {"three of one sender",
         {{"Jonas <j@y.lt>", "a"}, {"Jonas <j@y.lt>", "b"}, {"Jonas <j@y.lt>", "c"}},
         {},
         "",
         3,
         "3 nauji laiškai",
         "Jonas, Jonas, Jonas",
         ""},
        {"two, one with a code",
         {{"Jonas <j@y.lt>", "Kodas"}, {"Jonas <j@y.lt>", "b"}},
         {},
         "",
         2,
         "2 nauji laiškai",
         "Jonas, Jonas",
         ""},
        {"switched off",
         {{"Jonas <j@y.lt>", "a"}},
         R"({"notifications":false})",
         "",
         1,
         {},
         {},
         {}},
        {"blocked sender", {{"Blokas <Blocked@y.lt>", "a"}}, {}, "", 0, {}, {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_prefs(c.prefs);
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "ui_lang", c.lang));
        std::vector<std::string> ids;
        for (const auto& m : c.mail) {
            // The number runs on through all cases, so no id is already in the database.
            ids.push_back("n" + std::to_string(n++));
            arrive(ids.back(), m.from, m.subject);
        }
        // Toasts pile up over the cases; only the growth belongs to this one.
        const auto before = notifier().toasts().size();
        auto synced = sync();
        ASSERT_TRUE(synced) << synced.error();
        EXPECT_EQ(synced->new_mail.size(), c.new_mail);
        auto toasts = notifier().toasts();
        if (!c.title) {
            EXPECT_EQ(toasts.size(), before);
            continue;
        }
        ASSERT_EQ(toasts.size(), before + 1);
        const auto& toast = toasts.back();
        EXPECT_EQ(toast.title, *c.title);
        EXPECT_EQ(toast.body, *c.body);
        // Written as "action: label" joined by "|", so one comparison checks actions, labels and
        // order.
        std::string buttons;
        for (const auto& b : toast.buttons)
            buttons += (buttons.empty() ? "" : "|") + b.action + ": " + b.label;
        EXPECT_EQ(buttons, *c.buttons);
    }
    // The blocked sender's message went to the trash on the server.
    auto trashed = cloud.gmail().message("n" + std::to_string(n - 1));
    ASSERT_TRUE(trashed);
    EXPECT_NE((*trashed)["labelIds"].dump().find("TRASH"), std::string::npos);
}

TEST_F(GmailSync, CodeAndLinkButtonsAct) {
    ASSERT_TRUE(sync());
    arrive("c1", "Jonas <j@y.lt>", "Kodas");
    // Synced after each arrival, because two messages in one sync would share a single toast
    // without buttons. Toast 0 is then the code and toast 1 the link.
    ASSERT_TRUE(sync());
    arrive("l1", "Jonas <j@y.lt>", "Nuoroda");
    ASSERT_TRUE(sync());
    ASSERT_EQ(notifier().toasts().size(), 2u);
    EXPECT_TRUE(notifier().press(0, "act"));
    EXPECT_TRUE(notifier().press(1, "act"));
    EXPECT_EQ(framework.clipboard().texts(), std::vector<std::string>{"482913"});
    auto calls = framework.recorder().calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "opener.open_url https://x.lt/login"),
              calls.end());
}

TEST_F(GmailSync, FiveSendersShowThreeNames) {
    ASSERT_TRUE(sync());
    for (const char* who : {"A", "B", "C", "D", "E"})
        arrive(std::string("f") + who, std::string(who) + " <" + who + "@y.lt>", "x");
    ASSERT_TRUE(sync());
    auto toasts = notifier().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "5 nauji laiškai");
    // Two commas separate three names; the title still counts all five.
    EXPECT_EQ(std::count(toasts[0].body.begin(), toasts[0].body.end(), ','), 2);
}

TEST_F(GmailSync, FailedPageLeavesNoneOfItsRows) {
    ASSERT_TRUE(sync());
    const auto start = history_id();
    for (int i = 0; i < 50; ++i)
        arrive("p" + std::to_string(i), "Jonas <j@y.lt>", "x");
    // RAISE(ABORT) undoes only the failing insert. That the other rows are missing too shows that
    // the sync rolled back everything it had written with it.
    on_writer("CREATE TEMP TRIGGER fail_one BEFORE INSERT ON messages WHEN NEW.id = 'p29' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_FALSE(sync());
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(db::message_exists(*state->main_db, "p" + std::to_string(i))) << i;
    // Unchanged, so the next sync starts from the same point and finds all 50 messages again.
    EXPECT_EQ(history_id(), start);

    on_writer("DROP TRIGGER fail_one");
    auto again = sync();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->new_mail.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(db::message_exists(*state->main_db, "p" + std::to_string(i))) << i;
    EXPECT_NE(history_id(), start);
}

TEST_F(GmailSync, FailedLabelPhaseKeepsRowsAndHistory) {
    arrive("old", "Jonas <j@y.lt>", "x");
    ASSERT_TRUE(sync());
    const auto start = history_id();
    cloud.gmail().change_labels("old", {"STARRED"}, {});
    arrive("new", "Jonas <j@y.lt>", "y");
    // Fires only when the labels of "old" are updated, so storing "new" succeeds and the failure
    // comes later, in the label step.
    on_writer("CREATE TEMP TRIGGER fail_labels BEFORE UPDATE OF labels ON messages WHEN "
              "OLD.id = 'old' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_FALSE(sync());
    EXPECT_TRUE(db::message_exists(*state->main_db, "new"));
    // New rows are kept although the label step failed. history_id must not move, or the star on
    // "old" would never be asked for again.
    EXPECT_EQ(history_id(), start);
}

TEST_F(GmailSync, FullSyncAlignsCleansAndSavesTogether) {
    arrive("k", "Jonas <j@y.lt>", "x");
    // The stored copy lacks the INBOX label that the server has, and "d-old" is a draft the server
    // does not know. The full sync has to mend both.
    store("main", testing::mail("k", "t-k", 1000, "UNREAD"));
    store("main", testing::mail("d-old", "t-d", 1000, "DRAFT"));
    on_writer("CREATE TEMP TRIGGER keep_draft BEFORE DELETE ON messages WHEN OLD.id = 'd-old' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_FALSE(sync());
    // The refused deletion also takes back the label change on "k" and leaves no history_id. The
    // three are saved together, and the next sync is a full one again.
    EXPECT_FALSE(history_id());
    EXPECT_EQ(db::join_labels(db::message_labels(*state->main_db, "k")), "UNREAD");

    on_writer("DROP TRIGGER keep_draft");
    auto full = sync();
    ASSERT_TRUE(full) << full.error();
    EXPECT_TRUE(full->full);
    EXPECT_TRUE(history_id());
    // The stored label keeps its place and the missing one is added after it.
    EXPECT_EQ(db::join_labels(db::message_labels(*state->main_db, "k")), "UNREAD,INBOX");
    EXPECT_FALSE(db::message_exists(*state->main_db, "d-old"));
}

// Adds a second Gmail mailbox beside "main". While "main" is active, g2 and the IMAP mailboxes are
// the others; activating g2 puts "main" among them.
class SyncOthers : public GmailSync {
protected:
    SyncOthers() {
        Account g2;
        g2.id = "g2";
        g2.kind = AccountKind::gmail;
        g2.email = "ona@x.lt";
        // The blanks are deliberate input: the toast title must show the trimmed name.
        g2.name = "  Darbas ";
        g2.db_file = accounts::account_db_file("g2");
        add_account(g2);
    }
    std::int64_t others() { return sync_other_accounts(*state, app(), api); }
};

TEST_F(SyncOthers, CountsAndAnnouncesOtherAccounts) {
    // The first run records g2's starting point while the server is empty, so the next one counts
    // only what has arrived since.
    EXPECT_EQ(others(), 0);
    arrive("o1", "Jonas <j@y.lt>", "Tema");
    EXPECT_EQ(others(), 1);
    auto toasts = notifier().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    // Toasts of other accounts add the mailbox name to the sender and carry no buttons.
    EXPECT_EQ(toasts[0].title, "Jonas · Darbas");
    EXPECT_EQ(toasts[0].body, "Tema");
    EXPECT_TRUE(toasts[0].buttons.empty());
    // The IMAP mailboxes without passwords were skipped; the back-off was never touched.
    EXPECT_EQ(state->mailbox.backoff_seconds.load(), 0);

    // Further accounts use the plain key with ":" and their id added. Without a token g2 is passed
    // over, so o2 is not counted.
    revoked = "google_refresh_token:g2";
    arrive("o2", "Jonas <j@y.lt>", "Tema");
    EXPECT_EQ(others(), 0);
}

TEST_F(SyncOthers, EachAccountsOwnRulesDecideItsNotifications) {
    EXPECT_EQ(others(), 0);
    set_prefs(R"({"notifyWhich":"important"})");
    auto rule_to = [](const std::string& category) {
        return R"([{"field":"from","value":"j@y.lt","action":"category","target":")" + category +
               R"("}])";
    };
    struct Case {
        const char* main_rule;
        const char* own_rule;
        std::size_t toasts;
    } cases[] = {{"people", "newsletter", 0}, {"newsletter", "people", 1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own_rule);
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "mail_rules", rule_to(c.main_rule)));
        ASSERT_TRUE(db::db_set_setting(db_of("g2"), "mail_rules", rule_to(c.own_rule)));
        const auto before = notifier().toasts().size();
        arrive("r" + std::to_string(n++), "Jonas <j@y.lt>", "Tema");
        // Counted in both cases: the rules decide about the toast, not about the number of new
        // messages.
        EXPECT_EQ(others(), 1);
        EXPECT_EQ(notifier().toasts().size(), before + c.toasts);
    }
}

TEST_F(SyncOthers, MainWithoutOwnEmailIsAnnounced) {
    ASSERT_TRUE(accounts::activate_account(*state, "g2"));
    EXPECT_EQ(others(), 0);
    arrive("m1", "Jonas <j@y.lt>", "Tema");
    EXPECT_EQ(others(), 1);
    auto toasts = notifier().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    // With no name to show, the title falls back to the address.
    EXPECT_EQ(toasts[0].title, "Jonas · ona@x.lt");
}

TEST_F(SyncOthers, SecondRunAnswersZeroAtOnce) {
    // Holds the first run inside its profile request, so that it is surely still going when the
    // second starts.
    cloud.hold(fake::gmail_route("GET /profile"));
    // launch::async forces a thread of its own; a deferred call would not start before get(), and
    // no request would ever be held.
    auto first = std::async(std::launch::async, [this] { return others(); });
    ASSERT_TRUE(cloud.wait_until([this] { return cloud.held() > 0; }));
    // Must answer without waiting for the first run, since the release comes only after this line.
    EXPECT_EQ(others(), 0);
    cloud.release();
    EXPECT_EQ(first.get(), 0);
    arrive("s1", "Jonas <j@y.lt>", "Tema");
    // Once the first run is over, the next one works normally again.
    EXPECT_EQ(others(), 1);
}

} // namespace
} // namespace brindlet::cmd::mail
