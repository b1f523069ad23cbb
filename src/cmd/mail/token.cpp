#include "cmd/mail/token.h"

#include "secrets/secret_store.h"
#include "state/app_state.h"

namespace brindlet::cmd::mail {

Result<std::string> gmail_access_token(const accounts::StoreCtx& ctx) {
    const Account account = accounts::current_account(ctx);
    if (account.kind == AccountKind::imap)
        return fail("Ši dėžutė ne Gmail");
    return state::mailbox_google_token(ctx.state.mailbox, secrets::secret_key_for(account));
}

} // namespace brindlet::cmd::mail
