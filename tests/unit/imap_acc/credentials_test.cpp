/*
 * Checks how the sign-in data of an IMAP account is put together from the account, the settings
 * table and the secret store, and which texts come back on refusal. The fixture has a Gmail
 * account, an IMAP account with a password and one that signs in through Microsoft. The secret
 * store gives nothing, so the tests show what each kind can do without a stored secret.
 */
#include "accounts/scope.h"
#include "accounts/settings.h"
#include "db/settings.h"
#include "imap_acc/credentials.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>

namespace brindlet::imap_acc {
namespace {

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "main.db");
        ASSERT_TRUE(opened.ok());
        db_ = *opened;
        gmail_.id = "main";
        gmail_.email = "me@gmail.test";
        imap_.id = "acc-1";
        imap_.kind = AccountKind::imap;
        imap_.email = "ann@brindlet.test";
        imap_.imap = ImapConfig{"imap.brindlet.test", 0, "smtp.brindlet.test", 587, "ann", ""};
        // Only the id and oauth differ from imap_, so a different outcome comes from the way of
        // signing in.
        ms_ = imap_;
        ms_.id = "acc-2";
        ms_.imap->oauth = "microsoft";
        state_ = state::make_app_state(db_, Store{"main", {gmail_, imap_, ms_}}, dir_.path());
    }
    // Declared first so that it is destroyed last, after the database and the state that use the
    // folder.
    testing::TestFolder dir_;
    db::DbHandle db_;
    Account gmail_, imap_, ms_;
    std::shared_ptr<state::AppState> state_;
    // No secrets file: every read gives nothing.
    secrets::SecretStore no_secrets_{[] { return nullptr; }, nullptr};
};

TEST_F(CredentialsTest, Refusals) {
    accounts::StoreCtx on_gmail{*state_, accounts::AccountScope{gmail_, db_}};
    EXPECT_EQ(current_imap_credentials(on_gmail).error(), "Dėžutė ne IMAP");
    EXPECT_EQ(imap_credentials(*state_, imap_, "Ann", no_secrets_).error(),
              "Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo");
    // A build with its own client ID would not refuse here, so the text is checked only when there
    // is none.
    if (accounts::builtin_microsoft_client_id().empty()) {
        EXPECT_EQ(imap_credentials(*state_, ms_, "Ann", no_secrets_).error(),
                  "Nustatymuose įvesk Microsoft Client ID");
    }
}

TEST_F(CredentialsTest, MicrosoftAccountsNeedNoPassword) {
    // The spaces around the value are there to be trimmed off.
    ASSERT_TRUE(db::db_set_setting(*db_, "ms_client_id", " client-1 ").ok());
    auto creds = imap_credentials(*state_, ms_, "Ann", no_secrets_);
    ASSERT_TRUE(creds.ok()) << creds.error();
    ASSERT_TRUE(creds->microsoft.has_value());
    EXPECT_EQ(creds->microsoft->client_id, "client-1");
    // The result carries the name of the secret, made with the account id, so the call succeeds
    // without the token being there.
    EXPECT_EQ(creds->microsoft->refresh_key, "ms_refresh_token:acc-2");
    EXPECT_EQ(creds->password, "");
    EXPECT_EQ(creds->user_name, "Ann");
    EXPECT_EQ(creds->smtp_port, 587);
}

} // namespace
} // namespace brindlet::imap_acc
