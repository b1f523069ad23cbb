// The sidebar's unread counts against the fake cloud: remote for signed-in Gmail accounts,
// local whenever the token or the INBOX call fails or runs past the limit.
#include "cmd/accounts/accounts.h"
#include "fake_cloud/gmail.h"
#include "integration/accounts/auth_env.h"
#include "secrets/secret_store.h"
#include "util/runtime.h"

namespace brindlet::cmd::accounts_cmd {
namespace {

using namespace std::chrono_literals;
using Counts = std::vector<std::pair<std::string, std::int64_t>>;

class AccountsUnread : public testing::AuthEnv {
protected:
    void SetUp() override {
        AuthEnv::SetUp();
        set_main("google_client_id", "client-1");
        ASSERT_TRUE(secret_store->set_secret("google_client_secret", "secret-1"));
        for (const char* id : {"a1", "a2", "a3"}) {
            Account a;
            a.id = id;
            a.email = std::string(id) + "@example.com";
            a.db_file = accounts::account_db_file(id);
            add_account(a);
            ASSERT_TRUE(
                secret_store->set_secret(secrets::secret_key_for(a), std::string("refresh-") + id));
        }
        oauth().add_refresh_token("refresh-a1");
        oauth().add_refresh_token("refresh-a2"); // a3's grant is revoked
        cloud.gmail().add_message(fake::gmail_message({"m1", "", {"INBOX", "UNREAD"}}));
    }

    Counts sorted(Counts counts) {
        std::sort(counts.begin(), counts.end());
        return counts;
    }

    Runtime runtime;
};

TEST_F(AccountsUnread, SlowOrRefusedAccountsFallBackToTheirLocalCounts) {
    const std::string inbox = fake::gmail_route("GET /labels/{id}");
    cloud.hold(inbox);
    const Counts held = sorted(accounts_unread(*state, *secret_store, runtime, 300ms));
    cloud.release();
    EXPECT_EQ(held, (Counts{{"a1", 0}, {"a2", 0}, {"a3", 0}, {"main", 0}}));
    // The refreshes queue on the cache lock while the INBOX calls overlap.
    EXPECT_EQ(cloud.peak_in_flight("POST /token"), 1);
    EXPECT_EQ(cloud.peak_in_flight(inbox), 2);

    const Counts answered = sorted(accounts_unread(*state, *secret_store, runtime));
    EXPECT_EQ(answered, (Counts{{"a1", 1}, {"a2", 1}, {"a3", 0}, {"main", 0}}));
}

} // namespace
} // namespace brindlet::cmd::accounts_cmd
