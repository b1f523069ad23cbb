// Adding password mailboxes against Dovecot and the SMTP sink: the probe decides, the password
// is kept only as a secret.
#include "cmd/accounts/accounts.h"
#include "db/settings.h"
#include "mail/mail_servers.h"
#include "mail/require.h"
#include "secrets/secret_store.h"
#include "unit/store/store_env.h"
#include "util/runtime.h"
#include "util/text.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace brindlet::cmd::accounts_cmd {
namespace {

// The servers are started once and shared by the suite, while gtest builds a new fixture for each
// test.
class ImapAdd : public testing::StoreEnv {
protected:
    static void SetUpTestSuite() {
        auto servers = test_mail::MailServers::start();
        BRINDLET_REQUIRE_SERVER(servers);
        servers_ = new test_mail::MailServers(std::move(servers).value());
        setenv("BRINDLET_TEST_CONNECT_TO", servers_->connect_to().c_str(), 1);
        // OpenSSL reads its trusted CA file from this variable, so Dovecot's test certificate can
        // be verified.
        setenv("SSL_CERT_FILE", servers_->dovecot->ca_file().c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("BRINDLET_TEST_CONNECT_TO");
        unsetenv("SSL_CERT_FILE");
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        // servers_ is still null when the suite setup ended before creating it, so each test is
        // skipped instead of failing to connect.
        if (servers_ == nullptr)
            GTEST_SKIP() << "no mail servers";
    }

    ImapInput input(const test_mail::MailUser& user) {
        // The spaces around address and name are there to be trimmed: " Ona " is stored as "Ona".
        // The user name is left empty, and the address is then stored in its place.
        return {" " + user.name + " ",
                " Ona ",
                "imap.brindlet.test",
                993,
                "smtp.brindlet.test",
                465,
                "",
                user.password};
    }
    std::string file_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Runtime runtime;
    static test_mail::MailServers* servers_;
};
test_mail::MailServers* ImapAdd::servers_ = nullptr;

TEST_F(ImapAdd, AProbedMailboxIsStoredWithItsPasswordAsASecretOnly) {
    const auto& user = test_mail::zygis();
    auto added = add_imap_account(*state, *secret_store, runtime, input(user));
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, user.name);
    // The store starts with one account and the new one is appended, so index 1 is the added
    // mailbox.
    ASSERT_EQ(state->store.accounts.size(), 2u);
    const Account& account = state->store.accounts[1];
    EXPECT_EQ(account.id, "a1");
    EXPECT_EQ(account.kind, AccountKind::imap);
    EXPECT_EQ(account.name, "Ona");
    EXPECT_EQ(account.imap->username, user.name);
    EXPECT_EQ(state->store.active, "a1");
    EXPECT_EQ(secret_store->get_secret("imap_password:a1"), user.password);
    // Reading the address from active_db shows that the new mailbox's database has become the open
    // one.
    EXPECT_EQ(db::db_get_setting(*state->active_db, "account_email"), user.name);
    EXPECT_EQ(file_text(dir / "accounts.json").find(user.password), std::string::npos);
}

TEST_F(ImapAdd, AWrongPasswordOrAddressStoresNothing) {
    ImapInput wrong = input(test_mail::alice());
    wrong.password = "not it";
    auto refused = add_imap_account(*state, *secret_store, runtime, wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(state->store.accounts.size(), 1u);
    // a1 is the id this mailbox would have got, so a password saved before the probe and left
    // behind would show up here.
    EXPECT_FALSE(secret_store->get_secret("imap_password:a1"));
    ImapInput no_at = input(test_mail::alice());
    no_at.email = "  ";
    EXPECT_EQ(add_imap_account(*state, *secret_store, runtime, no_at).error(),
              "Neteisingas el. pašto adresas");
}

TEST_F(ImapAdd, ConcurrentAddsGetAnIdPerAddress) {
    auto first = std::async(std::launch::async, [&] {
        return add_imap_account(*state, *secret_store, runtime, input(test_mail::alice()));
    });
    auto second = std::async(std::launch::async, [&] {
        return add_imap_account(*state, *secret_store, runtime, input(test_mail::zygis()));
    });
    // An early return here does no harm to the lambdas' references: futures from std::async wait
    // for their task when destroyed.
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    ASSERT_EQ(state->store.accounts.size(), 3u);
    // Either add may finish first, so the ids are only compared with each other, not with fixed
    // values.
    EXPECT_NE(state->store.accounts[1].id, state->store.accounts[2].id);
    // Index 0 is the account the store began with.
    for (std::size_t i = 1; i < state->store.accounts.size(); ++i) {
        const std::string& id = state->store.accounts[i].id;
        EXPECT_TRUE(secret_store->get_secret("imap_password:" + id)) << id;
    }
}

// The same address again, also twice at once and in other letter case: one mailbox, updated.
TEST_F(ImapAdd, ReAddingAListedAddressUpdatesItsMailbox) {
    const auto& user = test_mail::alice();
    std::vector<std::future<Result<std::string>>> adds;
    for (int i = 0; i < 2; ++i)
        adds.push_back(std::async(std::launch::async, [&] {
            return add_imap_account(*state, *secret_store, runtime, input(user));
        }));
    // Both adds are started before a result is read, so they can overlap; the one that comes
    // second must find the first one's mailbox and update it.
    for (auto& add : adds)
        ASSERT_TRUE(add.get());
    ImapInput again = input(user);
    again.email = text::to_upper(user.name);
    // The login keeps its own case, so only the address differs from the stored mailbox.
    again.username = user.name;
    again.name = " ";
    ASSERT_TRUE(add_imap_account(*state, *secret_store, runtime, again));
    ASSERT_EQ(state->store.accounts.size(), 2u) << "no twin";
    const Account& account = state->store.accounts[1];
    EXPECT_EQ(account.id, "a1");
    EXPECT_EQ(account.name, "Ona") << "a blank name keeps the stored one";
    EXPECT_EQ(state->store.active, "a1");
    EXPECT_EQ(secret_store->get_secret("imap_password:a1"), user.password);
}

} // namespace
} // namespace brindlet::cmd::accounts_cmd
