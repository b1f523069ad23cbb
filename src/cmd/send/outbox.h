// Attachments of sends that wait (scheduled and delayed): files in the scratch folders, which
// every start clears, are copied into the data folder's outbox first.
#pragma once

#include "records/schedule.h"
#include "records/send_input.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::send {

// Every path through the path guard; those in the scratch root are copied to
// <data folder>/outbox/<account id>/<16 hex>/<name> and the input names the copies. A refused
// path fails with its text and leaves no copy.
Result<records::SendInput> hold_attachments(state::AppState& state, const std::string& account_id,
                                            records::SendInput input);
// Removes the outbox folders the input's attachments are in; other paths are left alone.
void release_outbox(state::AppState& state, const records::SendInput& input);
// Removes the account's outbox folders that no row names and that are older than 7 days, and
// the folders of accounts no longer listed.
void sweep_outbox(state::AppState& state, const std::string& account_id,
                  const std::vector<records::ScheduledItem>& rows, std::int64_t now_ms);

} // namespace brindlet::cmd::send
