/*
 * Turns a system and a user prompt into reply text through whichever provider the settings select,
 * and reports the outcome to usage recording. ai_complete hands the prompts to call_provider,
 * which runs one of three branches as a blocking job: anthropic_call, chat_call or tool_call. The
 * two HTTP branches follow the same order: build the URL, check that the key may travel to it,
 * send, then read transfer failure, body and status in turn. Each branch returns an AiCompletion,
 * so ai_complete records usage in one place. The JSON helpers at the end treat missing or mistyped
 * members as absent, which lets the branches read provider replies without separate shape checks.
 */
#include "ai/provider.h"

#include "ai/claude_runner.h"
#include "ai/codex_runner.h"
#include "ai/usage.h"
#include "util/bounded_gather.h"
#include "util/http.h"
#include "util/json_limits.h"
#include "util/json_text.h"
#include "util/json_write.h"
#include "util/test_env.h"
#include "util/text.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using accounts::AiConfig;
using accounts::AiProvider;
using Json = nlohmann::json;

// The canonical reason phrases of the statuses a provider answers with.
std::string_view reason_phrase(long status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Redirects without their own phrase share one word, so 307 gives "Redirection", while an
        // unlisted 418 falls through to the unknown text.
        if (status >= 300 && status < 400)
            return status == 301 ? "Moved Permanently" : status == 302 ? "Found" : "Redirection";
        return "<unknown status code>";
    }
}

// Sorts a non-2xx status into the kind the caller sees: 429 is rate_limit, 401 and 403 are auth,
// and the rest, such as 500 or 404, stay plain status errors.
ErrorKind status_kind(long status) {
    if (status == 429)
        return ErrorKind::rate_limit;
    if (status == 401 || status == 403)
        return ErrorKind::auth;
    return ErrorKind::status;
}

// The JSON of a reply body, or the reader's description of why it is none.
Result<Json> reply_json(std::string_view body) {
    auto parsed = parse_json_text(body);
    if (!parsed)
        return fail("error decoding response body: " + parsed.error());
    return parsed;
}

// Sets only the address and the time limits; the caller still has to fill in method, headers and
// body before performing it.
http::Request ai_request(std::string url, std::chrono::milliseconds total) {
    http::Request request;
    request.url = std::move(url);
    request.total = total;
    request.stall = std::chrono::seconds(0); // a model may think in silence for a minute
    return request;
}

// The system prompt is a top-level member here, not a message with a role as in chat_body, because
// the Messages API takes it that way.
std::string anthropic_body(const AiConfig& config, std::string_view system, std::string_view user,
                           std::uint32_t max_tokens) {
    json::JsonWriter w;
    w.begin_object();
    w.key("max_tokens");
    w.unsigned_integer(max_tokens);
    w.key("messages");
    w.begin_array();
    w.begin_object();
    w.key("content");
    w.string(user);
    w.key("role");
    w.string("user");
    w.end_object();
    w.end_array();
    w.key("model");
    w.string(config.model);
    w.key("system");
    w.string(system);
    w.end_object();
    return w.take();
}

// Writes one element of the "messages" array, so the writer must be inside an open array when this
// is called.
void message(json::JsonWriter& w, std::string_view content, std::string_view role) {
    w.begin_object();
    w.key("content");
    w.string(content);
    w.key("role");
    w.string(role);
    w.end_object();
}

std::string chat_body(const AiConfig& config, std::string_view system, std::string_view user,
                      std::uint32_t max_tokens) {
    json::JsonWriter w;
    w.begin_object();
    if (config.provider == AiProvider::openai) {
        // The result is the larger of four times the limit and 4000: 1500 becomes 6000, while 800
        // gives 3200 and is raised to 4000. This limit also covers a model's reasoning tokens, so
        // a tight one could be used up before any visible text. A product that wraps to a small
        // number also lands on 4000.
        const std::uint32_t scaled = 4u * max_tokens; // wraps as the unsigned rule says
        w.key("max_completion_tokens");
        w.unsigned_integer(scaled >= 4001u ? scaled : 4000u);
    } else {
        // Gemini and custom endpoints get the caller's limit unscaled, under the older member
        // name.
        w.key("max_tokens");
        w.unsigned_integer(max_tokens);
    }
    w.key("messages");
    w.begin_array();
    message(w, system, "system");
    message(w, user, "user");
    w.end_array();
    w.key("model");
    // Trimmed to match the check in chat_call, which judges the model name by its trimmed form.
    w.string(text::trim(config.model));
    w.end_object();
    return w.take();
}

// The name that opens chat_call's error texts. Only openai, gemini and custom are routed there, so
// the default label stands for a custom endpoint.
std::string_view chat_label(AiProvider provider) {
    switch (provider) {
    case AiProvider::openai:
        return "OpenAI";
    case AiProvider::gemini:
        return "Gemini";
    default:
        return "AI modelis";
    }
}

Result<AiCompletion> anthropic_call(const AiEnv& env, const AiConfig& config,
                                    std::string_view system, std::string_view user,
                                    std::uint32_t max_tokens) {
    auto request =
        ai_request(join_base_url(env.endpoints.anthropic, "v1/messages"), env.limits.chat);
    // Must come before the request is performed, since the key goes out in a header whatever the
    // scheme of the configured base.
    BRINDLET_TRY(check_key_transport(request.url, config.api_key));
    request.method = "POST";
    request.headers = {{"x-api-key", config.api_key},
                       {"anthropic-version", "2023-06-01"},
                       {"content-type", "application/json"}};
    request.body = anthropic_body(config, system, user, max_tokens);
    const http::Transfer transfer = env.client.perform(request);
    // Without a status line no reply began, so the transfer's own error is passed on. With one,
    // the reply broke off partway, and the next check reports that as a network failure with
    // curl's text.
    if (!transfer.ok() && !transfer.status_line)
        return transfer.error();
    if (!transfer.ok())
        return fail(transfer.curl_text, ErrorKind::network);
    // Parsed before the status is looked at, because error replies carry their message in JSON
    // too. A body that is not JSON therefore ends in the decoding error, whatever the status.
    BRINDLET_TRY_ASSIGN(Json reply, reply_json(transfer.response.body));
    const long status = transfer.response.status;
    if (status < 200 || status > 299) {
        const Json* error = json_member(reply, "error");
        const Json* text = error ? json_member(*error, "message") : nullptr;
        // dump() writes the member as JSON, so a string keeps its quotes: 401 (Unauthorized, auth
        // kind) with the message bad key reads: Claude API klaida (401 Unauthorized): "bad key". A
        // missing message prints null.
        return fail(fmt::format("Claude API klaida ({}): {}", status_text(status),
                                text ? text->dump() : "null"),
                    status_kind(status), static_cast<int>(status));
    }
    AiCompletion done;
    // A reply may hold several content blocks. Their texts are joined with nothing between them,
    // so "Lab" and "as" give "Labas", and blocks without a string "text" are skipped.
    if (const Json* content = json_member(reply, "content"); content && content->is_array())
        for (const auto& block : *content)
            if (const Json* piece = json_member(block, "text"); piece && piece->is_string())
                done.text += piece->get_ref<const std::string&>();
    if (const Json* usage = json_member(reply, "usage")) {
        // Anthropic counts cached input apart from input_tokens, so the three are added for the
        // full prompt size: 10 fresh, 2000 read from cache and 0 written give 2010. Absent members
        // count as 0.
        done.input_tokens = token_count(*usage, "input_tokens") +
                            token_count(*usage, "cache_read_input_tokens") +
                            token_count(*usage, "cache_creation_input_tokens");
        done.output_tokens = token_count(*usage, "output_tokens");
    }
    return done;
}

// Covers the two curl codes where no connection to the host was made. A timeout is not among them,
// so it keeps its own error in chat_call.
bool refused_connection(int curl_code) {
    return curl_code == CURLE_COULDNT_CONNECT || curl_code == CURLE_COULDNT_RESOLVE_HOST;
}

Result<AiCompletion> chat_call(const AiEnv& env, const AiConfig& config, std::string_view system,
                               std::string_view user, std::uint32_t max_tokens) {
    // Checked before anything is sent; a name of spaces alone counts as unset.
    if (text::trim(config.model).empty())
        return fail("Nustatymuose pasirink AI modelį");
    auto request = ai_request(join_base_url(config.base_url, "chat/completions"), env.limits.chat);
    // A view into config.api_key, so config must stay alive until the header is built from it
    // below.
    const std::string_view key = text::trim(config.api_key);
    BRINDLET_TRY(check_key_transport(request.url, key));
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}};
    // With a blank key the header is left out altogether, which lets an endpoint that needs no
    // key, such as a model on this machine, be called. check_key_transport accepts a blank key
    // over any scheme for the same case.
    if (!key.empty())
        request.headers.emplace_back("Authorization", fmt::format("Bearer {}", key));
    request.body = chat_body(config, system, user, max_tokens);
    const http::Transfer transfer = env.client.perform(request);
    if (!transfer.ok() && !transfer.status_line) {
        // Only a custom endpoint gets the question whether the model is running, with the base URL
        // as the user entered it; the hosted providers return the transfer's error.
        if (config.provider == AiProvider::custom && refused_connection(transfer.curl_code))
            return fail(fmt::format("Nepavyko prisijungti prie {} – ar modelis paleistas?",
                                    config.base_url),
                        ErrorKind::network);
        return transfer.error();
    }
    if (!transfer.ok())
        return fail(fmt::format("Netikėtas atsakymas: {}", transfer.curl_text), ErrorKind::network);
    // Handled by hand instead of with the macro so that the decoding error gets the prefix used
    // for unexpected replies.
    auto reply = reply_json(transfer.response.body);
    if (!reply)
        return fail(fmt::format("Netikėtas atsakymas: {}", reply.error()));
    const std::string_view label = chat_label(config.provider);
    const long status = transfer.response.status;
    if (status < 200 || status > 299)
        return fail(
            fmt::format("{} klaida ({}): {}", label, status_text(status), ai_error_message(*reply)),
            status_kind(status), static_cast<int>(status));
    std::string content;
    // Only the first choice is read. An empty list, a missing message or content that is not a
    // string leaves `content` empty, and the check below turns that into an error.
    if (const Json* choices = json_member(*reply, "choices");
        choices && choices->is_array() && !choices->empty())
        if (const Json* msg = json_member(choices->front(), "message"))
            if (const Json* text = json_member(*msg, "content"); text && text->is_string())
                content = text->get<std::string>();
    if (text::trim(content).empty())
        return fail(fmt::format("{} grąžino tuščią atsakymą", label));
    // No cost is set, since only token counts are read from this reply.
    AiCompletion done{std::string(text::trim(content)), 0, 0, std::nullopt};
    if (const Json* usage = json_member(*reply, "usage")) {
        done.input_tokens = token_count(*usage, "prompt_tokens");
        done.output_tokens = token_count(*usage, "completion_tokens");
    }
    return done;
}

Result<AiCompletion> tool_call(const AiEnv& env, const AiConfig& config, std::string_view system,
                               std::string_view user) {
    // The job copies what it needs; the key, base URL and token limit stay here.
    return run_blocking(
        env.runtime,
        [&env, model = config.model, system = std::string(system), user = std::string(user),
         provider = config.provider]() -> Result<AiCompletion> {
            // Assumes the caller passes only claude_code or codex, as call_provider does; any
            // other provider would run codex. The Claude token is fetched inside the job, and only
            // for claude_code.
            if (provider == AiProvider::claude_code)
                return run_claude_code({env.tool_path, env.limits.claude_code, env.claude_token()},
                                       model, system, user);
            return run_codex({env.tool_path, env.limits.codex, env.ai_state}, model, system, user);
        });
}

// The HTTP jobs capture the arguments by reference, which holds because run_blocking returns the
// job's result and so outlasts the job. The token limit reaches only these jobs; the command-line
// tools run without it.
Result<AiCompletion> call_provider(const AiEnv& env, const AiConfig& config,
                                   std::string_view system, std::string_view user,
                                   std::uint32_t max_tokens) {
    switch (config.provider) {
    case AiProvider::claude_code:
    case AiProvider::codex:
        return tool_call(env, config, system, user);
    case AiProvider::openai:
    case AiProvider::gemini:
    case AiProvider::custom:
        return run_blocking(env.runtime,
                            [&] { return chat_call(env, config, system, user, max_tokens); });
    case AiProvider::api:
        // Leaves the switch for the Anthropic call below, so the function still returns a result
        // after the last case.
        break;
    }
    return run_blocking(env.runtime,
                        [&] { return anthropic_call(env, config, system, user, max_tokens); });
}

// Expects the host without its port, lowercase or not, and with the brackets of an IPv6 address
// kept.
bool loopback_host(std::string_view host) {
    if (text::iequals_ascii(host, "localhost") || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

} // namespace

std::string status_text(long status) {
    return fmt::format("{} {}", status, reason_phrase(status));
}

AiEndpoints default_endpoints() {
    return {test_env::remote_base(accounts::kAnthropicBase)};
}

Result<std::string> ai_complete(const AiEnv& env, const AiConfig& config, std::string_view system,
                                std::string_view user, std::uint32_t max_tokens) {
    auto done = call_provider(env, config, system, user, max_tokens);
    if (!done) {
        // A failed call is recorded with zero tokens and no cost, including one that stopped
        // before sending, for instance on a missing model name.
        record_ai_usage(config, 0, 0, 0.0, false);
        return std::move(done).take_error();
    }
    record_ai_usage(config, done->input_tokens, done->output_tokens, done->cost_usd, true);
    return std::move(done->text);
}

// The path must come without a leading slash, as exactly one is inserted: "host/v1//" and
// "chat/completions" give "host/v1/chat/completions".
std::string join_base_url(std::string_view base, std::string_view path) {
    std::string_view trimmed = text::trim(base);
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    return fmt::format("{}/{}", trimmed, path);
}

// Tries the shapes in order: error.message, then "error" as a plain string, then an array whose
// first element holds error.message. An error object without a string message falls through to the
// fallback.
std::string ai_error_message(const Json& reply) {
    if (const Json* error = json_member(reply, "error")) {
        if (const Json* text = json_member(*error, "message"); text && text->is_string())
            return text->get<std::string>();
        if (error->is_string())
            return error->get<std::string>();
    }
    if (reply.is_array() && !reply.empty())
        if (const Json* error = json_member(reply.front(), "error"))
            if (const Json* text = json_member(*error, "message"); text && text->is_string())
                return text->get<std::string>();
    return "nežinoma klaida";
}

Status check_key_transport(std::string_view url, std::string_view key) {
    if (text::trim(key).empty())
        return {};
    // Lowercased so that the scheme and "localhost" match in any case; only this copy is changed,
    // not the URL that is requested.
    const std::string lower = text::ascii_lower(text::trim(url));
    if (lower.starts_with("https://"))
        return {};
    if (lower.starts_with("http://")) {
        std::string_view rest = std::string_view(lower).substr(7);
        // Cuts at the first path, query or fragment mark, leaving user info, host and port.
        rest = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = rest.rfind('@'); at != std::string_view::npos)
            rest.remove_prefix(at + 1);
        std::string_view host = rest;
        // An IPv6 host contains colons, so it is cut after its bracket: "[::1]:8080" gives
        // "[::1]". With no closing bracket, npos + 1 is 0, the host becomes empty and is refused.
        // Other hosts end at the port colon.
        if (host.starts_with('['))
            host = host.substr(0, host.find(']') + 1);
        else
            host = host.substr(0, host.find(':'));
        if (loopback_host(host))
            return {};
    }
    return fail("Su API raktu modelio adresas turi prasidėti https:// (http:// – tik šiam "
                "kompiuteriui)");
}

Result<Json> parse_json_text(std::string_view text) {
    auto parsed = json::parse_bounded(text);
    if (!parsed.value.is_discarded() && parsed.too_deep.empty())
        return std::move(parsed.value);
    // The first parse says only that the text failed, so it is read again token by token until the
    // tokenizer stops; its offset there supplies the line and column.
    json::Tokenizer tokens(text);
    while (true) {
        auto token = tokens.next();
        if (token == json::Token::error || token == json::Token::end)
            break;
    }
    const auto at = json::position_at(text, tokens.offset());
    // When the tokenizer has no error text of its own, the nesting-depth message is used.
    const std::string detail =
        tokens.error().empty() ? std::string(json::kTooDeepText) : tokens.error();
    return fail(fmt::format("{} at line {} column {}", detail, at.line, at.column));
}

// The pointer leads into `object` and is valid only while that value lives unchanged. A member
// holding JSON null is found, so callers still check the type.
const Json* json_member(const Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::int64_t token_count(const Json& object, std::string_view name) {
    const Json* value = json_member(object, name);
    if (!value || !value->is_number_integer())
        return 0;
    // The library keeps non-negative parsed integers as unsigned, so a value above the signed
    // maximum is possible. It becomes 0 instead of turning negative in the cast; a fraction such
    // as 12.0 has already returned 0 above.
    if (value->is_number_unsigned()) {
        const auto big = value->get<std::uint64_t>();
        return big > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(big);
    }
    return value->get<std::int64_t>();
}

} // namespace brindlet::ai
