// New mail into the store: the active account (with the Gmail rate-limit back-off, the
// blocked-sender sweep and the announcements) and, one after another, every other account.
#pragma once

#include "accounts/scope.h"
#include "records/results.h"
#include "util/result.h"

#include <cstdint>

namespace brindlet::gmail {
class GmailApi;
}
namespace brindlet::platform {
class AppHandle;
}

namespace brindlet::cmd::mail {

// Fails at once while a Gmail rate limit's back-off lasts, whatever the account's kind. The
// store changes a failed synchronisation made stay.
Result<records::SyncResult> sync_active_account(const accounts::StoreCtx& ctx,
                                                platform::AppHandle& app,
                                                const gmail::GmailApi& api);

// The number of new messages over every account but the active one; 0 when another run is
// still going. An account that cannot be reached is skipped.
std::int64_t sync_other_accounts(state::AppState& state, platform::AppHandle& app,
                                 const gmail::GmailApi& api);

} // namespace brindlet::cmd::mail
