#include "gmail/request.h"

#include "util/bounded_gather.h"
#include "util/runtime.h"
#include "util/text.h"

#include <chrono>
#include <fmt/format.h>
#include <map>

namespace brindlet::gmail {
namespace {

using nlohmann::json;

nlohmann::json parse_reply(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    return value.is_discarded() ? json() : value;
}

std::optional<std::string> error_message(const json& reply) {
    if (reply.is_object() && reply.contains("error") && reply["error"].is_object()) {
        const json& error = reply["error"];
        if (error.contains("message") && error["message"].is_string())
            return error["message"].get<std::string>();
    }
    return std::nullopt;
}

std::string first_reason(const json& reply) {
    if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_object())
        return {};
    const json& error = reply["error"];
    if (!error.contains("errors") || !error["errors"].is_array() || error["errors"].empty())
        return {};
    const json& first = error["errors"][0];
    if (!first.is_object() || !first.contains("reason") || !first["reason"].is_string())
        return {};
    return first["reason"].get<std::string>();
}

void form_encode(std::string& out, std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                    (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
                    byte == '_';
        if (kept)
            out += c;
        else if (byte == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", byte);
    }
}

} // namespace

bool GmailFailure::transient() const {
    return kind == FailureKind::network || kind == FailureKind::rate_limit || status >= 500;
}

Query& Query::add(std::string_view key, std::string_view value) {
    text_ += text_.empty() ? '?' : '&';
    form_encode(text_, key);
    text_ += '=';
    form_encode(text_, value);
    return *this;
}

std::string Query::text() const {
    return text_;
}

std::string path_segment(std::string_view id) {
    std::string out;
    for (char c : id) {
        auto byte = static_cast<unsigned char>(c);
        bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                    (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
        if (kept)
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

GmailApi::GmailApi(std::string base_url, const http::Client& client, Runtime& runtime)
    : base_(std::move(base_url)), client_(client), runtime_(runtime) {}

Outcome<GmailReply> GmailApi::send_once(std::string_view token, std::string_view method,
                                        const std::string& url,
                                        const std::optional<json>& body) const {
    http::Request request;
    request.method = std::string(method);
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (body) {
        request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
        request.headers.emplace_back("Content-Type", "application/json");
    } else if (method == "POST" || method == "PUT") {
        request.body = std::string(); // sent with "Content-Length: 0"
    }
    Result<http::Response> response = client_.send(request);
    if (!response)
        return GmailFailure{FailureKind::network, 0, response.error()};
    return GmailReply{response->status, parse_reply(response->body)};
}

Outcome<GmailReply> GmailApi::gmail_send(std::string_view token, std::string_view method,
                                         const std::string& url,
                                         const std::optional<json>& body) const {
    return run_blocking(runtime_, [&]() -> Outcome<GmailReply> {
        std::chrono::seconds delay{1};
        while (true) {
            Outcome<GmailReply> reply = send_once(token, method, url, body);
            if (!reply.ok() || !is_rate_limited(reply.value().status, reply.value().json))
                return reply;
            if (delay >= std::chrono::seconds(5))
                return GmailFailure{FailureKind::rate_limit, reply.value().status, kRateLimitText};
            runtime_.clock().sleep_for(delay);
            delay *= 2;
        }
    });
}

Outcome<json> GmailApi::gmail_send_json(std::string_view method, std::string_view token,
                                        const std::string& url,
                                        const std::optional<json>& body) const {
    Outcome<GmailReply> reply = gmail_send(token, method, url, body);
    if (!reply.ok())
        return reply.failure();
    long status = reply.value().status;
    if (status < 200 || status > 299)
        return GmailFailure{FailureKind::status, status,
                            gmail_error_text(status, reply.value().json)};
    return std::move(reply.value().json);
}

Outcome<json> GmailApi::gmail_get_json(std::string_view token, const std::string& url) const {
    return gmail_send_json("GET", token, url);
}

Outcome<std::optional<json>> GmailApi::gmail_get_optional(std::string_view token,
                                                          const std::string& url) const {
    Outcome<GmailReply> reply = gmail_send(token, "GET", url);
    if (!reply.ok())
        return reply.failure();
    long status = reply.value().status;
    if (status == 404)
        return std::optional<json>();
    if (status < 200 || status > 299)
        return GmailFailure{FailureKind::status, status,
                            gmail_error_text(status, reply.value().json)};
    return std::optional<json>(std::move(reply.value().json));
}

Outcome<json> GmailApi::gmail_post_json(std::string_view token, const std::string& url,
                                        const json& body) const {
    return gmail_send_json("POST", token, url, body);
}

bool is_rate_limited(long status, const json& reply) {
    if (status != 403)
        return status == 429;
    std::string message = text::ascii_lower(error_message(reply).value_or(""));
    std::string reason = first_reason(reply);
    return message.find("quota") != std::string::npos ||
           message.find("rate limit") != std::string::npos ||
           reason.find("RateLimit") != std::string::npos ||
           reason.find("rateLimit") != std::string::npos;
}

std::string gmail_error_text(long status, const json& reply) {
    return fmt::format("Gmail klaida ({}): {}", status_text(status),
                       error_message(reply).value_or("nežinoma"));
}

std::string status_text(long status) {
    static const std::map<long, const char*> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    auto it = phrases.find(status);
    return fmt::format("{} {}", status, it == phrases.end() ? "<unknown status code>" : it->second);
}

} // namespace brindlet::gmail
