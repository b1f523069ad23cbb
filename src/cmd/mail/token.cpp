/*
 * Turns an IMAP mailbox away before any token is asked for; other kinds go on to gmail_token.
 */
#include "cmd/mail/token.h"

#include "cmd/mail/gmail_api.h"

namespace brindlet::cmd::mail {

Result<std::string> gmail_access_token(const accounts::StoreCtx& ctx) {
    if (accounts::current_account_kind(ctx) == AccountKind::imap)
        return fail("Ši dėžutė ne Gmail");
    return gmail_token(ctx);
}

} // namespace brindlet::cmd::mail
