// What every AI feature works with: the provider environment, the account scope of the task
// and the secret store its configuration reads the key from.
#pragma once

#include "accounts/scope.h"
#include "ai/provider.h"

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::ai {

struct FeatureEnv {
    const AiEnv& ai;
    const accounts::StoreCtx& ctx;
    secrets::SecretStore& secrets;
};

} // namespace brindlet::ai
