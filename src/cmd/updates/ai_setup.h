// The AI setup page's two commands: a connection test through the configured provider and the
// chat models an OpenAI-compatible endpoint offers.
#pragma once

#include "accounts/scope.h"
#include "ai/provider.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::cmd {

// The reply to a one-word prompt in the interface language.
Result<std::string> test_ai(const ai::AiEnv& env, const accounts::StoreCtx& ctx,
                            secrets::SecretStore& secrets);

// Sorted, each once, without models for other purposes. The stored key goes only to the stored
// base: a caller's `base_url` for "custom" that differs from it is asked without one.
Result<std::vector<std::string>> ai_models(const ai::AiEnv& env, const accounts::StoreCtx& ctx,
                                           secrets::SecretStore& secrets, std::string_view provider,
                                           const std::optional<std::string>& base_url);

void register_ai_setup_commands();

} // namespace brindlet::cmd
