// The JSON shapes exchanged with Google Calendar and the front end. Pure: callers pass the
// user's addresses, the reminders and the localised texts.
#pragma once

#include "calendar/ics.h"
#include "records/calendar.h"
#include "records/inputs.h"
#include "records/results.h"
#include "util/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::calendar {

// One of the user's addresses, ASCII letters compared without case.
bool is_own_address(std::string_view email, const std::vector<std::string>& mine);

// Epoch ms of an RFC 3339 date-time ("T", "t" or a blank between date and time; "Z" or an
// offset); digits below the millisecond are dropped.
std::optional<std::int64_t> rfc3339_ms(std::string_view text);

// The front end's event for a Google event; nothing without a text id or a readable start.
// All-day events run between local midnights.
std::optional<records::CalEvent> event_to_json(const nlohmann::json& event,
                                               const std::vector<std::string>& mine);

struct NewAttendee {
    std::string email; // already checked and lower-cased by the caller
    std::string name;
};

struct EventBody {
    nlohmann::json body;
    bool has_attendees = false;
};

// The Google event body for creating (nulls dropped, reminders set) or changing (attendees
// always, also []). Fails with `blank_title` when the title is blank.
Result<EventBody> google_event_body(const records::NewEvent& event,
                                    const std::vector<NewAttendee>& attendees,
                                    const nlohmann::json& reminders, bool create,
                                    std::string_view blank_title);

nlohmann::json event_time_json(const records::NewEvent& event, std::string_view time);

// An invitation's time as Google wants it on import. Floating times become the UTC instant;
// a recurring event's UTC and floating times carry a timeZone, which Google requires there.
nlohmann::json format_event_time(const IcsTime& time, bool recurring);

// The invitation's attendees with their answers; the user's own entries are needsAction.
nlohmann::json attendee_status_json(const std::vector<IcsAttendee>& attendees,
                                    const std::vector<std::string>& mine);

// "permission", "api" or "" by the markers of the calendar errors.
std::string calendar_error_kind(std::string_view error);

records::InviteView invite_view(const records::InviteRow& row, const ParsedInvite* invite,
                                std::string calendar_email);

} // namespace brindlet::calendar
