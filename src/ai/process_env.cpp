/*
 * Assembles the AI environment; the token is a callback, so the secret store is read on call and
 * not here, and no token gives an empty string.
 */
#include "ai/process_env.h"

#include "secrets/secret_store.h"
#include "shell/cli_path.h"
#include "state/app_state.h"
#include "util/http.h"

namespace brindlet::ai {

AiEnv process_env(Runtime& runtime, state::AppState& state) {
    return AiEnv{
        runtime, http::shared_client(), state.ai,
        [] { return secrets::process_secrets().get_secret("claude_oauth_token").value_or(""); },
        shell::ai_cli_search_path()};
}

} // namespace brindlet::ai
