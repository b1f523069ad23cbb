// Installing the AI command-line tools, signing in to them in a terminal, reading their
// sign-in state, and the pasted long-lived Claude token.
#pragma once

#include "ai/provider.h"
#include "platform/process.h"
#include "records/ai.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::ai {

enum class CliTool { claude_code, codex };

struct ToolsEnv {
    std::string search_path;
    std::filesystem::path data_dir; // installs go below it
    std::filesystem::path home;     // ~/.local/bin gets the tool's link
    AiLimits limits;
    secrets::SecretStore& secrets;
    state::AiState& state;
};

bool tool_installed(CliTool tool, std::string_view search_path);

// npm ci of the pinned package into a fresh private folder, without install scripts, then a
// link in ~/.local/bin that replaces nothing but an earlier link. Success means the tool is
// found afterwards.
Status install_tool(const ToolsEnv& env, CliTool tool);

// A terminal window titled "Claude" running exe with args; outside values reach the shell
// only as positional parameters. With close_when_done the window closes once the tool
// succeeded.
Status open_cli_terminal(std::string_view search_path, const std::filesystem::path& exe,
                         const std::vector<std::string>& args, bool close_when_done);

// "login" for Codex, "auth login" or (setup_token) "setup-token" for Claude Code.
Status tool_login(const ToolsEnv& env, CliTool tool, bool setup_token);

records::CodexAuthStatus read_codex_auth(const platform::ProcessResult& output);
records::CliAuthStatus read_claude_auth(const platform::ProcessResult& output);
Result<records::CodexAuthStatus> codex_auth_state(const ToolsEnv& env);
Result<records::CliAuthStatus> claude_auth_state(const ToolsEnv& env);

// RFC 3339 ("T", "t" or a blank between date and time) as epoch milliseconds.
std::optional<std::int64_t> rfc3339_ms(std::string_view text);

// The token in a pasted text: from the vendor prefix on, console line breaks joined.
std::string clean_claude_token(std::string_view pasted);

// Keeps the token only when a completion with it works; otherwise the earlier one is back.
// One at a time, so two pastes never restore each other's token.
Status save_claude_token(const ToolsEnv& env, std::string_view pasted);

// When the stored token was saved (epoch ms; 0 when unknown), nothing without a token.
std::optional<std::int64_t> claude_token_age(secrets::SecretStore& secrets);
void clear_claude_token(secrets::SecretStore& secrets);

} // namespace brindlet::ai
