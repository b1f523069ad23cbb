// The unsubscribe ways of list mail on both kinds of account: the same answer from Gmail's
// metadata and from Dovecot's header block, each read once per run.
#include "cmd/sender/unsubscribe.h"
#include "db/messages.h"
#include "db/settings.h"
#include "fake_cloud/eml_to_gmail.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/introspect.h"
#include "gmail/request.h"
#include "imap_acc/credentials.h"
#include "imap_acc/state.h"
#include "mail/dovecot.h"
#include "mail/oauth_dovecot.h"
#include "mail/require.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/http.h"
#include "util/runtime.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::cmd {
namespace {

using test_mail::ms_token;

// A folded https target with a Post header and a mailto; and one with an http target only.
const std::string kFolded = "From: News <news@list.example.com>\r\nTo: b@brindlet.test\r\n"
                            "Subject: Naujienos\r\n"
                            "List-Unsubscribe: <mailto:out@list.example.com?subject=stop>,\r\n"
                            "\t<https://list.example.com/u?\r\n\tid=42>\r\n"
                            "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
                            "\r\nTekstas\r\n";
// Plain http with neither a mailto nor a Post header: the target is still reported, with an empty
// mailto and a false last field.
const std::string kHttpOnly = "From: Old <old@list.example.com>\r\nTo: b@brindlet.test\r\n"
                              "Subject: Senas\r\n"
                              "List-Unsubscribe: <http://list.example.com/u>\r\n"
                              "\r\nTekstas\r\n";

// The cloud and Dovecot are shared by the whole suite, while databases and AppState are made anew
// for each test, so nothing kept in them carries over.
class UnsubscribeBothKinds : public ::testing::Test {
protected:
    // The cloud comes first because Dovecot is started against it, and the token must be allowed
    // there before a login presents it. If this stops before the assignment, dovecot_ stays null
    // and SetUp skips.
    static void SetUpTestSuite() {
        cloud_ = new fake::FakeCloud;
        cloud_->share<fake::IntrospectShare>().allow(ms_token().token, ms_token().user);
        auto started = test_mail::start_pointed_dovecot(*cloud_);
        BRINDLET_REQUIRE_SERVER(started);
        dovecot_ = std::move(started).value().release();
        test_mail::answer_ms_tokens_with(ms_token().token);
    }
    // Dovecot goes before the cloud it was started against.
    static void TearDownTestSuite() {
        test_mail::unpoint_imap_client();
        delete dovecot_;
        delete cloud_;
        dovecot_ = nullptr;
    }
    void SetUp() override {
        if (dovecot_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
        // Two databases as in the program: the main one goes to AppState, the account's own one
        // into each scope made by scoped().
        auto main_db = db::open_db(dir.path() / "main.sqlite3");
        ASSERT_TRUE(main_db) << main_db.error();
        auto account_db = db::open_db(dir.path() / "account.sqlite3");
        ASSERT_TRUE(account_db) << account_db.error();
        db = *account_db;
        app = state::make_app_state(*main_db, Store{}, dir.path());
        app->mailbox.google_token = [](const std::string&) -> Result<std::string> {
            return std::string("test-token");
        };
        // Ids from to_dovecot carry the key "inbox"; this saved state ties that key to the
        // server's folder INBOX.
        records::State folders;
        folders.names["inbox"] = "INBOX";
        ASSERT_TRUE(imap_acc::save_imap_state(*db, {}, folders));
        ASSERT_TRUE(db::db_set_setting(*app->active_db, "ms_client_id", "client-id"));
    }

    // Both accounts are scoped to the same database, so only their ids and kinds tell them apart.
    accounts::StoreCtx scoped(const Account& account) {
        return accounts::StoreCtx{*app, accounts::AccountScope{account, db}};
    }
    static Account gmail_account() {
        Account a;
        a.id = "g1";
        a.kind = AccountKind::gmail;
        a.email = "g@gmail.com";
        return a;
    }
    // The config names Outlook's public servers, but the suite has pointed the IMAP client at the
    // local Dovecot. The user must be the one the token was allowed for.
    static Account imap_account() {
        Account a;
        a.id = "ms1";
        a.kind = AccountKind::imap;
        a.email = ms_token().user;
        a.imap = ImapConfig{"outlook.office365.com", 993,        "smtp.office365.com", 587,
                            ms_token().user,         "microsoft"};
        return a;
    }
    // Saves the message in Dovecot's INBOX and answers its message id.
    std::string to_dovecot(const std::string& raw) {
        const std::string user = ms_token().user;
        EXPECT_TRUE(dovecot_->save(user, "INBOX", raw));
        // The flow format prints key=value pairs on one line. UIDNEXT is the uid the next message
        // will get, so the one just saved has the uid before it, provided nothing else is saved in
        // between: uidvalidity=7 uidnext=3 gives "i:inbox:7:2".
        auto status = dovecot_->doveadm(
            {"-f", "flow", "mailbox", "status", "-u", user, "uidvalidity uidnext", "INBOX"});
        EXPECT_TRUE(status);
        // Skips the key and its "="; stoul then stops at the first character that is no digit. A
        // key that is not there reads as 0.
        auto field = [&](const std::string& key) {
            const std::size_t at = status->find(key + "=");
            return at == std::string::npos ? 0UL : std::stoul(status->substr(at + key.size() + 1));
        };
        return fmt::format("i:inbox:{}:{}", field("uidvalidity"), field("uidnext") - 1);
    }
    std::string to_gmail(const std::string& id, const std::string& raw) {
        EXPECT_TRUE(cloud_->gmail().add_eml(raw, {id, id, {"INBOX"}}));
        return id;
    }
    // A failed lookup is reported here and then turned into nullopt, so the caller's comparison
    // fails too instead of reading a missing value.
    std::optional<records::UnsubMethod> info(const Account& account, const std::string& id) {
        auto method = find_unsubscribe_headers(scoped(account), api, id);
        EXPECT_TRUE(method) << method.error();
        return method.value_or(std::nullopt);
    }

    static fake::FakeCloud* cloud_;
    static test_mail::Dovecot* dovecot_;
    testing::TestFolder dir;
    db::DbHandle db;
    std::shared_ptr<state::AppState> app;
    // Declaration order matters from here on: runtime takes the clock's address, and api is built
    // from client and runtime. It also reads cloud_, which the suite's setup has filled before any
    // fixture is constructed.
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 4, &clock}};
    http::Client client;
    gmail::GmailApi api{cloud_->gmail_base(), client, runtime};
};

fake::FakeCloud* UnsubscribeBothKinds::cloud_ = nullptr;
test_mail::Dovecot* UnsubscribeBothKinds::dovecot_ = nullptr;

TEST_F(UnsubscribeBothKinds, TheSameWaysFromEitherServer) {
    // In the first case the line break and tab inside the folded target must vanish: "u?", fold,
    // "id=42" becomes "u?id=42".
    struct Case {
        const std::string* raw;
        records::UnsubMethod expected;
    } cases[] = {
        {&kFolded,
         {"https://list.example.com/u?id=42", "mailto:out@list.example.com?subject=stop", true}},
        {&kHttpOnly, {"http://list.example.com/u", std::nullopt, false}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case its own Gmail id, g0 and then g1, just as each save in
        // Dovecot gets a new uid, so no case can be answered by what was kept for another.
        const std::string gmail_id = to_gmail("g" + std::to_string(n++), *c.raw);
        EXPECT_EQ(info(gmail_account(), gmail_id), c.expected);
        EXPECT_EQ(info(imap_account(), to_dovecot(*c.raw)), c.expected);
    }
    // Both answers are kept: a stopped Dovecot is not asked again.
    const std::string id = to_dovecot(kFolded);
    EXPECT_TRUE(info(imap_account(), id));
    // This stops the server the whole suite shares, so a test placed after this one could not
    // count on it.
    dovecot_->stop();
    EXPECT_EQ(info(imap_account(), id), cases[0].expected);
}

} // namespace
} // namespace brindlet::cmd
