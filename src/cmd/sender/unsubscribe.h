// The unsubscribe commands: the ways a message of the current mailbox offers, read from the
// server once per run, and carrying out the one-click request or the unsubscribe mail.
#pragma once

#include "accounts/scope.h"
#include "records/results.h"
#include "unsub/headers.h"
#include "util/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::gmail {
class GmailApi;
}
namespace brindlet::http {
class Client;
}

namespace brindlet::cmd::send {
struct ComposeCtx;
}

namespace brindlet::cmd {

// None for the user's own mail, mail stored as not from a list, and mail offering nothing.
// Only what the server said is cached.
Result<std::optional<records::UnsubMethod>> find_unsubscribe_headers(const accounts::StoreCtx& ctx,
                                                                     const gmail::GmailApi& api,
                                                                     const std::string& message_id);

// Sends the unsubscribe mail from the current mailbox.
using UnsubscribeMailer =
    std::function<Status(const accounts::StoreCtx& ctx, const unsub::MailtoUnsubscribe& mail)>;

// The unsubscribe mail as a new message without a signature; send_message's text on failure.
Status send_unsubscribe_mail(const send::ComposeCtx& ctx, const unsub::MailtoUnsubscribe& mail);

// `how` is "post" or "mailto". Failures of the request, the mail and a wrong `how` are logged.
Status run_unsubscribe(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       const http::Client& client, const UnsubscribeMailer& mailer,
                       const std::string& message_id, std::string_view how);

void register_unsubscribe_commands();

} // namespace brindlet::cmd
