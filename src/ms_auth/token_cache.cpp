/*
 * Holds tokens in one map behind one mutex, which every lookup, store and drop locks; expired
 * entries stay until replaced or dropped.
 */
#include "ms_auth/token_cache.h"

#include <utility>

namespace brindlet::ms_auth {

std::optional<std::string> MsTokenCache::fresh(std::string_view key,
                                               WallClock::time_point now) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    // A token with exactly the margin left is already refused: one expiring at 12:10:00 is last
    // returned just before 12:08:00.
    if (it == entries_.end() || now + reuse_margin >= it->second.expiry)
        return std::nullopt;
    return it->second.access_token;
}

void MsTokenCache::store(std::string key, std::string access_token, WallClock::time_point expiry) {
    std::lock_guard guard(lock_);
    entries_.insert_or_assign(std::move(key), Entry{std::move(access_token), expiry});
}

void MsTokenCache::drop(std::string_view key) {
    std::lock_guard guard(lock_);
    if (auto it = entries_.find(key); it != entries_.end())
        entries_.erase(it);
}

std::size_t MsTokenCache::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

MsTokenCache& ms_token_cache() {
    // Initialised once, even when several threads make the first call together.
    static MsTokenCache cache;
    return cache;
}

void drop_cached_ms_token(std::string_view credential_key) {
    ms_token_cache().drop(credential_key);
}

} // namespace brindlet::ms_auth
