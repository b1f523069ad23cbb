// Recipient suggestions from the people the user corresponds with.
#pragma once

#include "accounts/scope.h"
#include "db/lookups.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd {

// (display name, lower-cased address) of one address entry; nothing without "@", with a
// blank, or from an automatic sender's local part.
std::optional<std::pair<std::string, std::string>> is_no_reply_address(std::string_view entry);

// Best first, at most 3,000: sent To 3, sent Cc 2, received From 1, received Cc 0.3, each
// times 1 / (age in days / 90 + 1). Own addresses compare in ASCII case.
std::vector<records::ContactRow> rank_contacts(const std::vector<db::CorrespondentRow>& rows,
                                               const std::vector<std::string>& own,
                                               std::int64_t now_ms);

// The scoped account's newest 20,000 non-spam messages, ranked on the blocking pool.
Result<std::vector<records::ContactRow>> list_contacts(const accounts::StoreCtx& ctx,
                                                       Runtime& runtime);

void register_contacts_commands();

} // namespace brindlet::cmd
