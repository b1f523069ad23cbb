// The blocked-sender list (one for all accounts, in the main database) and the sweep that
// trashes blocked senders' new mail after a synchronisation.
#pragma once

#include "accounts/scope.h"
#include "records/results.h"
#include "util/result.h"

#include <string>
#include <utility>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd {

// Empty when missing or not a list of texts; a failed store read is "DB klaida: {}", so a change
// never writes one address over the whole list.
Result<std::vector<std::string>> read_blocked_senders(state::AppState& state);
// read_blocked_senders with a failed read taken as empty, for filtering new mail.
std::vector<std::string> load_blocked_senders(state::AppState& state);
// "DB klaida: {}" on failure; the stored list is then unchanged.
Status save_blocked_senders(state::AppState& state, const std::vector<std::string>& list);

// (from blocked senders, the others), both in the incoming order.
std::pair<std::vector<records::MessageRef>, std::vector<records::MessageRef>>
split_blocked(const std::vector<records::MessageRef>& refs,
              const std::vector<std::string>& blocked);

// Drops blocked senders' messages from `new_mail` and trashes their threads in the scoped
// account. Never fails: the trash outcome is ignored.
void apply_blocked_senders(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                           std::vector<records::MessageRef>& new_mail);

} // namespace brindlet::cmd
