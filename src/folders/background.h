// Label work that outlives the command that starts it: posted to the worker pool, reported to
// nobody, counted in MailboxState so tests can wait for it (the runtime has no drain).
#pragma once

#include "db/db.h"
#include "gmail/request.h"
#include "state/mailbox_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brindlet::folders {

// The task must copy what it uses; only `mailbox` is shared, and it outlives the runtime.
void post_background(state::MailboxState& mailbox, Runtime& runtime, std::function<void()> task);

// Whether every background task ended within the time-out.
bool wait_background_idle(state::MailboxState& mailbox, std::chrono::milliseconds timeout);

// label_project_threads as a background task, with its own token copy and database handle.
void start_label_project_threads(state::MailboxState& mailbox, db::DbHandle db,
                                 const gmail::GmailApi& api, std::string token,
                                 std::vector<std::int64_t> project_ids);

} // namespace brindlet::folders
