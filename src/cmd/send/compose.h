// The one place a composer's SendInput becomes a whole RFC 822 message.
#pragma once

#include "accounts/scope.h"
#include "gmail/request.h"
#include "imap_acc/smtp.h"
#include "records/send_input.h"
#include "records/views.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd::send {

// What composing and sending reach the outside through; tests point it at fakes.
struct ComposeCtx {
    accounts::StoreCtx store;
    gmail::GmailApi api; // its runtime runs the blocking work
    imap_acc::SmtpEnv smtp = imap_acc::default_smtp_env();
};

// The published Gmail base (the test switch's in test builds) and the shared client.
ComposeCtx compose_ctx(accounts::StoreCtx store, Runtime& runtime);

// The message text build_mime makes of the input in the scope's account: sender line,
// threading, signature, local files through the path guard, forward or quote with their
// "cid:" pictures inlined. `lead_lines` (the SMTP From/Date/Message-ID lines) come first.
// Errors: the store's, the guard's, "Nepavyko perskaityti {}: {}", attachment_bytes'.
Result<std::string> build_outgoing_message(const ComposeCtx& ctx, const records::SendInput& input,
                                           const std::vector<std::string>& lead_lines);

// The English header block of a forward of the stored message.
std::string forward_header(const records::MessageView& message);

// The text when it holds anything but white space.
std::optional<std::string> non_blank(std::optional<std::string> text);

} // namespace brindlet::cmd::send
