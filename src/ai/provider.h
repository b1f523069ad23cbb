// The one road from an AI feature to the provider the settings name: Anthropic's Messages
// API, an OpenAI-compatible chat endpoint, or a command-line tool on this machine. Every call
// that gets this far leaves one usage record, queued before the result returns.
#pragma once

#include "accounts/settings.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet {
class Runtime;
namespace http {
class Client;
}
namespace state {
struct AiState;
}
} // namespace brindlet

namespace brindlet::ai {

struct AiEndpoints {
    std::string anthropic; // its Messages path is appended
};

// The published bases, each through the test build's redirection.
AiEndpoints default_endpoints();

struct AiLimits {
    std::chrono::milliseconds chat{180'000};
    std::chrono::milliseconds models{20'000};
    std::chrono::milliseconds claude_code{180'000};
    std::chrono::milliseconds codex{120'000};
    std::chrono::milliseconds install{600'000};
};

// What a provider call needs from the process; handlers build it from the process values,
// tests from theirs.
struct AiEnv {
    Runtime& runtime;
    const http::Client& client;
    state::AiState& ai_state;
    std::function<std::string()> claude_token; // the stored Claude token, "" when none
    std::string tool_path; // a PATH value: the folders the command-line tools are looked for in
    AiEndpoints endpoints = default_endpoints();
    AiLimits limits = {};
};

// What one provider branch produced.
struct AiCompletion {
    std::string text;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::optional<double> cost_usd;
};

// The reply text, or the user-facing failure. Blocking work goes to the runtime's blocking
// pool (inline when already on it).
Result<std::string> ai_complete(const AiEnv& env, const accounts::AiConfig& config,
                                std::string_view system, std::string_view user,
                                std::uint32_t max_tokens);

// base trimmed, its trailing "/" removed, then "/" and path.
std::string join_base_url(std::string_view base, std::string_view path);

// The status and its reason phrase: "401 Unauthorized".
std::string status_text(long status);

// The readable error of a provider's error reply, else "nežinoma klaida".
std::string ai_error_message(const nlohmann::json& reply);

// A key may travel only over https, or over http to this machine.
Status check_key_transport(std::string_view url, std::string_view key);

// Outside JSON as a value, or the reader's message with its position ("… at line L column C").
Result<nlohmann::json> parse_json_text(std::string_view text);

// The named member of an object, or null for a missing one or a value that is no object.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name);

// A token count: a signed 64-bit integer member, else 0.
std::int64_t token_count(const nlohmann::json& object, std::string_view member);

} // namespace brindlet::ai
