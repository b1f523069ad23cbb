/*
 * Makes an invites row from the calendar part of a stored message and works out its state among
 * the other copies of the same meeting. load_invite drives it: a stored row ends the work at once,
 * otherwise the text is fetched and parsed, copies from other organizers are set aside, and the
 * method picks between request_state and cancel. Those two fill in the row in memory and write
 * only the status of the other copies. The row itself is stored last, after any calendar sync, so
 * a failure before that makes the next load start over.
 */
#include "cmd/invites/load.h"

#include "attachment_bytes/attachment_bytes.h"
#include "auth/google_tokens.h"
#include "calendar/account.h"
#include "cmd/invites/mirror.h"
#include "db/invites.h"
#include "db/messages.h"
#include "gmail/mapping.h"
#include "log/log.h"
#include "util/utf8.h"

#include <algorithm>
#include <fmt/format.h>

namespace brindlet::cmd::invites {
namespace {

using calendar::ParsedInvite;
using records::InviteRow;

constexpr const char* kUnreadable = "Nepavyko perskaityti kvietimo";

std::string organizer_of(const InviteRow& row) {
    auto parsed = calendar::parse_ics(row.ics);
    return parsed ? parsed->organizer_email : std::string();
}

// The first attendee with one of the user's addresses decides, even if a later one matches too. An
// unlisted user, or an answer other than the three below, gives needsAction.
std::string state_for_user(const ParsedInvite& invite, const std::vector<std::string>& mine) {
    for (const auto& attendee : invite.attendees) {
        if (std::find(mine.begin(), mine.end(), attendee.email) == mine.end())
            continue;
        if (attendee.partstat == "ACCEPTED")
            return "accepted";
        if (attendee.partstat == "TENTATIVE")
            return "tentative";
        if (attendee.partstat == "DECLINED")
            return "declined";
        return "needsAction";
    }
    return "needsAction";
}

// Writes to the database only; the statuses in `rows` keep their old values for the caller.
Status mark_all(db::Db& db, const std::vector<InviteRow>& rows, const std::string& status) {
    for (const InviteRow& other : rows)
        BRINDLET_TRY(db::set_invite_status(db, other.message_id, status));
    return {};
}

// CANCEL is left out as well, so a cancellation is never taken as the copy to inherit from.
bool is_invitation(const InviteRow& row) {
    return row.method == "REQUEST" || row.method == "PUBLISH" || row.method == "ADD";
}

// The newest other copy of the invitation itself, newest first in `rows`. An attendee's REPLY,
// COUNTER or REFRESH of the same meeting carries neither the user's answer nor the event.
const InviteRow* newest_copy(const std::vector<InviteRow>& rows) {
    const auto found = std::find_if(rows.begin(), rows.end(), is_invitation);
    return found == rows.end() ? nullptr : &*found;
}

// A REQUEST, PUBLISH or ADD: the user's answer, then what the newest other copy passes on.
Status request_state(const CalendarEnv& env, db::Db& db, InviteRow& row, const ParsedInvite& invite,
                     const std::vector<InviteRow>& same_organizer) {
    // The starting value, from the attendee list; an inherited or superseded status may replace it
    // below.
    row.status = state_for_user(invite, calendar::my_addresses(env.ctx));
    const InviteRow* copy = newest_copy(same_organizer);
    if (!copy)
        return {};
    const InviteRow& other = *copy;
    // The answer and the reminded mark hold only for an unchanged time. If the other copy was
    // accepted for 10:00-11:00 and this one says the same, it is accepted too; if this one says
    // 12:00-13:00, the status from the attendee list stays and a reminder can come again.
    if (other.start_ms == row.start_ms && other.end_ms == row.end_ms &&
        other.status != "superseded" && other.status != "cancelled") {
        row.status = other.status;
        row.reminded = other.reminded;
    }
    // The event link passes on even when the time has changed, so a sync can recognise the event
    // it imported earlier and update it instead of treating it as someone else's.
    row.gcal_id = other.gcal_id;
    row.imported = other.imported;
    // Mail dates decide which copy is newer, not the order of loading, and on equal dates this row
    // wins. Opening Monday's invitation after Tuesday's update therefore leaves Tuesday's row as
    // it is.
    if (other.internal_date <= row.internal_date)
        return mark_all(db, same_organizer, "superseded");
    // A newer copy exists: this one must neither remind at its old time nor re-import it.
    row.status = "superseded";
    return {};
}

Status cancel(const CalendarEnv& env, db::Db& db, InviteRow& row,
              const std::vector<InviteRow>& same_organizer) {
    row.status = "cancelled";
    BRINDLET_TRY(mark_all(db, same_organizer, "cancelled"));
    // Only an event this program imported is deleted; one that was already in the calendar stays.
    // The marks come first, so if one fails the event is untouched and the next load tries again.
    if (const InviteRow* copy = newest_copy(same_organizer);
        copy && copy->imported && !copy->gcal_id.empty())
        remove_cancelled_event(env, copy->gcal_id);
    return {};
}

Result<std::string> calendar_text(const CalendarEnv& env, const records::MessageView& message) {
    const auto part = std::find_if(message.attachments.begin(), message.attachments.end(),
                                   gmail::is_calendar_attachment);
    // Nothing is stored for a message without a calendar part, so the next load looks again.
    if (part == message.attachments.end())
        return fail("Laiške nėra kvietimo");
    auth::ContextTokens tokens(env.ctx, env.secrets);
    BRINDLET_TRY_ASSIGN(std::string bytes,
                        attachment_bytes::attachment_bytes(env.ctx, env.gmail, tokens, message.id,
                                                           part->attachment_id));
    // A fold may split a character: such a text is kept unfolded, so it reads back whole.
    return utf8::is_valid(bytes) ? bytes : calendar::unfolded_text(bytes);
}

} // namespace

std::string organizer_text(const ParsedInvite& invite) {
    if (invite.organizer_name.empty())
        return invite.organizer_email;
    return fmt::format("{} <{}>", invite.organizer_name, invite.organizer_email);
}

Result<LoadedInvite> load_invite(const CalendarEnv& env, const std::string& message_id,
                                 bool auto_add) {
    db::DbHandle db = accounts::current_db(env.ctx);
    // auto_add has no effect on this path: the automatic add gets its one chance when the row is
    // first made.
    if (auto stored = db::get_invite(*db, message_id)) {
        auto parsed = calendar::parse_ics(stored->ics);
        return LoadedInvite{std::move(*stored), std::move(parsed)};
    }
    BRINDLET_TRY_ASSIGN(auto message, db::get_message(*db, message_id));
    if (!message)
        return fail("Laiškas nerastas", ErrorKind::not_found);
    BRINDLET_TRY_ASSIGN(std::string text, calendar_text(env, *message));

    InviteRow row;
    row.message_id = message_id;
    row.ics = std::move(text);
    row.internal_date = message->internal_date;
    std::optional<ParsedInvite> invite = calendar::parse_ics(row.ics);
    // The unreadable text is stored with its error, so later loads answer from the row without
    // fetching the attachment again.
    if (!invite) {
        row.error = kUnreadable;
        BRINDLET_TRY(db::upsert_invite(*db, row));
        return LoadedInvite{std::move(row), std::nullopt};
    }
    row.uid = invite->uid;
    row.method = invite->method;
    row.summary = invite->summary;
    row.location = invite->location;
    row.organizer = organizer_text(*invite);
    row.start_ms = calendar::ics_time_to_ms(invite->start);
    row.end_ms = calendar::ics_time_to_ms(invite->end);
    // A start held as a bare date, without a time of day, means an all-day event.
    row.all_day = std::holds_alternative<date::year_month_day>(invite->start);

    BRINDLET_TRY_ASSIGN(auto others, db::other_invites_for_uid(*db, row.uid, message_id));
    const std::size_t all = others.size();
    // Sharing a uid is not enough: a copy from another organizer must neither pass on its answer
    // nor be superseded or cancelled by this message.
    std::erase_if(others, [&](const InviteRow& other) {
        return organizer_of(other) != invite->organizer_email;
    });
    if (others.size() != all)
        applog::log_line("INFO", fmt::format("Kvietimas {}: {} kopijos kito organizatoriaus "
                                             "neliestos",
                                             message_id, all - others.size()));
    // A text may cancel the meeting through its status while its method is still REQUEST. The
    // change must come before the branch below, or it would be handled as an invitation.
    if (invite->status == "CANCELLED")
        row.method = "CANCEL";

    if (row.method == "REQUEST" || row.method == "PUBLISH" || row.method == "ADD") {
        BRINDLET_TRY(request_state(env, *db, row, *invite, others));
        // Needs the status and gcal_id that request_state has just settled. A calendar failure
        // ends up in row.error and does not keep the row from being stored.
        if (auto_add && should_auto_add(env, row, *invite, message->from_addr))
            sync_invite_to_calendar(env, row, *invite);
    } else if (row.method == "CANCEL") {
        BRINDLET_TRY(cancel(env, *db, row, others));
    }
    BRINDLET_TRY(db::upsert_invite(*db, row));
    return LoadedInvite{std::move(row), std::move(invite)};
}

} // namespace brindlet::cmd::invites
