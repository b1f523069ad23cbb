// The one road of every Google REST request that carries a user's access token: the bearer
// header, JSON bodies and replies, and the bounded back-off on rate limits.
#pragma once

#include "util/http.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlet {
class Runtime;
}

namespace brindlet::gmail {

// Published; the program builds its client on gmail_api_base() (gmail/api_base.h).
inline constexpr const char* kGmailApiBase = "https://gmail.googleapis.com/gmail/v1/users/me";

inline constexpr const char* kRateLimitText =
    "[gmail-limit] Gmail laikinai riboja užklausas (per daug per minutę). Programa palauks ir "
    "bandys vėl.";

struct GmailReply {
    long status = 0;
    nlohmann::json json; // null when the body was empty or not JSON
};

// The parameters of a URL in the order added, form-encoded (a space becomes "+").
class Query {
public:
    Query& add(std::string_view key, std::string_view value);
    std::string text() const; // "" or "?k=v&..."
private:
    std::string text_;
};

// Every byte outside A-Z a-z 0-9 - _ as %XX, so an id is always one path segment.
std::string path_segment(std::string_view id);

class GmailApi {
public:
    // The requests run on the runtime's blocking pool; its clock serves the back-off waits.
    GmailApi(std::string base_url, const http::Client& client, Runtime& runtime);

    // The base followed by a path that starts with "/".
    std::string url(std::string_view path) const { return base_ + std::string(path); }
    const http::Client& client() const { return client_; }
    Runtime& runtime() const { return runtime_; }
    // Each later call, its rate-limit waits included, ends within `limit` of its start.
    void set_deadline(std::chrono::milliseconds limit) { deadline_ = limit; }

    // Any status is a reply; only rate limits are retried, after 1, 2 and 4 s. Failures: the
    // client's for no reply (ErrorKind::unconfirmed once body bytes were sent),
    // ErrorKind::rate_limit once the retries are spent.
    // `before_body` (see http::Request) is asked before each attempt's body goes out.
    Result<GmailReply> gmail_send(std::string_view token, std::string_view method,
                                  const std::string& url,
                                  const std::optional<nlohmann::json>& body = {},
                                  const std::function<bool()>& before_body = {}) const;
    // The JSON of a 2xx reply; another status fails with gmail_error_text and status_kind.
    Result<nlohmann::json> gmail_get_json(std::string_view token, const std::string& url) const;
    // Nothing for a 404.
    Result<std::optional<nlohmann::json>> gmail_get_optional(std::string_view token,
                                                             const std::string& url) const;
    Result<nlohmann::json> gmail_send_json(std::string_view method, std::string_view token,
                                           const std::string& url,
                                           const std::optional<nlohmann::json>& body = {},
                                           const std::function<bool()>& before_body = {}) const;
    Result<nlohmann::json> gmail_post_json(std::string_view token, const std::string& url,
                                           const nlohmann::json& body,
                                           const std::function<bool()>& before_body = {}) const;

private:
    Result<GmailReply> send_once(std::string_view token, std::string_view method,
                                 const std::string& url, const std::optional<nlohmann::json>& body,
                                 std::optional<std::chrono::milliseconds> total,
                                 const std::function<bool()>& before_body) const;

    std::string base_;
    const http::Client& client_;
    Runtime& runtime_;
    std::optional<std::chrono::milliseconds> deadline_;
};

bool is_rate_limited(long status, const nlohmann::json& reply);
// auth for 401, not_found for 404, else status.
ErrorKind status_kind(long status);
// "Gmail klaida (404 Not Found): <message or nežinoma>"
std::string gmail_error_text(long status, const nlohmann::json& reply);
// "404 Not Found"; "<n> <unknown status code>" for a number without a standard phrase.
std::string status_text(long status);

} // namespace brindlet::gmail
