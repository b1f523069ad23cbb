/*
 * Runs the Google sign-in inside the test process: the fake opener passes the authorization URL to
 * a fake browser, which visits the fake cloud and returns to the loopback listener. The tests then
 * compare what the browser was shown with what was kept in the account list, the mailbox settings,
 * the secret store and the token cache. A test that signs in again first puts a new FakeBrowser in
 * place. The last two tests need no fixture and check the page, token and query helpers and the
 * listener directly.
 */
#include "accounts/store.h"
#include "auth/loopback.h"
#include "auth/random_token.h"
#include "auth/result_page.h"
#include "cmd/accounts/accounts.h"
#include "cmd/accounts/google.h"
#include "db/settings.h"
#include "fake_browser/fake_browser.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/reply.h"
#include "integration/accounts/auth_env.h"
#include "platform/fake/fake_framework.h"
#include "secrets/secret_store.h"
#include "support/db_fault/db_fault.h"
#include "util/runtime.h"

#include <fstream>
#include <sstream>

namespace brindlet::cmd::accounts_cmd {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;

class GoogleSignInTest : public testing::AuthEnv {
protected:
    // A skip inside AuthEnv::SetUp returns from that function only, so the lines after the call
    // still run, and GoogleTest then leaves out the test body.
    void SetUp() override {
        AuthEnv::SetUp();
        set_main("google_client_id", "client-1");
        ASSERT_TRUE(secret_store->set_secret("google_client_secret", "secret-1"));
        // Mixed case on purpose: tests can see that the address is kept as Google gave it, yet
        // compared without regard to case.
        cloud.gmail().set_email("Ona@Example.com");
        // The callback reads the browser member when it is called, so a test may swap in another
        // FakeBrowser without setting the callback again. The URL is recorded before it is opened,
        // so `opened` also counts visits that never complete.
        opener().on_open = [this](std::string url) {
            opened.push_back(url);
            browser->open(url);
        };
    }
    void TearDown() override {
        browser.reset(); // joins its threads before the cloud goes
        opener().on_open = {};
    }

    platform::fake::FakeOpener& opener() {
        // The cast to a reference throws if the framework holds some other opener, so a wrong
        // set-up cannot go unnoticed.
        return dynamic_cast<platform::fake::FakeOpener&>(*framework.handle().opener);
    }
    // Built anew for each call, so a test can change a limit in its own context, as the deadline
    // test does, without touching later sign-ins.
    GoogleCtx ctx() {
        return {framework.handle(), *state, *secret_store, runtime, {&http, 5s, 30s}};
    }
    Account gmail(std::string id, std::string email) {
        Account a;
        // The id is copied, not moved, because the database file name is still to be made from it.
        a.id = id;
        a.email = std::move(email);
        a.db_file = accounts::account_db_file(id);
        return a;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const Account& a : state->store.accounts)
            out.push_back(a.id);
        return out;
    }

    platform::fake::FakeFramework framework;
    Runtime runtime;
    std::unique_ptr<FakeBrowser> browser = std::make_unique<FakeBrowser>();
    std::vector<std::string> opened;
};

TEST_F(GoogleSignInTest, AFreshInstallFillsMainAndTheBrowserShowsTheAddress) {
    auto added = add_gmail_account(ctx());
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, "Ona@Example.com");
    const testing::BrowserPage last = browser->last_page();
    EXPECT_EQ(last.status, 200);
    EXPECT_NE(last.body.find("Prijungta"), std::string::npos);
    EXPECT_NE(last.body.find("Ona@Example.com"), std::string::npos);
    // The icon request gets its 404 before the success page, so a stray request neither ends the
    // wait nor spoils the sign-in.
    EXPECT_EQ(browser->pages()[1].status, 404); // the site icon

    // The empty main account is filled in place; no a1 appears beside it.
    EXPECT_EQ(ids(), std::vector<std::string>{"main"});
    EXPECT_EQ(state->store.accounts[0].email, "Ona@Example.com");
    EXPECT_EQ(db::db_get_setting(*state->main_db, "account_email"), "Ona@Example.com");
    // Main's token is stored under the bare key, while other accounts add their id, as in
    // "google_refresh_token:a1". The token cache uses the same key.
    const auto refresh = secret_store->get_secret("google_refresh_token");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(oauth().refresh_tokens(), std::vector<std::string>{*refresh});
    EXPECT_EQ(state->token_cache.at("google_refresh_token").access_token, "test-token");

    // The authorization request: the table's parameters, both scopes, S256 and the state.
    const auto query = auth::query_pairs_to_map(opened.at(0));
    EXPECT_EQ(query.at("scope"), "https://www.googleapis.com/auth/gmail.modify "
                                 "https://www.googleapis.com/auth/calendar.events");
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url: 30 bytes give 40
    // characters and the last 2 give 3, so 43.
    EXPECT_EQ(query.at("code_challenge").size(), 43u);
    EXPECT_EQ(query.at("state").size(), 24u);
    // The listener's port is not known beforehand, so only the part in front of it is compared.
    EXPECT_EQ(query.at("redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
    // The map above holds decoded values, so the encoding has to be checked on the raw URL:
    // slashes as %2F and the space between the scopes as a plus sign.
    EXPECT_NE(opened[0].find("scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify+https"),
              std::string::npos);

    // The same address in another case renews it: no second account.
    cloud.gmail().set_email("ONA@example.com");
    browser = std::make_unique<FakeBrowser>();
    ASSERT_TRUE(add_gmail_account(ctx()));
    EXPECT_EQ(ids(), std::vector<std::string>{"main"});
}

// An address match in any account comes before filling the empty main. Otherwise main and a1 would
// both hold the same mailbox.
TEST_F(GoogleSignInTest, ASignedOutMainDoesNotDuplicateAnotherAccountsAddress) {
    add_account(gmail("a1", "ona@example.com"));
    auto added = add_gmail_account(ctx());
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(ids(), (std::vector<std::string>{"main", "a1"}));
    EXPECT_EQ(state->store.active, "a1");
    EXPECT_TRUE(secret_store->get_secret("google_refresh_token:a1"));
    EXPECT_FALSE(secret_store->get_secret("google_refresh_token"));
}

TEST_F(GoogleSignInTest, AnotherAddressGetsANewAccountThatBecomesActive) {
    set_main("account_email", "first@example.com");
    state->store.accounts[0].email = "first@example.com";
    add_account(gmail("a2", "second@example.com"));
    ASSERT_TRUE(add_gmail_account(ctx()));
    // The unused id a1 is passed over: with main and a2 present, the new account is a3.
    EXPECT_EQ(ids(), (std::vector<std::string>{"main", "a2", "a3"}));
    EXPECT_EQ(state->store.active, "a3");
}

TEST_F(GoogleSignInTest, ATokenRefusalReachesTheAppAndTheBrowserVerbatim) {
    const std::string body = R"({"error":"invalid_client","error_description":"x & y"})";
    cloud.script("POST /token", 1, fake::Reply{401, body});
    auto added = add_gmail_account(ctx());
    ASSERT_FALSE(added);
    // The application gets the reply body unchanged behind its own prefix. The page needs the same
    // text escaped, so "x & y" appears there as "x &amp; y".
    EXPECT_EQ(added.error(), "Nepavyko gauti Google rakto: " + body);
    const testing::BrowserPage last = browser->last_page();
    EXPECT_EQ(last.status, 400);
    EXPECT_NE(last.body.find(auth::escape_html(added.error())), std::string::npos);
    EXPECT_EQ(ids(), std::vector<std::string>{"main"});
    EXPECT_FALSE(secret_store->get_secret("google_refresh_token"));
}

TEST_F(GoogleSignInTest, ProviderErrorsWrongStatesAndTheDeadline) {
    // A wrong state first: the 400 page, and the real redirect still completes.
    browser = std::make_unique<FakeBrowser>(FakeBrowser::Mode::wrong_state_first);
    ASSERT_TRUE(login(ctx(), false));
    browser->last_page();
    auto pages = browser->pages();
    // The extra visit shows up as a page of its own: the 400 sits at index 2 and the success at
    // index 3, so a wrong state is answered without ending the wait.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[2].status, 400);
    EXPECT_NE(pages[2].body.find("Neteisinga užklausa"), std::string::npos);
    EXPECT_EQ(pages[3].status, 200);
    // With false, login asks for the mail scope alone; the calendar scope seen in the first test
    // is absent.
    EXPECT_EQ(auth::query_pairs_to_map(opened.back()).at("scope"),
              "https://www.googleapis.com/auth/gmail.modify");

    browser = std::make_unique<FakeBrowser>();
    oauth().set_authorize_error("access_denied", "The user said no");
    auto denied = login(ctx(), true);
    // The provider's error code and its description are joined with a colon after the
    // application's own prefix.
    EXPECT_EQ(denied.error(), "Google grąžino klaidą: access_denied: The user said no");
    EXPECT_EQ(browser->last_page().status, 400);
    EXPECT_NE(browser->last_page().body.find("Prisijungimas atšauktas"), std::string::npos);

    browser = std::make_unique<FakeBrowser>(FakeBrowser::Mode::never_returns);
    GoogleCtx impatient = ctx();
    // This browser never comes back, so only the limit can end the login; 200 ms keeps the test
    // short.
    impatient.env.redirect_limit = 200ms;
    EXPECT_EQ(login(impatient, true).error(), "Baigėsi prisijungimo laikas");
}

TEST_F(GoogleSignInTest, LoginAsAnotherAddressWipesTheOldMail) {
    set_main("account_email", "old@example.com");
    set_main("history_id", "777");
    auto signed_in = login(ctx(), true);
    ASSERT_TRUE(signed_in) << signed_in.error();
    // The history position belongs to the old mailbox, so it must not survive a change of address.
    EXPECT_EQ(db::db_get_setting(*state->main_db, "history_id"), "");
    EXPECT_EQ(db::db_get_setting(*state->main_db, "account_email"), "Ona@Example.com");

    add_account(testing::imap_account("a1"));
    ASSERT_TRUE(accounts::activate_account(*state, "a1"));
    const std::size_t before = opened.size();
    EXPECT_EQ(login(ctx(), true).error(), "Ši dėžutė ne Gmail");
    // The login is refused before any page is opened, since the active account is an IMAP one.
    EXPECT_EQ(opened.size(), before);
}

// A store read that fails on the way is no missing address: a login that succeeds has wiped
// the old identity's mail.
TEST_F(GoogleSignInTest, AFailedReadOfTheStoredAddressFailsTheSignIn) {
    db::Connection* writer = nullptr;
    // The fault is set on one particular connection, so the address of the store's writer is taken
    // out through the callback.
    state->main_db->with_writer([&](db::Connection& conn) { return writer = &conn; });
    int points = 0;
    // Round 0 counts the points where a fault could strike, and each later round fails one of
    // them. If it counts 3, the loop goes on with n = 1, 2 and 3.
    for (int n = 0; n == 0 || n <= points; ++n) {
        // With no address in the account list, the old identity is known only from the database
        // setting, which is the read that has to be hit. The rows are set again each round because
        // a successful login changes them.
        state->store.accounts[0].email.clear();
        set_main("account_email", "old@example.com");
        set_main("history_id", "777");
        browser = std::make_unique<FakeBrowser>();
        // Lives until the end of the round, so the set_main calls of the next round run without a
        // fault.
        testing::DbFault fault(*writer, testing::Fault::interrupt_step, n);
        const bool signed_in = bool(login(ctx(), true));
        if (n == 0)
            points = fault.seen();
        // A failed sign-in is an accepted outcome here. What must not happen is a success that
        // leaves "777" behind because the failed read was taken for "no old address".
        if (signed_in) {
            EXPECT_EQ(db::db_get_setting(*state->main_db, "history_id"), "") << "fault " << n;
        }
    }
    // With no points counted the loop would stop after round 0 and test no fault at all.
    EXPECT_GT(points, 0);
}

TEST_F(GoogleSignInTest, CalendarLoginAsTheWrongAccountStoresNothing) {
    state->store.accounts[0].email = "expected@example.com";
    auto wrong = calendar_login(ctx(), std::string("main"));
    // The message names the expected address first and the one that signed in second. The check
    // comes before anything is stored, so the token is absent below.
    EXPECT_EQ(wrong.error(),
              "Prisijunk kaip expected@example.com (prisijungta kaip Ona@Example.com)");
    EXPECT_EQ(browser->last_page().status, 400);
    EXPECT_NE(browser->last_page().body.find("Prisijunk kaip"), std::string::npos);
    EXPECT_FALSE(secret_store->get_secret("google_refresh_token"));

    // Differs from the cloud's address only in case, which counts as the same account.
    state->store.accounts[0].email = "ONA@example.com";
    browser = std::make_unique<FakeBrowser>();
    ASSERT_TRUE(calendar_login(ctx(), std::string("main")));
    EXPECT_TRUE(secret_store->get_secret("google_refresh_token"));
}

TEST_F(GoogleSignInTest, RevokeSendsOnlyTheTokenAndLogoutEmptiesMain) {
    ASSERT_TRUE(add_gmail_account(ctx()));
    ASSERT_TRUE(logout(*state, *secret_store));
    auto revokes = cloud.requests_of("POST /revoke");
    ASSERT_EQ(revokes.size(), 1u);
    const auto form = fake::form_fields(revokes[0].body);
    // Exactly one field: neither the client id nor the secret goes along with the token.
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form[0].first, "token");
    EXPECT_FALSE(secret_store->get_secret("google_refresh_token"));
    EXPECT_TRUE(state->token_cache.empty());
    // Main itself stays in the list after a logout; only its address is emptied.
    EXPECT_EQ(state->store.accounts[0].email, "");
    // Without a stored token nothing is sent.
    revoke_google_token(state->store.accounts[0], *secret_store, {&http});
    EXPECT_EQ(cloud.requests_of("POST /revoke").size(), 1u);
}

TEST(ResultPage, SlotsLanguagesAndEscaping) {
    // Text that already looks escaped is escaped again, so "&amp;" becomes "&amp;amp;" and the
    // reader sees what was passed in. The single quote stays as it is.
    EXPECT_EQ(auth::escape_html(R"(a&amp;<b>"c"'d)"), "a&amp;amp;&lt;b&gt;&quot;c&quot;'d");
    const std::string lt = auth::render_sign_in_page("", true, "Prijungta", "  x@y.lt  ");
    EXPECT_NE(lt.find(R"(<html lang="lt">)"), std::string::npos);
    EXPECT_NE(lt.find(R"(<div class="detail">x@y.lt</div>)"), std::string::npos);
    EXPECT_NE(lt.find(R"(<body class="ok">)"), std::string::npos);
    const std::string odd = auth::render_sign_in_page("x\"y", false, "T", "");
    // The language goes into an attribute, so its quote must be escaped or it would end the
    // attribute early. A language that is not known gets the English text.
    EXPECT_NE(odd.find(R"(<html lang="x&quot;y">)"), std::string::npos);
    EXPECT_NE(odd.find("Go back to Brindlet and try again."), std::string::npos);
    EXPECT_NE(odd.find("M7 7l10 10M17 7L7 17"), std::string::npos);
    EXPECT_EQ(auth::random_token(0), "");
    const std::string token = auth::random_token(24);
    EXPECT_EQ(token.size(), 24u);
    // Only letters and digits may occur, so a token can go into a URL without encoding.
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
        std::string::npos);
    // RFC 7636, appendix B.
    EXPECT_EQ(auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto map = auth::query_pairs_to_map("http://127.0.0.1/?a=1&a=2&b=x+y%21");
    // When a name is repeated the last value wins. Plus signs and percent codes are decoded, so
    // "x+y%21" reads "x y!".
    EXPECT_EQ(map.at("a"), "2");
    EXPECT_EQ(map.at("b"), "x y!");
}

TEST(Loopback, AnUnansweredReleaseIsTheSuccessPage) {
    auto listener = auth::Listener::open();
    ASSERT_TRUE(listener);
    // Read before the listener is moved into the wait below, since both clients still need the
    // port afterwards.
    const int port = listener->port();
    testing::BrowserPage got;
    std::string content_type;
    // The request blocks until the redirect is answered, so it needs a thread of its own.
    std::thread browser([&] {
        httplib::Client client("127.0.0.1", port);
        if (auto res = client.Get("/?code=c&state=s")) {
            got = {"", res->status, res->body};
            content_type = res->get_header_value("Content-Type");
        }
    });
    {
        auto redirect = auth::wait_oauth_redirect(std::move(*listener), "s", "en", "Google");
        ASSERT_TRUE(redirect);
        EXPECT_EQ(redirect->code, "c");
    } // released here
    // Must stay after the block: the page is sent when `redirect` is destroyed, and the browser is
    // waiting for it. The join also makes the thread's results ready to read.
    browser.join();
    EXPECT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("Connected"), std::string::npos);
    EXPECT_EQ(content_type, "text/html; charset=utf-8");
    // The listener is closed once the wait has ended.
    httplib::Client late("127.0.0.1", port);
    EXPECT_FALSE(late.Get("/?code=c&state=s"));
}

} // namespace
} // namespace brindlet::cmd::accounts_cmd
