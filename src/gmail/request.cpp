/*
 * Sends authorised JSON requests to the Gmail REST API and turns the replies into values or typed
 * errors. The JSON helpers go through gmail_send, which repeats send_once on the runtime's
 * blocking pool until the reply is not a rate limit, the transfer fails or the waiting budget is
 * spent. Other statuses leave gmail_send as plain replies, and gmail_send_json and
 * gmail_get_optional then sort 2xx from refusals. The sending methods change nothing in the
 * object, so a deadline must be set before the call it should bound.
 */
#include "gmail/request.h"

#include "util/bounded_gather.h"
#include "util/runtime.h"
#include "util/text.h"
#include "util/url.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <map>

namespace brindlet::gmail {
namespace {

using nlohmann::json;

// Parses without exceptions: the false flag makes nlohmann mark bad input as discarded, which
// becomes null here. An empty body and an HTML error page thus look alike to the lookups below, as
// replies with no error details.
nlohmann::json parse_reply(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    return value.is_discarded() ? json() : value;
}

// Each level is type-checked before it is indexed, because operator[] on a const json is undefined
// for a missing key. An "error" that is a plain string gives nothing.
std::optional<std::string> error_message(const json& reply) {
    if (reply.is_object() && reply.contains("error") && reply["error"].is_object()) {
        const json& error = reply["error"];
        if (error.contains("message") && error["message"].is_string())
            return error["message"].get<std::string>();
    }
    return std::nullopt;
}

// Reads only the first entry of error.errors. The empty string stands for no reason and matches
// none of the searches in is_rate_limited.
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

// Keeps the numeric status beside the kind, since status_kind folds codes such as 400 and 500
// together.
Error refusal(const GmailReply& reply) {
    return fail(gmail_error_text(reply.status, reply.json), status_kind(reply.status),
                reply.status);
}

} // namespace

Query& Query::add(std::string_view key, std::string_view value) {
    // An empty text_ marks the first pair: adding q = "a b" and then n = "1" gives "?q=a+b&n=1".
    text_ += text_.empty() ? '?' : '&';
    text_ += url::form_encode(key) + "=" + url::form_encode(value);
    return *this;
}

std::string Query::text() const {
    return text_;
}

std::string path_segment(std::string_view id) {
    std::string out;
    for (char c : id) {
        // Where char is signed, bytes from 0x80 up would be negative and format wrongly; as
        // unsigned, "é" becomes "%C3%A9". Dots and slashes are escaped too, so "a/b.c" becomes
        // "a%2Fb%2Ec".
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

// The client and runtime are held by reference, so both must outlive this object.
GmailApi::GmailApi(std::string base_url, const http::Client& client, Runtime& runtime)
    : base_(std::move(base_url)), client_(client), runtime_(runtime) {}

// Makes a single attempt. Any HTTP status counts as success here; an error means the transfer
// itself failed.
Result<GmailReply> GmailApi::send_once(std::string_view token, std::string_view method,
                                       const std::string& url, const std::optional<json>& body,
                                       std::optional<std::chrono::milliseconds> total,
                                       const std::function<bool()>& before_body) const {
    http::Request request;
    request.before_body = before_body;
    request.method = std::string(method);
    request.url = url;
    request.total = total;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (body) {
        // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would
        // throw.
        request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
        request.headers.emplace_back("Content-Type", "application/json");
    } else if (method == "POST" || method == "PUT") {
        request.body = std::string(); // sent with "Content-Length: 0"
    }
    http::Transfer transfer = client_.perform(request);
    if (!transfer.ok()) {
        Error error = transfer.error();
        // Once body bytes reached the socket the server may have acted on the request.
        if (transfer.response.uploaded > 0)
            error.kind = ErrorKind::unconfirmed;
        return error;
    }
    return GmailReply{transfer.response.status, parse_reply(transfer.response.body)};
}

Result<GmailReply> GmailApi::gmail_send(std::string_view token, std::string_view method,
                                        const std::string& url, const std::optional<json>& body,
                                        const std::function<bool()>& before_body) const {
    return run_blocking(runtime_, [&]() -> Result<GmailReply> {
        Clock& clock = runtime_.clock();
        // Taken once, before the loop, so all attempts and the waits between them share one
        // deadline.
        const Clock::time_point start = clock.now();
        // What is left of the deadline, at least 1 ms; nothing without one.
        auto left = [&]() -> std::optional<std::chrono::milliseconds> {
            if (!deadline_)
                return std::nullopt;
            // Without the 1 ms floor, a deadline that has just passed would hand the client a zero
            // or negative limit.
            return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                start + *deadline_ - clock.now()),
                            std::chrono::milliseconds(1));
        };
        std::chrono::seconds delay{1};
        while (true) {
            Result<GmailReply> reply = send_once(token, method, url, body, left(), before_body);
            // Failed transfers return at once and are not repeated, as the server may already have
            // acted on a request whose body was partly sent.
            if (!reply.ok() || !is_rate_limited(reply->status, reply->json))
                return reply;
            const auto remaining = left();
            // The delay runs 1, 2, 4 and then 8 s, so the fourth rate-limited reply ends the loop
            // after 7 s of waiting. A wait that would use up the deadline is not begun: with a 3 s
            // limit and the second limited reply at 2 s, 1 s remains against a 2 s delay, so the
            // call fails there.
            if (delay >= std::chrono::seconds(5) || (remaining && *remaining <= delay))
                return fail(kRateLimitText, ErrorKind::rate_limit, reply->status);
            clock.sleep_for(delay);
            delay *= 2;
        }
    });
}

// The method comes before the token here but after it in gmail_send. Both are string views, so
// swapped arguments still compile.
Result<json> GmailApi::gmail_send_json(std::string_view method, std::string_view token,
                                       const std::string& url, const std::optional<json>& body,
                                       const std::function<bool()>& before_body) const {
    BRINDLET_TRY_ASSIGN(GmailReply reply, gmail_send(token, method, url, body, before_body));
    if (reply.status < 200 || reply.status > 299)
        return refusal(reply);
    // A 2xx reply with an empty body succeeds with a null json, so callers must check the type
    // before reading fields.
    return std::move(reply.json);
}

Result<json> GmailApi::gmail_get_json(std::string_view token, const std::string& url) const {
    return gmail_send_json("GET", token, url);
}

Result<std::optional<json>> GmailApi::gmail_get_optional(std::string_view token,
                                                         const std::string& url) const {
    BRINDLET_TRY_ASSIGN(GmailReply reply, gmail_send(token, "GET", url));
    // Tested before the range check, which would otherwise turn a 404 into an error. A 2xx without
    // JSON differs from it: the optional is then filled and holds null.
    if (reply.status == 404)
        return std::optional<json>();
    if (reply.status < 200 || reply.status > 299)
        return refusal(reply);
    return std::optional<json>(std::move(reply.json));
}

Result<json> GmailApi::gmail_post_json(std::string_view token, const std::string& url,
                                       const json& body,
                                       const std::function<bool()>& before_body) const {
    return gmail_send_json("POST", token, url, body, before_body);
}

bool is_rate_limited(long status, const json& reply) {
    // A 429 is enough by itself, while a 403 may also be a plain permission refusal that waiting
    // would not cure, so its details decide.
    if (status != 403)
        return status == 429;
    std::string message = text::ascii_lower(error_message(reply).value_or(""));
    std::string reason = first_reason(reply);
    // The message is compared in lower case, but the reason keeps its case and needs both
    // spellings: "userRateLimitExceeded" contains "RateLimit", "rateLimitExceeded" contains
    // "rateLimit".
    return message.find("quota") != std::string::npos ||
           message.find("rate limit") != std::string::npos ||
           reason.find("RateLimit") != std::string::npos ||
           reason.find("rateLimit") != std::string::npos;
}

// Rate limits have no case here because gmail_send has already turned them into
// ErrorKind::rate_limit before refusal is reached.
ErrorKind status_kind(long status) {
    switch (status) {
    case 401:
        return ErrorKind::auth;
    case 404:
        return ErrorKind::not_found;
    default:
        return ErrorKind::status;
    }
}

std::string gmail_error_text(long status, const json& reply) {
    return fmt::format("Gmail klaida ({}): {}", status_text(status),
                       error_message(reply).value_or("nežinoma"));
}

std::string status_text(long status) {
    // Built on the first call and shared afterwards; C++ makes that initialisation thread-safe.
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
