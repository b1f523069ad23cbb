// The commands on the blocked-sender list and on one sender's stored threads.
#pragma once

#include "accounts/scope.h"
#include "cmd/mail/blocked.h"
#include "records/results.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd {

// The list after removing the address; the list is stored again even when unchanged.
Result<std::vector<std::string>> unblock_sender(state::AppState& state, std::string_view email);

// Distinct stored threads of the sender outside the trash (inbox only when asked), in the
// account `account` names, else the current one.
Result<std::int64_t> sender_thread_count(const accounts::StoreCtx& ctx, std::string_view email,
                                         bool inbox, std::optional<std::string_view> account);

// Archives the sender's inbox threads; answers how many changed.
Result<std::int64_t> archive_sender(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    std::string_view email,
                                    std::optional<std::string_view> account);

// Puts the address on the list (saved before `account` is looked at) and, with `existing`,
// trashes the sender's stored threads there; answers how many were trashed.
Result<std::int64_t> block_sender(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                  std::string_view email, bool existing,
                                  std::optional<std::string_view> account);

void register_sender_commands();

} // namespace brindlet::cmd
