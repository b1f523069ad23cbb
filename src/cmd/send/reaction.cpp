/*
 * Sends an emoji reaction to a stored message as a mail of its own, through SMTP on IMAP accounts
 * and as a raw message through the Gmail API otherwise. The message and the emoji are checked
 * before credentials or a token are fetched, so a refused reaction sends nothing.
 */
#include "cmd/send/reaction.h"

#include "cmd/attachments/files.h"
#include "db/messages.h"
#include "gmail/mapping.h"
#include "gmail/mime.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "util/base64.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

namespace brindlet::cmd::send {

Status send_reaction(const ComposeCtx& ctx, const std::string& message_id,
                     const std::string& emoji) {
    BRINDLET_TRY_ASSIGN(auto stored, db::get_message(*accounts::current_db(ctx.store), message_id));
    if (!stored)
        return fail("Laiškas nerastas");
    // Built only to run the emoji through the reaction parser; the MIME builder gets the plain
    // emoji.
    nlohmann::ordered_json reaction = {{"emoji", emoji}, {"version", 1}};
    // By default dump throws on invalid UTF-8; the replace handler substitutes the bad bytes, so
    // the outcome is left to the parser.
    if (!gmail::parse_reaction(
            reaction.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)))
        return fail("Netinkama reakcija");
    if (stored->message_id_header.empty())
        return fail("Į šį laišką reaguoti negalima");
    // A Reply-To of nothing but white space counts as missing.
    const std::string& to =
        text::trim(stored->reply_to).empty() ? stored->from_addr : stored->reply_to;
    // Only a prefix at position 0 counts, in any case: "RE: Plan" stays as it is, "Plan" becomes
    // "Re: Plan".
    const std::string subject = text::ascii_lower(stored->subject).rfind("re:", 0) == 0
                                    ? stored->subject
                                    : "Re: " + stored->subject;
    if (accounts::current_account_kind(ctx.store) == AccountKind::imap) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
        // The header lines are read from the credentials here, before the send below moves them
        // away.
        std::string message =
            gmail::build_reaction_mime(imap_acc::outgoing_header_lines(creds), to, subject,
                                       stored->message_id_header, stored->references, emoji, emoji);
        imap_acc::SmtpOutcome outcome = imap_acc::send_imap_message(
            ctx.api.runtime(), std::move(creds), to, "", std::move(message),
            accounts::current_db(ctx.store), {}, ctx.smtp);
        if (!outcome.ok())
            return fail(outcome.text);
        return {};
    }
    // No lead lines on this path; the stored thread id goes along with the send.
    std::string message = gmail::build_reaction_mime({}, to, subject, stored->message_id_header,
                                                     stored->references, emoji, emoji);
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    BRINDLET_TRY(gmail::send_raw_message(ctx.api, token, base64::encode_url(message),
                                         std::string_view(stored->thread_id)));
    return {};
}

} // namespace brindlet::cmd::send
