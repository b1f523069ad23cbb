// The one road of every Google REST request that carries a user's access token: the bearer
// header, JSON bodies and replies, and the bounded back-off on rate limits.
#pragma once

#include "util/http.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlet {
class Runtime;
}

namespace brindlet::gmail {

inline constexpr const char* kGmailApiBase = "https://gmail.googleapis.com/gmail/v1/users/me";

inline constexpr const char* kRateLimitText =
    "[gmail-limit] Gmail laikinai riboja užklausas (per daug per minutę). Programa palauks ir "
    "bandys vėl.";

enum class FailureKind { network, rate_limit, status };

// A failed request with its kind beside its text, so callers never read the text.
struct GmailFailure {
    FailureKind kind = FailureKind::network;
    long status = 0;
    std::string text;
    // Worth asking again later: no reply, a rate limit or a server fault.
    bool transient() const;
};

template <class T> class Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(GmailFailure failure) : failure_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const GmailFailure& failure() const { return failure_; }
    Result<T> result() && {
        if (ok())
            return std::move(*value_);
        return fail(failure_.text);
    }

private:
    std::optional<T> value_;
    GmailFailure failure_;
};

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

    // Any status is a reply; only rate limits are retried, after 1, 2 and 4 s.
    Outcome<GmailReply> gmail_send(std::string_view token, std::string_view method,
                                   const std::string& url,
                                   const std::optional<nlohmann::json>& body = {}) const;
    Outcome<nlohmann::json> gmail_get_json(std::string_view token, const std::string& url) const;
    // Nothing for a 404.
    Outcome<std::optional<nlohmann::json>> gmail_get_optional(std::string_view token,
                                                              const std::string& url) const;
    Outcome<nlohmann::json> gmail_send_json(std::string_view method, std::string_view token,
                                            const std::string& url,
                                            const std::optional<nlohmann::json>& body = {}) const;
    Outcome<nlohmann::json> gmail_post_json(std::string_view token, const std::string& url,
                                            const nlohmann::json& body) const;

private:
    Outcome<GmailReply> send_once(std::string_view token, std::string_view method,
                                  const std::string& url,
                                  const std::optional<nlohmann::json>& body) const;

    std::string base_;
    const http::Client& client_;
    Runtime& runtime_;
};

bool is_rate_limited(long status, const nlohmann::json& reply);
// "Gmail klaida (404 Not Found): <message or nežinoma>"
std::string gmail_error_text(long status, const nlohmann::json& reply);
// "404 Not Found"; "<n> <unknown status code>" for a number without a standard phrase.
std::string status_text(long status);

} // namespace brindlet::gmail
