// The nine thread actions, on one thread or many, done on the server first and then
// mirrored into the store. The one definition every caller (sender commands, rules) uses.
#pragma once

#include "accounts/scope.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::mail {

// A thread the scope's store holds no message of: no newest message to act on.
inline constexpr const char* kThreadUnknown = "Laiškas nerastas";

// "" after an action, "discarded" when a thread of drafts was discarded instead of trashed;
// kThreadUnknown, with nothing sent, for a thread the store does not hold. A failure keeps
// what was done before it (server changes are not rolled back).
Result<std::string> apply_thread_action(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                        const std::string& thread_id, std::string_view action);

// The thread ids whose action failed, those the store does not hold included. On Gmail the label
// actions go as batches of 1,000 ids, and the store changes only after every batch was accepted;
// trash, untrash and unknown names go thread by thread.
Result<std::vector<std::string>> apply_threads_action(const accounts::StoreCtx& ctx,
                                                      const gmail::GmailApi& api,
                                                      const std::vector<std::string>& thread_ids,
                                                      std::string_view action);

} // namespace brindlet::cmd::mail
