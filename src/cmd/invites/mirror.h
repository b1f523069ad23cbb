// An invitation's event in the user's calendar: when it goes there by itself, putting it
// there, and removing the event of a cancelled meeting.
#pragma once

#include "calendar/ics.h"
#include "cmd/invites/calendar_env.h"
#include "records/schedule.h"

#include <string>

namespace brindlet::cmd::invites {

// Finds the meeting's event or imports it; the outcome lands in the row's gcal_id, imported
// and error (cut to 300 characters). Never fails; does not store the row.
void sync_invite_to_calendar(const CalendarEnv& env, records::InviteRow& row,
                             const calendar::ParsedInvite& invite);

// Deletes the event without telling anyone; a failure is logged only.
void remove_cancelled_event(const CalendarEnv& env, const std::string& event_id);

// A fresh REQUEST, PUBLISH or ADD goes into the calendar by itself: calendarAuto on, not over,
// neither declined nor superseded, and an event already known or an organizer or sender the user
// wrote to.
bool should_auto_add(const CalendarEnv& env, const records::InviteRow& row,
                     const calendar::ParsedInvite& invite, const std::string& from_addr);

} // namespace brindlet::cmd::invites
