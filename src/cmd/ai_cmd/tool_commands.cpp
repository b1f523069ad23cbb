/*
 * Connects the page's commands for the two command-line AI tools to the ai layer. A handler
 * gathers the search path, folders, secret store and AI state into one environment, passes it on,
 * and turns the outcome into JSON text, with null where there is nothing to report but success.
 * Installs, sign-in checks and saving a token run through `blocking`; the logins, the installed
 * check, and clearing or dating a token run in the handler itself.
 */
#include "ai/cli_tools.h"
#include "cmd/ai_cmd/ai_commands.h"
#include "cmd/dispatch.h"
#include "records/codec.h"
#include "secrets/secret_store.h"
#include "shell/cli_path.h"
#include "state/app_state.h"
#include "util/bounded_gather.h"

#include <cstdlib>

namespace brindlet::cmd {
namespace {

using ai::CliTool;

ai::ToolsEnv tools_env(const Call& call) {
    // The value is copied into a string at once, so nothing holds on to the pointer getenv
    // returned. An unset variable is none, while one set to nothing is an empty string.
    const auto lookup = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return {shell::ai_cli_search_path(), call.state().data_dir, shell::home_dir(lookup), {},
            secrets::process_secrets(),  call.state().ai};
}

// Waits for a child process: on the blocking pool, never on a worker.
template <class Fn> auto blocking(const Call& call, Fn fn) {
    // The closure borrows `call` and `fn` from this frame, so run_blocking must not return before
    // it has run.
    return run_blocking(call.runtime(), [&] { return fn(tools_env(call)); });
}

// A failure passes through unchanged; only a value reaches the codec.
template <class T> Result<std::string> written(Result<T> result) {
    BRINDLET_TRY_ASSIGN(auto value, std::move(result));
    return records::write(value);
}

void register_tool(std::string_view status, std::string_view install, CliTool tool) {
    // The tool is captured by value because the handler outlives this call.
    register_handler(status, [tool](const Call&) -> Result<std::string> {
        return json_bool(ai::tool_installed(tool, shell::ai_cli_search_path()));
    });
    register_handler(install, [tool](const Call& call) {
        return null_or(blocking(
            call, [tool](const ai::ToolsEnv& env) { return ai::install_tool(env, tool); }));
    });
}

} // namespace

void register_tool_commands() {
    register_tool("claude_code_status", "install_claude_code", CliTool::claude_code);
    register_tool("codex_status", "install_codex", CliTool::codex);
    register_handler("codex_auth_status", [](const Call& call) {
        return written(blocking(call, ai::codex_auth_state));
    });
    register_handler("claude_auth_status", [](const Call& call) {
        return written(blocking(call, ai::claude_auth_state));
    });
    register_handler("codex_login", [](const Call& call) {
        return null_or(ai::tool_login(tools_env(call), CliTool::codex, false));
    });
    register_handler("claude_login", [](const Call& call) {
        return null_or(ai::tool_login(tools_env(call), CliTool::claude_code, false));
    });
    register_handler("claude_setup_token", [](const Call& call) {
        return null_or(ai::tool_login(tools_env(call), CliTool::claude_code, true));
    });
    register_handler("claude_token_set", [](const Call& call) {
        return null_or(blocking(call, [&](const ai::ToolsEnv& env) {
            return ai::save_claude_token(env, call.str("token"));
        }));
    });
    register_handler("claude_token_clear", [](const Call&) -> Result<std::string> {
        ai::clear_claude_token(secrets::process_secrets());
        return json_null();
    });
    register_handler("claude_token_status", [](const Call&) -> Result<std::string> {
        const auto age = ai::claude_token_age(secrets::process_secrets());
        // Null tells the page that no age is known, which differs from an age of zero.
        return age ? json_text(*age) : json_null();
    });
}

} // namespace brindlet::cmd
