/*
 * Supplies token requests with the time and the HTTP client, preferring the overrides in the
 * environment, and computes capped expiry instants.
 */
#include "auth/token_env.h"

#include "util/http.h"

#include <algorithm>
#include <limits>

namespace brindlet::auth {

std::int64_t wall_ms(const TokenEnv& env) {
    if (env.now_ms)
        return env.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const http::Client& client_of(const TokenEnv& env) {
    return env.http ? *env.http : http::shared_client();
}

std::int64_t expiry_ms(std::int64_t now_ms, std::uint64_t seconds) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Whole seconds left before the maximum. A negative now counts as 0, which keeps the
    // subtraction from overflowing; from 0 the room is 9223372036854775 s.
    const auto room = static_cast<std::uint64_t>(kMax - std::max<std::int64_t>(now_ms, 0)) / 1000;
    if (seconds > room)
        return kMax;
    return now_ms + static_cast<std::int64_t>(seconds) * 1000;
}

} // namespace brindlet::auth
