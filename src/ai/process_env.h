// The AiEnv of the running program: the shared HTTP client, the published endpoints, the
// cached tool search path and the stored Claude token.
#pragma once

#include "ai/provider.h"

namespace brindlet::state {
struct AppState;
}

namespace brindlet::ai {

AiEnv process_env(Runtime& runtime, state::AppState& state);

} // namespace brindlet::ai
