#include "cmd/invites/view.h"

#include "calendar/account.h"
#include "calendar/events.h"

namespace brindlet::cmd::invites {

records::InviteView view_of(const CalendarEnv& env, const LoadedInvite& loaded) {
    auto serving = calendar::calendar_account(env.ctx, env.secrets, std::nullopt);
    return calendar::invite_view(loaded.row, loaded.invite ? &*loaded.invite : nullptr,
                                 serving ? serving->email : std::string());
}

} // namespace brindlet::cmd::invites
