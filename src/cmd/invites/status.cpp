/*
 * Tries the calendar with a real lookup and turns the outcome into a state. calendar_status finds
 * the serving account, gets its token and searches for a fixed UID; the first error text goes to
 * classify_calendar_error, which picks the state by the markers inside it.
 */
#include "cmd/invites/status.h"

#include "calendar/account.h"
#include "util/text.h"

namespace brindlet::cmd::invites {

records::CalendarStatus classify_calendar_error(const std::optional<std::string>& error,
                                                std::string email) {
    records::CalendarStatus out{"ok", std::move(email), ""};
    if (!error)
        return out;
    // Tested first, so a text with both markers gives "permission", with an empty message.
    if (error->find(calendar::kPermissionMarker) != std::string::npos) {
        out.state = "permission";
    } else if (error->find(calendar::kApiMarker) != std::string::npos) {
        out.state = "api";
        out.message = std::string(text::trim(text::replace_all(*error, calendar::kApiMarker, "")));
    } else {
        out.state = "error";
        out.message = cut_error(*error);
    }
    return out;
}

records::CalendarStatus calendar_status(const CalendarEnv& env,
                                        const std::optional<std::string>& account) {
    auto serving = calendar::calendar_account(env.ctx, env.secrets, account);
    if (!serving)
        return {"no_account", "", "Reikia prijungtos Gmail dėžutės"};
    std::optional<std::string> error;
    auto token = require_calendar_account(env, account);
    // The probe passes whether or not it finds an event; only a failed call counts.
    if (!token)
        error = token.failure().text;
    else if (auto probe = env.api.find_event_by_uid(*token, kProbeUid); !probe)
        error = probe.failure().text;
    return classify_calendar_error(error, serving->email);
}

} // namespace brindlet::cmd::invites
