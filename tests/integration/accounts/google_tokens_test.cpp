/*
 * Runs google_access_token against a fake token endpoint and checks when it reuses a cached token,
 * when it sends a refresh and what a failure leaves behind. The tests steer it with a settable
 * clock, entries written straight into the cache, and replies that the cloud is told to give or
 * hold back. The count of requests the cloud received tells a cached answer from a refreshed one,
 * since both can carry the same text.
 */
#include "auth/google_tokens.h"
#include "fake_cloud/reply.h"
#include "integration/accounts/auth_env.h"
#include "secrets/secret_store.h"

#include <atomic>
#include <future>
#include <limits>
#include <thread>

namespace brindlet::auth {
namespace {

using namespace std::chrono_literals;
using testing::AuthEnv;

constexpr const char* kRoute = "POST /token";
constexpr std::int64_t kNow = 1'700'000'000'000;

class GoogleTokens : public AuthEnv {
protected:
    GoogleTokens() {
        // The lambda reads the atomic on each call, so moving now in a test ages the cached
        // entries.
        env.now_ms = [this] {
            return now.load();
        };
        // Cloud and secret store get the same token, so the default key can be refreshed without a
        // sign-in.
        oauth().add_refresh_token("refresh-main");
        EXPECT_TRUE(secret_store->set_secret("google_refresh_token", "refresh-main"));
    }

    Result<std::string> token(const std::string& key = "google_refresh_token") {
        return google_access_token(*state, client, key, *secret_store, env);
    }
    std::size_t refreshes() { return cloud.requests_of(kRoute).size(); }
    void cache(const std::string& access, std::uint64_t seconds) {
        cache_google_token(*state, "google_refresh_token", {access, seconds, std::nullopt}, env);
    }

    accounts::GoogleClient client{"client-1", "secret-1"};
    std::atomic<std::int64_t> now{kNow};
    TokenEnv env;
};

TEST_F(GoogleTokens, ACachedTokenIsReusedOnlyWithMoreThan120SecondsLeft) {
    cache("cached", 121);
    EXPECT_EQ(*token(), "cached");
    EXPECT_EQ(refreshes(), 0u);

    now += 1000; // 120 s left: refreshed
    EXPECT_EQ(*token(), "test-token");
    EXPECT_EQ(refreshes(), 1u);
    const auto form = fake::form_fields(cloud.requests_of(kRoute)[0].body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_id", "client-1"},
        {"client_secret", "secret-1"},
        {"refresh_token", "refresh-main"},
        {"grant_type", "refresh_token"}};
    EXPECT_EQ(form, expected);

    // The new token lives 3599 s; another key is looked up on its own.
    EXPECT_EQ(*token(), "test-token");
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(token("google_refresh_token:a1").error(), "Neprisijungta prie Gmail");
    EXPECT_EQ(refreshes(), 1u);

    // An expiry past the clock's end is capped, not wrapped.
    cache("forever", std::numeric_limits<std::uint64_t>::max());
    // A wrapped expiry could fall in the past, and the answer would then be test-token.
    EXPECT_EQ(*token(), "forever");
}

TEST_F(GoogleTokens, RefusalsKeepTheCacheAndTheStoredToken) {
    ASSERT_TRUE(secret_store->set_secret("google_refresh_token:a1", ""));
    EXPECT_EQ(token("google_refresh_token:a1").error(), "Neprisijungta prie Gmail");

    const std::string body = R"({"error":"invalid_grant","error_description":"Bad"})";
    cloud.script(kRoute, 1, fake::Reply{400, body});
    EXPECT_EQ(token().error(),
              "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (" + body + ")");
    cloud.script(kRoute, 1, fake::Reply{500, ""});
    EXPECT_EQ(token().error(), "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. ()");
    cloud.script(kRoute, 1, fake::Reply{200, R"({"access_token":"x"})"});
    // A 200 reply without a lifetime is refused too, though it carries an access token.
    EXPECT_NE(token().error().find("expires_in"), std::string::npos);
    EXPECT_TRUE(state->token_cache.empty());
    EXPECT_EQ(secret_store->get_secret("google_refresh_token"), "refresh-main");
    EXPECT_EQ(*token(), "test-token"); // the next call tries again

    // A short-lived reply goes to its caller, and is never reused.
    cloud.script(kRoute, 2, fake::Reply{200, R"({"access_token":"short","expires_in":120})"});
    // The retry above cached a token that would answer before the scripted replies were reached.
    state->token_cache.clear();
    EXPECT_EQ(*token(), "short");
    EXPECT_EQ(*token(), "short");
    // Three refusals, the retry that worked and the two short-lived replies make six; the
    // signed-out key sent nothing.
    EXPECT_EQ(refreshes(), 6u);
}

TEST_F(GoogleTokens, AnEmptySecretIsLeftOutOfTheForm) {
    client.secret.clear();
    ASSERT_TRUE(token());
    const auto form = fake::form_fields(cloud.requests_of(kRoute).back().body);
    // The field is absent, not sent empty, so refresh_token moves up to second place.
    ASSERT_EQ(form.size(), 3u);
    EXPECT_EQ(form[0].first, "client_id");
    EXPECT_EQ(form[1].first, "refresh_token");
}

TEST_F(GoogleTokens, ConcurrentCallersShareOneRefresh) {
    cloud.hold(kRoute);
    auto first = std::async(std::launch::async, [this] { return token(); });
    ASSERT_TRUE(cloud.wait_until([this] { return cloud.held() == 1; }));
    auto second = std::async(std::launch::async, [this] { return token(); });
    // The yield only makes an overlap likely. A second caller that arrives after the release finds
    // the token already cached, so the count is one either way.
    std::this_thread::yield();
    cloud.release();
    EXPECT_EQ(*first.get(), "test-token");
    EXPECT_EQ(*second.get(), "test-token");
    EXPECT_EQ(refreshes(), 1u);
}

TEST_F(GoogleTokens, AStalledRefreshGivesANetworkErrorAndReleasesTheLock) {
    // The reply is held back, so this limit is what ends the request.
    env.limit = 300ms;
    cloud.hold(kRoute);
    auto stalled = token();
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().rfind("Tinklo klaida: ", 0), 0u) << stalled.error();
    EXPECT_EQ(stalled.failure().kind, ErrorKind::timeout);
    cloud.release();
    env.limit = 30s;
    // A lock still taken by the timed-out call would block this one.
    EXPECT_EQ(*token(), "test-token");
}

TEST_F(GoogleTokens, AnImapAccountIsNotGmail) {
    add_account(testing::imap_account("a1"));
    ASSERT_TRUE(accounts::activate_account(*state, "a1"));
    EXPECT_EQ(gmail_access_token(ctx(), *secret_store, env).error(), "Ši dėžutė ne Gmail");
    EXPECT_EQ(refreshes(), 0u);
}

} // namespace
} // namespace brindlet::auth
