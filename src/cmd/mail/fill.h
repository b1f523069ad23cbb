// One older page of a folder from the server into the store.
#pragma once

#include "accounts/scope.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::mail {

// How many of up to 50 older messages were newly stored; 0 for a folder the server does not
// have. Gmail reads `before` (epoch ms) as the query's cut; IMAP continues below the lowest
// stored UID. Messages stored before a failure stay.
Result<std::int64_t> fill_folder(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                 std::string_view folder, std::optional<std::int64_t> before);

} // namespace brindlet::cmd::mail
