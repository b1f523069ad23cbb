// The Microsoft sign-in through a fake browser against the fake cloud, with the new tokens
// proven by an XOAUTH2 login to Dovecot, which asks the cloud's introspection share.
#include "auth/claims.h"
#include "auth/loopback.h"
#include "auth/ms_sign_in.h"
#include "auth/ms_tokens.h"
#include "auth/result_page.h"
#include "cmd/accounts/accounts.h"
#include "db/settings.h"
#include "fake_browser/fake_browser.h"
#include "fake_cloud/reply.h"
#include "integration/accounts/auth_env.h"
#include "mail/oauth_dovecot.h"
#include "mail/require.h"
#include "ms_auth/token_cache.h"
#include "platform/fake/fake_framework.h"
#include "secrets/secret_store.h"
#include "util/runtime.h"
#include "util/url.h"

#include <nlohmann/json.hpp>

namespace brindlet::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;

constexpr const char* kTokenRoute = "POST /common/oauth2/v2.0/token";

// A sign-in runs through the whole chain: the opener hands the authorization URL to the browser,
// the browser comes back to the local redirect address, the code is exchanged at the cloud, and
// the access token is tried on Dovecot, whose answer decides whether the mailbox is stored.
class MsSignIn : public testing::AuthEnv {
protected:
    void SetUp() override {
        AuthEnv::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before a server is started.
        if (IsSkipped())
            return;
        auto started = test_mail::start_pointed_dovecot(cloud);
        BRINDLET_REQUIRE_SERVER(started);
        dovecot = std::move(started).value();
        install_ms_tokens();
        // The spaces are deliberate: the request must carry ms-client without them.
        set_main("ms_client_id", " ms-client ");
        // Each URL is recorded before it is opened, so a test can read the request's parameters or
        // show that no browser was asked for.
        opener().on_open = [this](std::string url) {
            opened.push_back(url);
            browser->open(url);
        };
        // The token cache is shared by the whole process, so the tests compare its size with this
        // value instead of zero.
        cached_before = ms_auth::ms_token_cache().size();
    }
    void TearDown() override {
        browser.reset(); // joins its threads before the cloud goes
        // The handler captures this fixture, so it is cleared before the members go.
        opener().on_open = {};
        test_mail::unpoint_imap_client();
        ms_auth::drop_cached_ms_token("ms_refresh_token:a1");
    }

    platform::fake::FakeOpener& opener() {
        return dynamic_cast<platform::fake::FakeOpener&>(*framework.handle().opener);
    }
    Result<std::string> sign_in(std::string_view typed) {
        return microsoft_sign_in(framework.handle(), *state, *secret_store, runtime, typed,
                                 {&http, 10s, 30s});
    }

    std::unique_ptr<test_mail::Dovecot> dovecot;
    platform::fake::FakeFramework framework;
    Runtime runtime;
    std::unique_ptr<FakeBrowser> browser = std::make_unique<FakeBrowser>();
    std::vector<std::string> opened;
    std::size_t cached_before = 0;
};

TEST_F(MsSignIn, AProvedMailboxIsStoredActiveAndCachedThenRenewedInPlace) {
    auto added = sign_in("  MS.User@Example.com ");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, "ms.user@example.com");
    const testing::BrowserPage last = browser->last_page();
    EXPECT_EQ(last.status, 200);
    EXPECT_NE(last.body.find("Prijungta"), std::string::npos);
    EXPECT_NE(last.body.find("ms.user@example.com"), std::string::npos);

    ASSERT_EQ(state->store.accounts.size(), 2u);
    const Account& account = state->store.accounts[1];
    EXPECT_EQ(account.id, "a1");
    EXPECT_EQ(account.kind, AccountKind::imap);
    EXPECT_EQ(account.email, "ms.user@example.com");
    EXPECT_EQ(account.name, "MS User");
    EXPECT_EQ(account.db_file, "raziza-a1.sqlite3");
    const ImapConfig work{"outlook.office365.com", 993,        "smtp.office365.com", 587,
                          "ms.user@example.com",   "microsoft"};
    EXPECT_EQ(account.imap, work);
    EXPECT_EQ(state->store.active, "a1");
    EXPECT_EQ(db::db_get_setting(*state->active_db, "account_email"), "ms.user@example.com");
    const auto refresh = secret_store->get_secret("ms_refresh_token:a1");
    ASSERT_TRUE(refresh);
    // The cloud lists a single refresh token, which must be the stored one, so a token replaced
    // during the sign-in and kept by mistake would fail here.
    EXPECT_EQ(oauth().refresh_tokens(), std::vector<std::string>{*refresh});
    EXPECT_TRUE(ms_auth::ms_token_cache().fresh("ms_refresh_token:a1", ms_auth::WallClock::now()));
    EXPECT_EQ(ms_auth::ms_token_cache().size(), cached_before + 1); // the probe's entry is gone
    const auto listed = nlohmann::json::parse(cmd::accounts_cmd::list_accounts(*state));
    ASSERT_EQ(listed["accounts"].size(), 1u); // a signed-out "main" is left out
    EXPECT_EQ(listed["accounts"][0]["microsoft"], true);

    // The authorization request: ten parameters, login_hint last, a localhost redirect.
    const auto query = url::form_parse(opened.at(0).substr(opened.at(0).find('?') + 1));
    // The checks below go by position, so a parameter added or moved in the request shifts them.
    ASSERT_EQ(query.size(), 10u);
    EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"client_id", "ms-client"}));
    EXPECT_EQ(query[1].second.rfind("http://localhost:", 0), 0u);
    EXPECT_EQ(query[4].second, kMsScope);
    EXPECT_EQ(query[7].second, "select_account");
    EXPECT_EQ(query[9], (std::pair<std::string, std::string>{"login_hint", "ms.user@example.com"}));
    // OAuth wants the exchange to repeat the redirect URI of the request exactly, port included.
    const auto exchange = fake::form_fields(cloud.requests_of(kTokenRoute).at(0).body);
    EXPECT_EQ(exchange.at(4).second, query[1].second); // the same redirect URI

    // Again as a personal account whose stored login differs in case: updated, not added.
    state->store.accounts[1].imap->username = "MS.USER@example.COM";
    state->store.accounts[1].name = "Kept";
    // The tid claim marks the account as personal, which moves SMTP to smtp-mail.outlook.com. The
    // name claim must not replace "Kept", and the address is again cleaned of spaces and capitals.
    oauth().set_claims({{"preferred_username", " MS.User@example.com "},
                        {"name", "New"},
                        {"tid", std::string(kConsumerTenant)}});
    browser = std::make_unique<FakeBrowser>();
    auto renewed = sign_in("ms.user@example.com");
    ASSERT_TRUE(renewed) << renewed.error();
    ASSERT_EQ(state->store.accounts.size(), 2u);
    EXPECT_EQ(state->store.accounts[1].name, "Kept");
    EXPECT_EQ(state->store.accounts[1].imap->smtp_host, "smtp-mail.outlook.com");
    EXPECT_EQ(state->store.accounts[1].imap->username, "ms.user@example.com");
    // refresh still holds the first sign-in's token, so inequality shows that the secret was
    // replaced under the same key.
    EXPECT_NE(secret_store->get_secret("ms_refresh_token:a1"), refresh);

    // Removal takes the secret and the cached token with it.
    ASSERT_TRUE(cmd::accounts_cmd::remove_account_data(*state, *secret_store, "a1"));
    EXPECT_FALSE(secret_store->get_secret("ms_refresh_token:a1"));
    EXPECT_FALSE(ms_auth::ms_token_cache().fresh("ms_refresh_token:a1", ms_auth::WallClock::now()));
}

TEST_F(MsSignIn, FailuresAfterTheRedirectShowTheirTextAndStoreNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string typed;
        std::string error; // a prefix
    };
    const std::vector<Case> cases = {
        {"inactive token", [this] { oauth().set_inactive(true); }, "ms.user@example.com",
         "Microsoft nepriėmė prisijungimo."},
        {"no refresh token", [this] { oauth().set_no_refresh(true); }, "ms.user@example.com",
         "Microsoft negrąžino ilgalaikio rakto – bandyk dar kartą"},
        {"another identity", [] {}, "ona@example.com",
         "Prisijunk kaip ona@example.com (prisijungta kaip ms.user@example.com)"},
        {"token refusal",
         [this] {
             // One reply is scripted, and the first request on this route is the code exchange.
             // The message is built from error_description, not from the code invalid_grant.
             cloud.script(kTokenRoute, 1,
                          fake::Reply{400, R"({"error":"invalid_grant","error_description":)"
                                           R"("AADSTS9: no\nmore"})"});
         },
         "ms.user@example.com", "Nepavyko gauti Microsoft rakto: AADSTS9: no"},
        {"no address",
         [this] {
             // The text "none" is not an address, so it counts as no address at all.
             oauth().set_claims({{"email", "none"}});
         },
         "ms.user@example.com", "Microsoft negrąžino el. pašto adreso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before arrange; the other way round it would wipe what the case has just
        // set.
        oauth().reset();
        c.arrange();
        browser = std::make_unique<FakeBrowser>();
        auto refused = sign_in(c.typed);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().rfind(c.error, 0), 0u) << refused.error();
        const testing::BrowserPage last = browser->last_page();
        EXPECT_EQ(last.status, 400);
        // The page holds the error escaped for HTML, so the expected text is escaped the same way.
        EXPECT_NE(last.body.find(escape_html(refused.error())), std::string::npos);
        EXPECT_EQ(state->store.accounts.size(), 1u);
        EXPECT_FALSE(secret_store->get_secret("ms_refresh_token:a1"));
        // An entry left by the probe would make the cache larger than before.
        EXPECT_EQ(ms_auth::ms_token_cache().size(), cached_before);
        EXPECT_EQ(state->store.active, "main");
    }
}

TEST_F(MsSignIn, RefusalsBeforeTheBrowserOpenNothing) {
    // In turn: no @, nothing before it, no dot in the domain, a dot at its start, a dot at its
    // end, and a space inside.
    for (const std::string typed : {"onaexample.com", "@example.com", "ona@example", "ona@.lt",
                                    "ona@example.lt.", "o na@example.lt"})
        EXPECT_EQ(sign_in(typed).error(), "Neteisingas el. pašto adresas") << typed;
    set_main("ms_client_id", "  ");
    // The address is valid here, so the blank Client ID is what stops the sign-in.
    EXPECT_EQ(sign_in("ms.user@example.com").error(), "Nustatymuose įvesk Microsoft Client ID");
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace brindlet::auth
