// The scheduler's round over the active account's due rows, and the claimed send both the
// round and a delayed send use, so a row goes out once even across a crash.
#pragma once

#include "cmd/send/send.h"
#include "imap_acc/smtp.h"
#include "platform/app_handle.h"
#include "records/send_input.h"

#include <cstdint>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd::schedule {

inline constexpr std::int64_t kUndoMarginMs = 60'000;
// The retryable failures in a row after which a send counts as lasting.
inline constexpr std::int64_t kMaxAttempts = 240;

// Runs the due rows of the account active at its start, one at a time, in that account's
// scope; notifies and emits "mail-changed" (and "delayed-sent" for a waiting undo). A
// waiting send that fails for good, or may have gone out, is parked for the user.
void scheduler_round(Runtime& runtime, platform::AppHandle& app, std::int64_t now_ms,
                     const imap_acc::SmtpEnv& smtp = imap_acc::default_smtp_env());

// Sends a row the caller has claimed: on the wire (2) as the message starts to go out,
// accepted (4) with the Sent copy still to file once the server took it. The caller deletes,
// releases or parks the row afterwards.
send::SendStatus send_claimed(const send::ComposeCtx& ctx, std::int64_t id,
                              const records::SendInput& input);

// The notice of a send that may have gone out: where to look, and that only the user sends it
// again.
std::string maybe_sent_text(const send::ComposeCtx& ctx);

// Claims a waiting row for this run; false when another caller has it.
Result<bool> claim_for_run(const send::ComposeCtx& ctx, std::int64_t id);
// Forgets this run's claim of the row.
void end_claim(const send::ComposeCtx& ctx, std::int64_t id);

} // namespace brindlet::cmd::schedule
