/*
 * Loads a message's invitation through load_invite and turns it into the card's view, either just
 * to show it or after putting its event into the calendar.
 */
#include "cmd/invites/invite_cmds.h"

#include "cmd/invites/load.h"
#include "cmd/invites/mirror.h"
#include "cmd/invites/view.h"
#include "db/invites.h"

namespace brindlet::cmd::invites {

Result<std::optional<records::InviteView>> invite_for(const CalendarEnv& env,
                                                      const std::string& message_id) {
    BRINDLET_TRY_ASSIGN(LoadedInvite loaded, load_invite(env, message_id, true));
    const std::string& method = loaded.row.method;
    // An unreadable text is stored without a method, so the empty case covers it.
    if (method.empty() || method == "REPLY" || method == "COUNTER" || method == "REFRESH")
        return std::optional<records::InviteView>();
    return std::optional<records::InviteView>(view_of(env, loaded));
}

Result<records::InviteView> add_invite_to_calendar(const CalendarEnv& env,
                                                   const std::string& message_id) {
    // No automatic adding during the load: the explicit sync below does it once, whatever the
    // preference says.
    BRINDLET_TRY_ASSIGN(LoadedInvite loaded, load_invite(env, message_id, false));
    if (!loaded.invite)
        return fail("Nepavyko perskaityti kvietimo");
    sync_invite_to_calendar(env, loaded.row, *loaded.invite);
    // The sync changes only the row in memory; this stores its event id or error.
    BRINDLET_TRY(db::upsert_invite(*accounts::current_db(env.ctx), loaded.row));
    return view_of(env, loaded);
}

} // namespace brindlet::cmd::invites
