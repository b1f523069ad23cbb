// The mailbox commands on an IMAP account, against Dovecot: each test has a mailbox of its
// own, reached through a Microsoft-style token that the introspection share accepts.
#include "accounts/scope.h"
#include "cmd/mail/actions.h"
#include "cmd/mail/blocked.h"
#include "cmd/mail/fill.h"
#include "cmd/mail/open.h"
#include "cmd/mail/search.h"
#include "cmd/mail/sync.h"
#include "cmd/sender/sender.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/settings.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/introspect.h"
#include "gmail/request.h"
#include "imap_acc/credentials.h"
#include "imap_acc/fill.h"
#include "mail/dovecot.h"
#include "mail/oauth_dovecot.h"
#include "mail/require.h"
#include "platform/fake/fake_framework.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/http.h"
#include "util/runtime.h"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace brindlet::cmd::mail {
namespace {

// Runs the mailbox commands in this process against a real Dovecot and checks both sides, the
// stored rows and the server's folders. Dovecot and the fake cloud live as long as the suite,
// while SetUp gives each test a new user, token, account and database. The token goes to the fake
// cloud, where Dovecot's check finds it, and into the tokens map, where the client's token
// provider looks it up under this lock. Tests mostly sync once on an empty mailbox, save mail on
// the server, sync again and then run a command.
std::mutex tokens_lock;
std::map<std::string, std::string> tokens; // refresh key -> access token

// Id, sender and body are the parts that tests vary. The Message-ID made from the id is how
// thread_of() finds the stored row later.
std::string mail(const std::string& id, const std::string& from = "Ann <ann@brindlet.test>",
                 const std::string& body = "Text") {
    return fmt::format("From: {1}\r\nTo: me@brindlet.test\r\nSubject: Topic {0}\r\n"
                       "Date: Tue, 14 Nov 2023 10:00:00 +0200\r\nMessage-ID: <{0}@brindlet.test>"
                       "\r\n\r\n{2}\r\n",
                       id, from, body);
}

class ImapCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The cloud comes first, because Dovecot is started with a reference to it.
        cloud_ = new fake::FakeCloud;
        auto started = test_mail::start_pointed_dovecot(*cloud_);
        BRINDLET_REQUIRE_SERVER(started);
        dovecot_ = std::move(started).value().release();
        // Set once for the suite. It looks in the map at call time, so it also finds tokens that
        // later tests add.
        imap_acc::ms_token_provider_slot().set(imap_acc::MsTokenProvider{
            [](const std::string&, const std::string& key) -> Result<std::string> {
                std::lock_guard guard(tokens_lock);
                auto found = tokens.find(key);
                // A key that no test registered fails as an auth error instead of giving an empty
                // token.
                if (found == tokens.end())
                    return fail("no token", ErrorKind::auth);
                return found->second;
            },
            [](const std::string&) {
            }});
    }
    static void TearDownTestSuite() {
        // The reverse of the setup: the client is turned away from Dovecot first, then Dovecot
        // goes, and last the cloud it was started with.
        test_mail::unpoint_imap_client();
        delete dovecot_;
        delete cloud_;
        dovecot_ = nullptr;
    }

    void SetUp() override {
        if (dovecot_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
        static int counter = 0;
        const int n = ++counter;
        user_ = fmt::format("cmd{}@brindlet.test", n);
        Account account;
        account.id = fmt::format("i{}", n);
        account.kind = AccountKind::imap;
        account.email = user_;
        account.db_file = account.id + ".sqlite3";
        account.imap = ImapConfig{"localhost", 993, "localhost", 465, user_, "microsoft"};
        const std::string token = "tok-" + account.id;
        // Both sides need the token: here the server side learns which user it stands for, and the
        // map below hands it to the client.
        cloud_->share<fake::IntrospectShare>().allow(token, user_);
        {
            std::lock_guard guard(tokens_lock);
            // Stored under the key derived from the account, the one the provider is asked for.
            tokens[secrets::secret_key_for(account)] = token;
        }
        auto main_db = db::open_db(dir_.path() / "main.sqlite3");
        ASSERT_TRUE(main_db) << main_db.error();
        Account main;
        main.id = "main";
        state_ = state::make_app_state(*main_db, Store{account.id, {main, account}}, dir_.path());
        // The Microsoft login needs a client id; the test for opening threads blanks it to take
        // the connection data away.
        ASSERT_TRUE(db::db_set_setting(*state_->main_db, "ms_client_id", "client-id"));
        ASSERT_TRUE(db::db_set_setting(*state_->main_db, "prefs", R"({"notifyWhich":"all"})"));
        ASSERT_TRUE(accounts::activate_account(*state_, account.id));
        // Only after activation, so that db_ is the database of this test's account and not the
        // main one.
        auto scoped = accounts::scope_for(accounts::unscoped(*state_), std::nullopt);
        ASSERT_TRUE(scoped) << scoped.error();
        db_ = scoped->scope->db;
    }

    // Names no account, so the commands work on the one SetUp made active.
    accounts::StoreCtx ctx() { return accounts::StoreCtx{*state_, std::nullopt}; }
    void save(const std::string& mailbox, const std::string& text) {
        auto saved = dovecot_->save(user_, mailbox, text);
        ASSERT_TRUE(saved) << saved.error();
    }
    // Resolves the account anew on each call and passes on a failure to do so as its own result.
    Result<records::SyncResult> sync() {
        auto scoped = accounts::scope_for(ctx(), std::nullopt);
        if (!scoped)
            return scoped.failure();
        return sync_active_account(*scoped, framework_.handle(), api_);
    }
    // The stored thread of the message with that Message-ID.
    std::string thread_of(const std::string& id) {
        auto thread = db::thread_id_for_message_id(*db_, "<" + id + "@brindlet.test>");
        EXPECT_TRUE(thread) << id;
        return thread.value_or("");
    }
    // Joins the label lists of the thread's messages with "|". A thread of one message gives its
    // list alone, such as "INBOX,UNREAD", and the order of the labels counts in the comparisons.
    std::string labels_of_thread(const std::string& thread) {
        auto rows = db::thread_messages(*db_, thread);
        EXPECT_TRUE(rows);
        std::string out;
        for (const auto& row : rows.value_or({}))
            out += (out.empty() ? "" : "|") + row.labels;
        return out;
    }
    // The flags of every message of a server mailbox, e.g. "\\Seen".
    std::string server_flags(const std::string& mailbox) {
        auto out = dovecot_->doveadm({"fetch", "-u", user_, "flags", "mailbox", mailbox, "all"});
        EXPECT_TRUE(out) << out.error();
        return out.value_or("");
    }
    // doveadm search prints one line for each message found, so the number of line breaks is the
    // number of messages.
    std::size_t server_count(const std::string& mailbox) {
        auto out = dovecot_->doveadm({"search", "-u", user_, "mailbox", mailbox, "all"});
        EXPECT_TRUE(out) << out.error();
        const std::string text = out.value_or("");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    static inline fake::FakeCloud* cloud_ = nullptr;
    static inline test_mail::Dovecot* dovecot_ = nullptr;
    // Declared before the state and the database handle, so it is destroyed after them and the
    // folder outlasts what is open in it.
    testing::TestFolder dir_;
    std::string user_;
    std::shared_ptr<state::AppState> state_;
    db::DbHandle db_;
    // The runtime and the client have to stand before api_, whose constructor takes both.
    Runtime runtime_{RuntimeOptions{2, 8, nullptr}};
    http::Client client_;
    // This address is not the fake cloud's: the commands under test should do their work over
    // IMAP.
    gmail::GmailApi api_{"http://127.0.0.1:9", client_, runtime_};
    platform::fake::FakeFramework framework_;
};

// The first sync sees an empty mailbox, so the mail saved after it counts as new. The toast
// carries the sender's display name as its title.
TEST_F(ImapCommands, SyncBringsNewMailAndAnnouncesIt) {
    ASSERT_TRUE(sync());
    save("INBOX", mail("n1"));
    auto synced = sync();
    ASSERT_TRUE(synced) << synced.error();
    ASSERT_EQ(synced->new_mail.size(), 1u);
    EXPECT_EQ(synced->new_mail[0].subject, "Topic n1");
    auto toasts = framework_.notifications().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "Ann");
}

// Each action gets a fresh mail in the same mailbox. Afterwards the stored labels must match
// exactly, and the server must show either the flag or one more message in the target folder.
TEST_F(ImapCommands, EachThreadAction) {
    struct Case {
        const char* action;
        const char* labels; // of the stored row afterwards
        const char* mailbox;
        const char* flag; // expected in that mailbox's flags, or "" for none
    } cases[] = {
        {"read", "INBOX", "INBOX", "\\Seen"},
        {"star", "INBOX,UNREAD,STARRED", "INBOX", "\\Flagged"},
        {"archive", "UNREAD", "Archyvas", ""},
        {"trash", "UNREAD,TRASH", "Trash", ""},
        {"done", "INBOX", "INBOX", "\\Seen"},
    };
    ASSERT_TRUE(sync());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string id = std::string("a-") + c.action;
        save("INBOX", mail(id));
        ASSERT_TRUE(sync());
        const std::string thread = thread_of(id);
        // Counted just before the action, since earlier cases may have left mail in the same
        // folder.
        const std::size_t before = server_count(c.mailbox);
        auto done = apply_thread_action(ctx(), api_, thread, c.action);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(labels_of_thread(thread), c.labels);
        // The cases without a flag are the moves; the others leave the mail in the inbox and
        // change its flags.
        if (std::string(c.flag).empty())
            EXPECT_EQ(server_count(c.mailbox), before + 1);
        else
            EXPECT_NE(server_flags(c.mailbox).find(c.flag), std::string::npos);
    }
    // Back from the archive into the inbox.
    auto back = apply_thread_action(ctx(), api_, thread_of("a-archive"), "inbox");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(labels_of_thread(thread_of("a-archive")), "UNREAD,INBOX");
    // Action names are matched with their case: "archive" worked above, "Archive" is unknown.
    auto unknown = apply_thread_action(ctx(), api_, thread_of("a-read"), "Archive");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Nežinomas veiksmas: Archive");
}

// The page's undo steps, sent as soon as the action answered.
TEST_F(ImapCommands, UndoOfArchiveAndDeleteAtOnce) {
    const struct {
        const char* action;
        // Undoing a delete takes two steps, while undoing an archive takes one.
        std::vector<const char*> undo;
        const char* folder;
    } cases[] = {
        {"archive", {"inbox"}, "Archyvas"},
        {"trash", {"untrash", "inbox"}, "Trash"},
    };
    ASSERT_TRUE(sync());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string id = std::string("u-") + c.action;
        save("INBOX", mail(id));
        ASSERT_TRUE(sync());
        const std::string thread = thread_of(id);
        // Includes the mail just delivered, so the action must take one away and the undo must
        // bring back this same number.
        const std::size_t inbox = server_count("INBOX");
        ASSERT_TRUE(apply_thread_action(ctx(), api_, thread, c.action));
        ASSERT_EQ(server_count("INBOX"), inbox - 1);
        // No sync runs in between, so each step has to find the message from what the step before
        // left in the store.
        for (const char* step : c.undo) {
            auto undone = apply_thread_action(ctx(), api_, thread, step);
            ASSERT_TRUE(undone) << step << ": " << undone.error();
        }
        // Zero holds because the mailbox belongs to this test alone and nothing else was put
        // there.
        EXPECT_EQ(server_count(c.folder), 0u);
        EXPECT_EQ(server_count("INBOX"), inbox);
        EXPECT_EQ(labels_of_thread(thread), "UNREAD,INBOX");
    }
}

TEST_F(ImapCommands, OpenMarksReadOnTheServer) {
    ASSERT_TRUE(sync());
    save("INBOX", mail("o1"));
    save("INBOX", mail("o2"));
    ASSERT_TRUE(sync());
    // With false the thread is shown but stays unread, in the answer and on the server.
    auto kept = open_thread(ctx(), api_, thread_of("o1"), false);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(kept->front().is_unread);
    // The flags cover the whole inbox, so this holds only while o2 is unread too.
    EXPECT_EQ(server_flags("INBOX").find("\\Seen"), std::string::npos);

    auto opened = open_thread(ctx(), api_, thread_of("o1"), true);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->front().is_unread);
    EXPECT_NE(server_flags("INBOX").find("\\Seen"), std::string::npos);

    // Without connection data the stored rows come back as they are.
    ASSERT_TRUE(db::db_set_setting(*state_->main_db, "ms_client_id", ""));
    // Asks to mark o2 as read, yet it comes back unread, and without an error.
    auto offline = open_thread(ctx(), api_, thread_of("o2"), true);
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_TRUE(offline->front().is_unread);
}

TEST_F(ImapCommands, FillAndFoldersWithoutServerCounterpart) {
    // The mailbox comes with this folder, so it must go for the test to see an account without an
    // archive.
    ASSERT_TRUE(dovecot_->doveadm({"mailbox", "delete", "-u", user_, "Archyvas"}));
    ASSERT_TRUE(sync());
    // These have no IMAP folder to fetch from; the answer is a count of 0 and not an error.
    for (const char* folder : {"all", "starred", "snoozed", "project:1", "label:Label_1"}) {
        auto count = fill_folder(ctx(), api_, folder, std::nullopt);
        ASSERT_TRUE(count) << folder << ": " << count.error();
        EXPECT_EQ(*count, 0) << folder;
    }
    // Without an archive folder, archiving creates one.
    save("INBOX", mail("f1"));
    ASSERT_TRUE(sync());
    ASSERT_TRUE(apply_thread_action(ctx(), api_, thread_of("f1"), "archive"));
    EXPECT_EQ(labels_of_thread(thread_of("f1")), "UNREAD");
}

// No sync follows the two saves, so the hit has to come from the server. The word is only in the
// body of s1, and the page argument has no effect on the result.
TEST_F(ImapCommands, SearchFindsABodyWord) {
    ASSERT_TRUE(sync());
    save("INBOX", mail("s1", "Ann <ann@brindlet.test>", "slaptazodis viduje"));
    save("INBOX", mail("s2"));
    auto found = search_remote(ctx(), api_, "slaptazodis", std::string("ignored"));
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->items.size(), 1u);
    EXPECT_EQ(found->items[0].subject, "Topic s1");
    EXPECT_FALSE(found->next_page);
}

TEST_F(ImapCommands, BlockedSendersNewMailIsTrashed) {
    ASSERT_TRUE(sync());
    // Blocked in small letters while the mail comes from "Spam@", so the match must ignore case.
    ASSERT_TRUE(save_blocked_senders(*state_, {"spam@brindlet.test"}));
    save("INBOX", mail("b1", "Spam <Spam@brindlet.test>"));
    save("INBOX", mail("b2"));
    auto synced = sync();
    ASSERT_TRUE(synced) << synced.error();
    // The blocked mail is left out of the new mail, so it isn't announced, but its row stays in
    // the store with the trash label.
    ASSERT_EQ(synced->new_mail.size(), 1u);
    EXPECT_EQ(synced->new_mail[0].subject, "Topic b2");
    EXPECT_EQ(server_count("Trash"), 1u);
    EXPECT_EQ(labels_of_thread(thread_of("b1")), "UNREAD,TRASH");
}

// After the deletions 71 to 120 are stored. The first fill brings 21 to 70, the second the
// remaining 20, and the third finds nothing below the lowest and returns 0.
TEST_F(ImapCommands, FillTakesTheFiftyNewestBelowTheLowestStored) {
    for (int i = 1; i <= 120; ++i)
        save("INBOX", mail(fmt::format("m{:03}", i)));
    auto synced = sync();
    ASSERT_TRUE(synced) << synced.error();
    // Only the newest 50 stay stored, as when the first sync kept the recent part.
    for (int i = 1; i <= 70; ++i) {
        // thread_of() also reports a mail that has no row, so this loop checks that the sync had
        // stored these 70. Only the rows go; the server keeps the mails.
        auto rows = db::thread_messages(*db_, thread_of(fmt::format("m{:03}", i)));
        ASSERT_TRUE(rows);
        for (const auto& row : *rows)
            ASSERT_TRUE(db::delete_message(*db_, row.id));
    }
    // Asks the database directly, because here a missing row is a valid answer, while thread_of()
    // would count it as a failure.
    auto stored = [&](int i) {
        return db::thread_id_for_message_id(*db_, fmt::format("<m{:03}@brindlet.test>", i))
            .has_value();
    };
    ASSERT_FALSE(stored(70));

    auto first = fill_folder(ctx(), api_, "inbox", std::nullopt);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, 50);
    // 21 and 70 are the two ends of the batch, and 20 is the first one beyond it.
    EXPECT_TRUE(stored(21));
    EXPECT_TRUE(stored(70));
    EXPECT_FALSE(stored(20));
    auto second = fill_folder(ctx(), api_, "inbox", std::nullopt);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, 20);
    EXPECT_TRUE(stored(1));
    auto last = fill_folder(ctx(), api_, "inbox", std::nullopt);
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(*last, 0);
}

// Three threads come from the sender and one of them can't be moved, so the answer is 2 and not 3.
// The mail from another sender must stay as it is.
TEST_F(ImapCommands, ArchiveSenderCountsOnlyTheThreadsThatMoved) {
    ASSERT_TRUE(sync());
    const std::string sender = "Ona <ona@brindlet.test>";
    for (const char* id : {"as1", "as2", "as3"})
        save("INBOX", mail(id, sender));
    save("INBOX", mail("as4"));
    ASSERT_TRUE(sync());
    // One row from an older generation of the folder: the server refuses to move it.
    auto rows = db::thread_messages(*db_, thread_of("as2"));
    ASSERT_TRUE(rows && rows->size() == 1u);
    records::MessageView stale = rows->front();
    // The stored id is made of the folder's role, its validity number and the message's uid; only
    // the validity is changed below.
    auto id = imap_acc::parse_imap_message_id(stale.id);
    ASSERT_TRUE(id);
    // The id is what identifies a row, so saving under the new one without this would leave two
    // rows in the thread.
    ASSERT_TRUE(db::delete_message(*db_, stale.id));
    stale.id = imap_acc::imap_message_id(id->role, id->validity + 1, id->uid);
    ASSERT_TRUE(db::upsert_message(*db_, stale));

    auto archived = archive_sender(ctx(), api_, "ona@brindlet.test", std::nullopt);
    ASSERT_TRUE(archived) << archived.error();
    EXPECT_EQ(*archived, 2);
    EXPECT_EQ(server_count("Archyvas"), 2u);
    // The refused thread keeps its inbox label, so the store still agrees with the server.
    EXPECT_EQ(labels_of_thread(thread_of("as2")), "INBOX,UNREAD");
    EXPECT_EQ(labels_of_thread(thread_of("as4")), "INBOX,UNREAD");
    EXPECT_EQ(labels_of_thread(thread_of("as1")), "UNREAD");
}

} // namespace
} // namespace brindlet::cmd::mail
