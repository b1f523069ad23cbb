/*
 * Picks one of three sources in a fixed order: the bytes held in the id itself, the Gmail API for
 * an account that is not IMAP, and otherwise the IMAP server.
 */
#include "attachment_bytes/attachment_bytes.h"

#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "util/bounded_gather.h"

namespace brindlet::attachment_bytes {

Result<std::string> attachment_bytes(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                     gmail::GmailTokenProvider& tokens, std::string_view message_id,
                                     std::string_view attachment_id) {
    if (std::optional<std::string> bytes = gmail::inline_attachment_bytes(attachment_id))
        return std::move(*bytes);
    if (accounts::current_account_kind(ctx) != AccountKind::imap)
        return gmail::attachment_bytes(api, tokens, message_id, attachment_id);
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY_ASSIGN(imap_acc::ImapCredentials creds, imap_acc::current_imap_credentials(ctx));
    // Capturing by reference holds because run_blocking returns the result of the fetch, so this
    // frame and its credentials and database handle are still there while the lambda runs.
    return run_blocking(api.runtime(), [&] {
        return imap_acc::imap_fetch_message(std::string(message_id), creds,
                                            std::string(attachment_id), *db);
    });
}

} // namespace brindlet::attachment_bytes
