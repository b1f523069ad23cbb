// What a token request needs besides the state: tests replace the wall clock and the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace brindlet::http {
class Client;
}

namespace brindlet::auth {

struct TokenEnv {
    std::function<std::int64_t()> now_ms; // the wall clock in epoch ms; empty: the system's
    const http::Client* http = nullptr;   // null: the shared client
    // Bounds the request (and so the time the Google cache lock is held across it).
    std::chrono::milliseconds limit{30'000};
};

std::int64_t wall_ms(const TokenEnv& env);
const http::Client& client_of(const TokenEnv& env);

// The expiry now + seconds, capped at the largest instant instead of overflowing.
std::int64_t expiry_ms(std::int64_t now_ms, std::uint64_t seconds);

} // namespace brindlet::auth
