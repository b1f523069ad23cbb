#include "cmd/invites/view.h"

#include "calendar/account.h"
#include "calendar/events.h"

namespace brindlet::cmd::invites {

records::InviteView view_of(const CalendarEnv& env, const LoadedInvite& loaded) {
    auto serving = calendar::calendar_account(env.ctx, env.secrets, std::nullopt);
    records::InviteView view = calendar::invite_view(
        loaded.row, loaded.invite ? &*loaded.invite : nullptr, serving ? serving->email : "");
    // Decided now, not by the stored error: a Google account added since makes a retry useful.
    if (!serving)
        view.error_kind = "no_account";
    return view;
}

} // namespace brindlet::cmd::invites
