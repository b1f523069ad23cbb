// The unified inbox through the test host, as a new user with two IMAP mailboxes on two
// Dovecot users would use it: sync each, list both, archive one thread.
#include "accounts/store.h"
#include "mail/accounts.h"
#include "mail/dovecot.h"
#include "mail/require.h"
#include "support/launcher/test_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>

namespace brindlet {
namespace {

// Starts the host on a store with an empty main account and two IMAP accounts, then drives it by
// named commands as the page would. The mails are put into Dovecot and the account files are
// written before the host starts, since it takes both from there. The test then makes each account
// active and syncs it, lists the unified inbox, archives the one thread of the second account, and
// compares list and counts with those from before. Dovecot is shared by the suite; the host
// belongs to the single test.
Account imap_account(const std::string& id, const test_mail::MailUser& user) {
    Account a;
    a.id = id;
    a.kind = AccountKind::imap;
    a.email = user.name;
    a.db_file = accounts::account_db_file(id);
    a.imap = ImapConfig{"imap.brindlet.test", 993, "smtp.brindlet.test", 465, user.name, ""};
    return a;
}

// The id goes into both the subject and the Message-ID, so no two mails are alike. There are no
// reply headers, so each mail begins a thread of its own.
std::string mail(const std::string& id, const std::string& to) {
    return fmt::format("From: Ann <ann@brindlet.test>\r\nTo: {1}\r\nSubject: Topic {0}\r\n"
                       "Date: Tue, 14 Nov 2023 10:00:00 +0200\r\nMessage-ID: <{0}@brindlet.test>"
                       "\r\n\r\nText\r\n",
                       id, to);
}

class UnifiedHost : public ::testing::Test, protected testing::TestHost {
protected:
    static void SetUpTestSuite() {
        auto started = test_mail::Dovecot::start();
        BRINDLET_REQUIRE_SERVER(started);
        // The static pointer takes over ownership; TearDownTestSuite deletes the server.
        dovecot_ = std::move(started).value().release();
    }
    static void TearDownTestSuite() {
        delete dovecot_;
        dovecot_ = nullptr;
    }
    void SetUp() override {
        // Still null if the suite setup ended before its last line.
        if (dovecot_ == nullptr)
            GTEST_SKIP() << "no Dovecot";
    }
    static inline test_mail::Dovecot* dovecot_ = nullptr;
};

TEST_F(UnifiedHost, TwoImapMailboxesShareTheUnifiedInbox) {
    const test_mail::MailUser& first = test_mail::alice();
    const test_mail::MailUser& second = test_mail::zygis();
    ASSERT_TRUE(dovecot_->save(first.name, "INBOX", mail("u1", first.name)));
    ASSERT_TRUE(dovecot_->save(first.name, "INBOX", mail("u2", first.name)));
    ASSERT_TRUE(dovecot_->save(second.name, "INBOX", mail("u3", second.name)));

    Account main;
    main.id = "main";
    main.db_file = accounts::kMainDbFile;
    // The first value is the id of the active account, here i1.
    Store store{"i1", {main, imap_account("i1", first), imap_account("i2", second)}};
    ASSERT_TRUE(accounts::save_store(store, data()));
    // Plain secrets: the host seals them with its key file on the first read.
    testing::write_file(
        data() / "secrets.json",
        nlohmann::json{{"imap_password:i1", first.password}, {"imap_password:i2", second.password}}
            .dump());
    // The accounts name port 993, and this setting leads that port to the one Dovecot really
    // listens on. SSL_CERT_FILE makes OpenSSL accept the test server's certificate authority.
    start({{fmt::format("BRINDLET_TEST_CONNECT_TO=993=127.0.0.1:{}", dovecot_->imaps_port()),
            "SSL_CERT_FILE=" + dovecot_->ca_file()},
           {}});

    // The sync call names no account, so each one is made active first.
    for (const char* id : {"i1", "i2"}) {
        SCOPED_TRACE(id);
        auto switched = invoke("switch_account", {{"id", id}});
        ASSERT_EQ(switched.status, 200) << switched.body;
        auto synced = invoke("sync");
        ASSERT_EQ(synced.status, 200) << synced.body;
    }
    // Used for both listings, so they differ only by what the archiving changed.
    const nlohmann::json inbox = {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}};
    auto listed = invoke("list_unified", inbox);
    ASSERT_EQ(listed.status, 200) << listed.body;
    // A multiset ignores the order of the rows but keeps repeats: i1 has to come twice, for u1 and
    // u2, and i2 once, for u3.
    std::multiset<std::string> owners;
    std::string archived;
    for (const auto& row : listed.json()) {
        owners.insert(row["account_id"].get<std::string>());
        // The second account has a single mail, so this can pick only one thread.
        if (row["account_id"] == "i2")
            archived = row["thread_id"].get<std::string>();
    }
    EXPECT_EQ(owners, (std::multiset<std::string>{"i1", "i1", "i2"})) << listed.body;
    // An empty id would let the later check for a vanished thread pass without proving anything.
    ASSERT_FALSE(archived.empty());

    auto before = invoke("counts_unified");
    ASSERT_EQ(before.status, 200) << before.body;
    // Names the owning account, because the unified list mixes threads of several.
    auto action =
        invoke("thread_action", {{"threadId", archived}, {"action", "archive"}, {"account", "i2"}});
    ASSERT_EQ(action.status, 200) << action.body;

    auto after = invoke("list_unified", inbox);
    ASSERT_EQ(after.status, 200) << after.body;
    for (const auto& row : after.json())
        EXPECT_NE(row["thread_id"], archived) << after.body;
    // Three rows less the archived one; the other account's two must stay.
    EXPECT_EQ(after.json().size(), 2u);
    auto counts = invoke("counts_unified");
    ASSERT_EQ(counts.status, 200) << counts.body;
    // The archived mail was never opened, so it counted as unread and takes exactly one off.
    EXPECT_EQ(counts.json()["inbox_unread"].get<int>(),
              before.json()["inbox_unread"].get<int>() - 1);
}

} // namespace
} // namespace brindlet
