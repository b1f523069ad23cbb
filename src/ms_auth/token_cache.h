// Microsoft access tokens kept in memory, keyed by the account's credential key, so
// that an IMAP or SMTP login does not refresh the token every time.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::ms_auth {

// Wall-clock instants: an expiry is "stored at plus expires_in", not a monotonic deadline.
using WallClock = std::chrono::system_clock;

class MsTokenCache {
public:
    // A token nearer than this to its expiry is never handed out.
    static constexpr std::chrono::seconds reuse_margin{120};

    // The cached token while `now` plus the margin is still before its expiry.
    std::optional<std::string> fresh(std::string_view key, WallClock::time_point now) const;
    // Replaces any entry of the same key.
    void store(std::string key, std::string access_token, WallClock::time_point expiry);
    void drop(std::string_view key);
    // Entries held, expired ones included.
    std::size_t size() const;

private:
    struct Entry {
        std::string access_token;
        WallClock::time_point expiry;
    };
    mutable std::mutex lock_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The process-wide cache, created empty on first use.
MsTokenCache& ms_token_cache();

// So that the next login fetches a new token; nothing happens without an entry.
void drop_cached_ms_token(std::string_view credential_key);

} // namespace brindlet::ms_auth
