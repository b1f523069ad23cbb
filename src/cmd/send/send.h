// The one operation that sends a composed message, with the retry class of its failure, and
// the follow-up reminder a send may leave.
#pragma once

#include "cmd/send/compose.h"
#include "records/send_input.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::cmd::send {

// retryable: nothing reached the server, or it asked for a later try. ambiguous: the message
// may have been accepted. lasting: asking again gives the same answer.
enum class SendKind { retryable, ambiguous, lasting };

struct SendError {
    std::string text;
    SendKind kind = SendKind::lasting;
};

struct [[nodiscard]] SendStatus {
    std::optional<SendError> error;
    bool ok() const { return !error; }
};

struct SendHooks {
    // When the message starts to go out: over SMTP at its first byte after DATA, on Gmail just
    // before the send request. A failure stops the send as retryable, before the wire.
    std::function<Status()> on_wire;
    // Once the server accepted the message, before the draft, the Sent copy and the follow-up,
    // with the Sent copy still to be filed (empty when the server files it itself).
    std::function<void(std::string_view sent_copy)> on_accepted;
};

// Sends from the scope's account: Gmail's send operation (then the replaced draft is deleted),
// or SMTP with the Sent copy; then the follow-up row. Once the server accepted, it succeeds.
SendStatus send_message(const ComposeCtx& ctx, const records::SendInput& input,
                        const SendHooks& hooks = {});

// Files an accepted message's copy in the Sent folder of the scope's IMAP account, unless a
// copy is there already; waits on the blocking pool.
Status file_sent_copy(const ComposeCtx& ctx, std::string_view sent_copy);

// The "followup" row of a sent message when followup_days asks for one; failures are dropped.
void schedule_followup(const ComposeCtx& ctx, const records::SendInput& input,
                       const std::string& thread_id);

// The subject (or "(be temos)"), " → " and the To text verbatim.
std::string send_label(const records::SendInput& input);

// The class of a failure that came before any request, or of a scheduled action's: no reply,
// a time-out or a mailbox not signed in yet is worth another round.
SendKind failure_kind(const Error& error);
// The class of a failed Gmail send request.
SendKind gmail_send_kind(const Error& error);
// The class of a failed SMTP send.
SendKind smtp_kind(const imap_acc::SmtpOutcome& outcome);

} // namespace brindlet::cmd::send
