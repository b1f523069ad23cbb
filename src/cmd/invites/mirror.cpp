/*
 * Keeps the user's Google calendar in step with an invitation. should_auto_add decides from the
 * row and the people the user has written to, sync_invite_to_calendar finds or imports the event,
 * and remove_cancelled_event deletes one. The row's gcal_id and imported flag tie these together:
 * they tell an event imported here from one that was in the calendar already, and so what may be
 * overwritten or deleted later.
 */
#include "cmd/invites/mirror.h"

#include "calendar/account.h"
#include "db/lookups.h"
#include "log/log.h"
#include "util/address.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

// Text without an "@", the empty address included, is unknown without asking the database.
bool known_address(const CalendarEnv& env, std::string_view address) {
    const std::string clean = text::to_lower(text::trim(address));
    return clean.find('@') != std::string::npos &&
           db::has_sent_to_like(*accounts::current_db(env.ctx), clean);
}

std::string sender_address(const std::string& from_addr) {
    const auto addresses = text::split_addresses(from_addr);
    if (addresses.empty())
        return {};
    return text::to_lower(calendar::strip_angle_brackets(addresses.front()).value_or(""));
}

} // namespace

// Each early return leaves gcal_id and imported as they were, so a failed attempt does not lose
// the link to an event.
void sync_invite_to_calendar(const CalendarEnv& env, records::InviteRow& row,
                             const calendar::ParsedInvite& invite) {
    const auto prefs = calendar::calendar_prefs(env.state());
    auto token = require_calendar_account(env);
    if (!token) {
        row.error = cut_error(token.failure().text);
        return;
    }
    const auto mine = calendar::my_addresses(env.ctx);
    auto found = env.api.find_event_by_uid(*token, invite.uid);
    if (!found) {
        row.error = cut_error(found.failure().text);
        return;
    }
    const json reminders = calendar::event_reminders_json(prefs.reminder_minutes);
    // An event found under another id than the row's own import is adopted: its reminders are set
    // and the rest is left alone. With the row's own import, say gcal_id "x1" and found "x1", the
    // code goes on to import again, which carries over a changed time or place. Finding nothing
    // also leads to the import.
    if (*found && !(row.imported && text_id(**found) == row.gcal_id)) {
        row.gcal_id = text_id(**found);
        row.imported = false;
        if (auto patched = env.api.calendar_request(
                *token, "PATCH",
                fmt::format("{}/{}", env.api.events_url(), calendar::url_path_encode(row.gcal_id)),
                json{{"reminders", reminders}});
            !patched)
            applog::log_line("WARN", "Kvietimo priminimai neatnaujinti: " + patched.error());
        // The event is in the calendar even if its reminders were not updated, so the row shows no
        // error.
        row.error.clear();
        return;
    }
    auto imported = env.api.import_invite_event(*token, invite, mine, reminders);
    if (!imported) {
        row.error = cut_error(imported.failure().text);
        return;
    }
    row.gcal_id = *imported;
    // This flag is what later lets a cancellation delete the event.
    row.imported = true;
    row.error.clear();
}

void remove_cancelled_event(const CalendarEnv& env, const std::string& event_id) {
    auto token = require_calendar_account(env);
    if (!token)
        return;
    if (auto deleted =
            env.api.calendar_request(*token, "DELETE",
                                     fmt::format("{}/{}?sendUpdates=none", env.api.events_url(),
                                                 calendar::url_path_encode(event_id)));
        !deleted)
        applog::log_line("WARN", "Atšaukto susitikimo įvykis neištrintas: " + deleted.error());
}

bool should_auto_add(const CalendarEnv& env, const records::InviteRow& row,
                     const calendar::ParsedInvite& invite, const std::string& from_addr) {
    // These checks come first and spare the address lookups. A meeting that ends exactly now
    // counts as over.
    if (!calendar::calendar_prefs(env.state()).calendar_auto || row.end_ms <= env.now_ms() ||
        row.status == "declined" || row.status == "superseded")
        return false;
    // A gcal_id at this point was inherited from another copy: the meeting is in the calendar
    // already, so its update follows without a known sender.
    return !row.gcal_id.empty() || known_address(env, invite.organizer_email) ||
           known_address(env, sender_address(from_addr));
}

} // namespace brindlet::cmd::invites
