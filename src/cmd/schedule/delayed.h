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
// ({"id"}, {"error", "id"}, or with "unknown": true when it may have gone out and is kept) and,
// after a send, "mail-changed". Errors: "Nenurodytas gavėjas",
// the guard's, "Tokios dėžutės nėra", the store's; nothing is stored then.
Result<std::int64_t> send_delayed(Runtime& runtime, platform::AppHandle app,
                                  const send::ComposeCtx& active, const records::SendInput& input,
                                  std::int64_t delay_ms);
// Sends a row the caller claimed and settles it: gone once sent or refused (the error then
// gives the message back), parked when it may have gone out (ErrorKind::unconfirmed, with the
// text telling the user where to look).
Status run_claimed_send(const send::ComposeCtx& ctx, std::int64_t id,
                        const records::SendInput& input);

// "Send now": the message is held as a claimed "undo_send" row from the start, so a run that
// dies before the server answered leaves it to the next run. Errors as send_delayed, then as
// run_claimed_send.
Status send_now(const send::ComposeCtx& ctx, const records::SendInput& input);

// True only when the row still waited: its message is then never sent. Looks in the database
// of the account that queued the id (the active one for an id it does not know).
Result<bool> cancel_delayed(const send::ComposeCtx& active, std::int64_t id);

} // namespace brindlet::cmd::schedule
