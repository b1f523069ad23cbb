// The sidebar numbers of the scoped account and of the unified view.
#pragma once

#include "accounts/scope.h"
#include "records/views.h"

namespace brindlet::cmd::mail {

records::CountsView counts(const accounts::StoreCtx& ctx);

// Summed over the unified-view accounts whose database opens; project and label keys and
// "scheduled" are never summed.
records::CountsView counts_unified(state::AppState& state);

} // namespace brindlet::cmd::mail
