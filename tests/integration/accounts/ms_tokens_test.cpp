/*
 * Checks how ms_access_token chooses between a cached token, a refresh and a refusal, and how
 * parse_token_error picks the text shown to the user. The fixture gives the cloud and the secret
 * store the same refresh token and supplies the clock that cached expiries are measured against. A
 * successful refresh can hand back a new refresh token, so the store is compared with the cloud
 * afterwards. The token cache is shared by the process, so the fixture clears the keys it used
 * when it goes.
 */
#include "auth/ms_tokens.h"
#include "fake_cloud/reply.h"
#include "integration/accounts/auth_env.h"
#include "ms_auth/token_cache.h"
#include "secrets/secret_store.h"

#include <atomic>
#include <future>
#include <limits>

namespace brindlet::auth {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRoute = "POST /common/oauth2/v2.0/token";
constexpr const char* kKey = "ms_refresh_token:a1";
constexpr std::int64_t kNow = 1'700'000'000'000;

class MsTokens : public testing::AuthEnv {
protected:
    MsTokens() {
        env.now_ms = [this] {
            return now.load();
        };
        env.http = &http;
        oauth().add_refresh_token("ms-refresh-start");
        EXPECT_TRUE(secret_store->set_secret(kKey, "ms-refresh-start"));
    }
    ~MsTokens() override {
        // Without this, an entry such as "forever" would answer in the next test before its
        // scripted replies were reached.
        for (const char* key : {kKey, "ms_refresh_token:a2", "ms_probe:abcdefgh"})
            ms_auth::drop_cached_ms_token(key);
    }

    Result<std::string> token(const std::string& key = kKey) {
        return ms_access_token("ms-client", key, *secret_store, env);
    }
    std::size_t refreshes() { return cloud.requests_of(kRoute).size(); }
    void cache(const std::string& key, const std::string& access, std::uint64_t seconds) {
        cache_ms_token(key, {access, seconds, std::nullopt, std::nullopt}, env);
    }

    std::atomic<std::int64_t> now{kNow};
    TokenEnv env;
};

TEST_F(MsTokens, ACachedTokenIsReusedOnlyWithMoreThan120SecondsLeftAndRefreshesRotate) {
    cache(kKey, "cached", 121);
    EXPECT_EQ(*token(), "cached");
    EXPECT_EQ(refreshes(), 0u);

    now += 1000; // 120 s left: refreshed, and the rotated refresh token replaces the stored one
    auto fresh = token();
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->rfind("ms-access-", 0), 0u);
    ASSERT_EQ(refreshes(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_id", "ms-client"},
        {"refresh_token", "ms-refresh-start"},
        {"grant_type", "refresh_token"},
        {"scope", kMsScope}};
    EXPECT_EQ(fake::form_fields(cloud.requests_of(kRoute)[0].body), expected);
    const auto rotated = secret_store->get_secret(kKey);
    // The cloud lists only the new token, so the store must have followed the rotation.
    EXPECT_EQ(oauth().refresh_tokens(), std::vector<std::string>{*rotated});
    EXPECT_EQ(*token(), *fresh); // 3600 s: cached
    EXPECT_EQ(refreshes(), 1u);

    // An expiry past the clock's end is capped, not wrapped.
    cache(kKey, "forever", std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*token(), "forever");
}

TEST_F(MsTokens, TheStoredRefreshTokenIsWrittenOnlyWhenANewOneDiffers) {
    struct Case {
        std::string reply;
        bool written;
    };
    // A lifetime of 10 s is under the 120 s limit, so no case leaves a token that the next could
    // reuse, and each sends its own request.
    const std::vector<Case> cases = {
        {R"({"access_token":"t","expires_in":10,"refresh_token":"other"})", true},
        {R"({"access_token":"t","expires_in":10,"refresh_token":"ms-refresh-start"})", false},
        {R"({"access_token":"t","expires_in":10,"refresh_token":""})", false},
        {R"({"access_token":"t","expires_in":10})", false},
    };
    for (const Case& c : cases) {
        // The first case leaves "other" in the store.
        ASSERT_TRUE(secret_store->set_secret(kKey, "ms-refresh-start"));
        cloud.script(kRoute, 1, fake::Reply{200, c.reply});
        EXPECT_EQ(*token(), "t") << c.reply;
        EXPECT_EQ(*secret_store->get_secret(kKey), c.written ? "other" : "ms-refresh-start")
            << c.reply;
    }
}

TEST_F(MsTokens, RefusalsKeepTheCacheAndTheStoredToken) {
    const std::string prefix = "Microsoft prisijungimas nebegalioja – pridėk dėžutę iš naujo. (";
    // 6 + 994 gives 1000 characters, of which the message keeps 200: the tag and 194 x.
    const std::string html = "<html>" + std::string(994, 'x');
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // The text comes from the first line of the trimmed description, then from the error code,
    // then from the body itself: a blank description with error x gives "x".
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant","error_description":"  AADSTS1: first\r\nsecond"})",
         prefix + "AADSTS1: first)"},
        {400, R"({"error":"invalid_grant"})", prefix + "invalid_grant)"},
        {400, R"({"error":"x","error_description":"   "})", prefix + "x)"},
        {503, html, prefix + html.substr(0, 200) + ")"},
        {503, "", prefix + ")"},
    };
    for (const Case& c : cases) {
        cloud.script(kRoute, 1, fake::Reply{c.status, c.body});
        auto refused = token();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_EQ(refused.failure().kind, ErrorKind::auth);
    }
    cloud.script(kRoute, 1, fake::Reply{200, R"({"access_token":"x"})"});
    EXPECT_NE(token().error().find("expires_in"), std::string::npos);
    EXPECT_EQ(secret_store->get_secret(kKey), "ms-refresh-start");
    EXPECT_FALSE(ms_auth::ms_token_cache().fresh(kKey, ms_auth::WallClock::now()));
    EXPECT_TRUE(token()); // the next call tries the same refresh again
}

TEST_F(MsTokens, WithoutAStoredRefreshTokenNoRequestIsSent) {
    const std::string signed_out = "Neprisijungta prie Microsoft – pridėk dėžutę iš naujo";
    ASSERT_TRUE(secret_store->set_secret("ms_refresh_token:a2", ""));
    EXPECT_EQ(token("ms_refresh_token:a2").error(), signed_out);
    EXPECT_EQ(token("ms_refresh_token:a9").error(), signed_out);

    // A probe key answers while its entry lives, and is never refreshed.
    cache("ms_probe:abcdefgh", "probe-token", 3600);
    EXPECT_EQ(*token("ms_probe:abcdefgh"), "probe-token");
    // 3600 - 3481 leaves 119 s, under the limit, though the entry has not expired yet.
    now += 3481'000;
    EXPECT_EQ(token("ms_probe:abcdefgh").error(), signed_out);
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(MsTokens, AStalledRefreshHoldsNoLockOverOtherKeys) {
    cache("ms_refresh_token:a2", "other-cached", 3600);
    env.limit = 5s;
    cloud.hold(kRoute);
    auto waiting = std::async(std::launch::async, [this] { return token(); });
    ASSERT_TRUE(cloud.wait_until([this] { return cloud.held() == 1; }));
    // A lock shared by all keys would block this call until the 5 s limit ended the held refresh,
    // and the check on waiting would then fail.
    EXPECT_EQ(*token("ms_refresh_token:a2"), "other-cached");
    cloud.release();
    EXPECT_TRUE(waiting.get());

    env.limit = 300ms;
    cloud.hold(kRoute);
    // The refresh above cached a token for this key, which would answer without reaching the held
    // route.
    ms_auth::drop_cached_ms_token(kKey);
    auto stalled = token();
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().rfind("Tinklo klaida: ", 0), 0u) << stalled.error();
    cloud.release();
}

TEST(ParseTokenError, CutsTheBodyAt200ScalarValues) {
    const std::string letters = std::string(150, 'a') + std::string(60, 'x');
    // The letter ž takes two bytes in UTF-8, so 200 characters are 400 bytes; a cut at 200 bytes
    // would keep only 100 of them.
    std::string wide;
    for (int i = 0; i < 210; ++i)
        wide += "ž";
    // A body that is no JSON object, or has only an empty error, is returned as it stands. The
    // error code keeps its spaces, while a description wins over it and ends at its first line
    // break.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "not json"},
        {wide, wide.substr(0, 400)},
        {letters, letters.substr(0, 200)},
        {R"(["error"])", R"(["error"])"},
        {R"({"error":""})", R"({"error":""})"},
        {R"({"error":" spaced "})", " spaced "},
        {R"({"error_description":"line\nnext","error":"e"})", "line"},
    };
    for (const auto& [body, message] : cases)
        EXPECT_EQ(parse_token_error(body), message) << body;
}

} // namespace
} // namespace brindlet::auth
