// Delayed send with undo: the message waits as an "undo_send" row of the account that queued
// it, and its own task claims and sends it when the delay is over.
#pragma once

#include "cmd/send/compose.h"
#include "platform/app_handle.h"
#include "records/send_input.h"
#include "util/result.h"

#include <cstdint>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd::schedule {

// The row id. The task sends from the active account of this moment and emits "delayed-sent"
// ({"id"} or {"error", "id"}) and, after a send, "mail-changed". Errors: "Nenurodytas gavėjas",
// the guard's, "Tokios dėžutės nėra", the store's; nothing is stored then.
Result<std::int64_t> send_delayed(Runtime& runtime, platform::AppHandle app,
                                  const send::ComposeCtx& active, const records::SendInput& input,
                                  std::int64_t delay_ms);
// True only when the row still waited: its message is then never sent. Looks in the database
// of the account that queued the id (the active one for an id it does not know).
Result<bool> cancel_delayed(const send::ComposeCtx& active, std::int64_t id);

} // namespace brindlet::cmd::schedule
