/*
 * Checks the token cache against a fixed moment passed in as the current time, so no test has to
 * wait. Tokens are stored under a key with an expiry, and a lookup yields the token or nullopt.
 * The last test goes through the process-wide cache, whose entries outlive the test that stored
 * them.
 */
#include "ms_auth/token_cache.h"

#include <gtest/gtest.h>

namespace brindlet::ms_auth {
namespace {

using std::chrono::seconds;

const WallClock::time_point t0 = WallClock::time_point{} + seconds(1'700'000'000);

TEST(MsTokenCache, HandsOutATokenOnlyWhileMoreThanTheMarginRemains) {
    struct Case {
        seconds left;
        bool fresh;
    };
    // The margin is 120 seconds and the comparison is strict: 121 seconds left still yields the
    // token, 120 does not.
    for (Case c : {Case{seconds(3600), true}, Case{seconds(121), true}, Case{seconds(120), false},
                   Case{seconds(0), false}, Case{seconds(-5), false}}) {
        SCOPED_TRACE(c.left.count());
        MsTokenCache cache;
        cache.store("ms_refresh_token:a1", "tok", t0 + c.left);
        EXPECT_EQ(cache.fresh("ms_refresh_token:a1", t0),
                  c.fresh ? std::optional<std::string>("tok") : std::nullopt);
    }
}

TEST(MsTokenCache, StoreReplacesAndDropRemovesOnlyItsKey) {
    MsTokenCache cache;
    cache.store("ms_refresh_token:a1", "old", t0 + seconds(3600));
    cache.store("ms_refresh_token:a1", "new", t0 + seconds(600));
    cache.store("ms_probe:Ab3dE6gH", "probe", t0 + seconds(3600));
    EXPECT_EQ(cache.fresh("ms_refresh_token:a1", t0), "new");

    cache.drop("ms_refresh_token:a1");
    // Dropping a key that was not stored is harmless.
    cache.drop("ms_refresh_token:none");
    EXPECT_EQ(cache.fresh("ms_refresh_token:a1", t0), std::nullopt);
    EXPECT_EQ(cache.fresh("ms_probe:Ab3dE6gH", t0), "probe");
    // An expired entry is kept, never handed out, and a later store revives the key.
    cache.store("ms_refresh_token:a1", "again", t0 + seconds(10));
    // The token has 10 seconds left, which is inside the 120-second margin and so counts as
    // expired.
    EXPECT_EQ(cache.fresh("ms_refresh_token:a1", t0), std::nullopt);
    cache.store("ms_refresh_token:a1", "again", t0 + seconds(600));
    EXPECT_EQ(cache.fresh("ms_refresh_token:a1", t0), "again");
}

TEST(MsTokenCache, DropActsOnTheProcessWideCache) {
    // Other tests in the process see the same cache, so these keys differ from those used above.
    ms_token_cache().store("ms_refresh_token:a7", "tok", t0 + seconds(3600));
    ms_token_cache().store("ms_refresh_token:a8", "tok8", t0 + seconds(3600));
    drop_cached_ms_token("ms_refresh_token:a7");
    drop_cached_ms_token("ms_refresh_token:a7");
    EXPECT_EQ(ms_token_cache().fresh("ms_refresh_token:a7", t0), std::nullopt);
    EXPECT_EQ(ms_token_cache().fresh("ms_refresh_token:a8", t0), "tok8");
}

} // namespace
} // namespace brindlet::ms_auth
