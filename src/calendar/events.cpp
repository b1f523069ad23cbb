/*
 * Translates between Google Calendar's event JSON, the program's own event records and parsed
 * iCalendar invitations. Reading goes through small lookups that treat a missing or wrongly typed
 * field as absent, so event_to_json drops an event only when its id or start cannot be read.
 * Writing goes through google_event_body, where the create flag decides whether nulls stay in the
 * body. Invitation times and attendees have their own converters, and the last functions sort
 * stored error texts by marker and strip the markers for display.
 */
#include "calendar/events.h"

#include "calendar/civil.h"
#include "calendar/zones.h"
#include "util/local_zone.h"
#include "util/text.h"

#include <date/date.h>

namespace brindlet::calendar {

namespace {

using nlohmann::json;

// Null when object is not an object, the key is missing or the value is not a string. The pointer
// refers into object and must not outlive it.
const std::string* text_at(const json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string text_or_empty(const json& object, std::string_view key) {
    const std::string* value = text_at(object, key);
    return value ? *value : std::string();
}

// Absent members come back as a shared static null, so calls can be nested without checks: the
// result is null when either level is missing. Otherwise the reference points into object.
const json& member(const json& object, std::string_view key) {
    static const json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool is_true(const json& object, std::string_view key) {
    const json& value = member(object, key);
    return value.is_boolean() && value.get<bool>();
}

// Exactly YYYY-MM-DD.
std::optional<date::year_month_day> read_day(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    return civil_day(s.substr(0, 4), s.substr(5, 2), s.substr(8, 2));
}

std::int64_t local_midnight(date::year_month_day day) {
    return local_time_to_ms(date::local_seconds{date::local_days{day}});
}

// hangoutLink wins over the conference entry points. Among those, the first of type "video"
// settles the result: if it has no text uri the answer is nothing, and later entries are not
// tried.
std::optional<std::string> meet_link(const json& event) {
    if (const std::string* hangout = text_at(event, "hangoutLink"))
        return *hangout;
    const json& points = member(member(event, "conferenceData"), "entryPoints");
    if (!points.is_array())
        return std::nullopt;
    for (const json& point : points)
        if (const std::string* type = text_at(point, "entryPointType"); type && *type == "video") {
            const std::string* uri = text_at(point, "uri");
            return uri ? std::optional(*uri) : std::nullopt;
        }
    return std::nullopt;
}

std::vector<records::CalAttendee> event_attendees(const json& event,
                                                  const std::vector<std::string>& mine) {
    std::vector<records::CalAttendee> out;
    const json& list = member(event, "attendees");
    if (!list.is_array())
        return out;
    for (const json& entry : list) {
        // Rooms and other resources are left out, which also matters to event_to_json: an event
        // whose only attendee is a room counts there as having none.
        if (is_true(entry, "resource"))
            continue;
        records::CalAttendee attendee{
            text_or_empty(entry, "email"), text_or_empty(entry, "displayName"),
            text_or_empty(entry, "responseStatus"), false, is_true(entry, "organizer")};
        // The email must really be present as text: text_or_empty turns a missing one into "",
        // which would match an empty entry in mine.
        attendee.me = is_true(entry, "self") ||
                      (text_at(entry, "email") && is_own_address(attendee.email, mine));
        out.push_back(std::move(attendee));
    }
    return out;
}

std::string wall_time(date::local_seconds t) {
    return date::format("%Y-%m-%dT%H:%M:%S", t);
}

} // namespace

bool is_own_address(std::string_view email, const std::vector<std::string>& mine) {
    for (const std::string& address : mine)
        if (text::iequals_ascii(email, address))
            return true;
    return false;
}

// Reads fixed columns, then an optional fraction and the zone. The minimum of 20 is 19 characters
// of date and time plus one for the zone, and it keeps the fixed indexes within the text.
std::optional<std::int64_t> rfc3339_ms(std::string_view s) {
    if (s.size() < 20)
        return std::nullopt;
    const auto day = read_day(s.substr(0, 10));
    const char sep = s[10];
    const auto time = time_of_day(s.substr(11, 2), s.substr(14, 2), s.substr(17, 2));
    if (!day || (sep != 'T' && sep != 't' && sep != ' ') || s[13] != ':' || s[16] != ':' || !time)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t ms = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t taken = 0;
        // Keeps three digits and skips the rest; the loop further down pads short fractions. ".25"
        // gives 25, then 250; ".123987" gives 123.
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++taken)
            if (taken < 3)
                ms = ms * 10 + (s[i] - '0');
        if (taken == 0)
            return std::nullopt;
        for (; taken < 3; ++taken)
            ms *= 10;
    }
    std::chrono::seconds offset{0};
    const std::string_view zone = s.substr(i);
    if (zone != "Z" && zone != "z") {
        // An offset must have exactly six characters with a colon, so "+0300", a missing zone or
        // trailing text is refused. Testing span first keeps zone[0] from being read on an empty
        // zone.
        const auto span = zone.size() == 6 && zone[3] == ':'
                              ? time_of_day(zone.substr(1, 2), zone.substr(4, 2), "00")
                              : std::nullopt;
        if (!span || (zone[0] != '+' && zone[0] != '-'))
            return std::nullopt;
        offset = zone[0] == '-' ? -*span : *span;
    }
    // The offset says how far local time is ahead of UTC, so it is subtracted: 10:00:00.25+03:00
    // is 07:00:00 UTC plus 250 ms.
    const auto seconds = date::sys_days{*day}.time_since_epoch() + *time - offset;
    return std::chrono::duration_cast<std::chrono::seconds>(seconds).count() * 1000 + ms;
}

std::optional<records::CalEvent> event_to_json(const json& event,
                                               const std::vector<std::string>& mine) {
    const std::string* id = text_at(event, "id");
    if (!id)
        return std::nullopt;
    records::CalEvent out;
    out.id = *id;
    const json& start = member(event, "start");
    const json& end = member(event, "end");
    if (const std::string* start_date = text_at(start, "date")) {
        const auto first = read_day(*start_date);
        if (!first)
            return std::nullopt;
        const std::string* end_text = text_at(end, "date");
        auto last = end_text ? read_day(*end_text) : std::nullopt;
        // Google's end date is exclusive, so a one-day event on 2024-05-01 ends on 2024-05-02; a
        // missing or unreadable end becomes that next day too.
        if (!last)
            last = date::year_month_day{date::sys_days{*first} + date::days{1}};
        out.start = local_midnight(*first);
        out.end = local_midnight(*last);
        out.all_day = true;
        out.start_date = *start_date;
        out.end_date = date::format("%Y-%m-%d", date::sys_days{*last});
    } else {
        const std::string* start_text = text_at(start, "dateTime");
        const auto start_ms = start_text ? rfc3339_ms(*start_text) : std::nullopt;
        if (!start_ms)
            return std::nullopt;
        out.start = *start_ms;
        const std::string* end_text = text_at(end, "dateTime");
        const auto end_ms = end_text ? rfc3339_ms(*end_text) : std::nullopt;
        // An end before the start is raised to the start, so the length is never negative; without
        // a readable end the event lasts one hour.
        out.end = end_ms ? std::max(*end_ms, *start_ms) : *start_ms + 3600000;
    }
    out.title = text_or_empty(event, "summary");
    out.location = text_or_empty(event, "location");
    out.description = text_or_empty(event, "description");
    out.meet = meet_link(event);
    out.link = text_or_empty(event, "htmlLink");
    out.color = text_or_empty(event, "colorId");
    out.attendees = event_attendees(event, mine);
    const json& organizer = member(event, "organizer");
    // Three ways to count as the user's own event: no attendees left after resources were skipped,
    // an organizer marked self, or, only when no organizer is given, a creator marked self.
    out.organizer_self = out.attendees.empty() || is_true(organizer, "self") ||
                         (is_true(member(event, "creator"), "self") && organizer.is_null());
    out.organizer = text_at(organizer, "displayName") ? text_or_empty(organizer, "displayName")
                                                      : text_or_empty(organizer, "email");
    for (const auto& attendee : out.attendees)
        if (attendee.me) {
            out.my_response = attendee.response;
            break;
        }
    out.recurring = text_at(event, "recurringEventId") != nullptr;
    out.category =
        text_or_empty(member(member(event, "extendedProperties"), "private"), "bqCategory");
    return out;
}

// The unused one of date and dateTime is null, so that changing a timed event to an all-day one,
// or back, clears the old form. google_event_body drops these nulls when creating.
json event_time_json(const records::NewEvent& event, std::string_view time) {
    if (event.all_day)
        return {{"date", time}, {"dateTime", nullptr}};
    std::string text(time);
    if (text.size() == 16)
        text += ":00";
    if (event.time_zone.empty())
        return {{"dateTime", text}, {"date", nullptr}};
    return {{"dateTime", text}, {"timeZone", event.time_zone}, {"date", nullptr}};
}

namespace {

// "+3" and "007" read; 1 to 11 are Google's colours.
bool valid_color(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (!all_digits(s))
        return false;
    unsigned value = 0;
    for (char c : s) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Stopping above 255 keeps value small, so a long digit string cannot wrap round into 1 to
        // 11.
        if (value > 255)
            return false;
    }
    return value >= 1 && value <= 11;
}

void drop_nulls(json& object) {
    for (auto it = object.begin(); it != object.end();)
        it = it->is_null() ? object.erase(it) : std::next(it);
}

} // namespace

Result<EventBody> google_event_body(const records::NewEvent& event,
                                    const std::vector<NewAttendee>& attendees,
                                    const json& reminders, bool create,
                                    std::string_view blank_title) {
    const std::string_view title = text::trim(event.title);
    if (title.empty())
        return fail(std::string(blank_title));
    json list = json::array();
    for (const NewAttendee& attendee : attendees) {
        json entry{{"email", attendee.email}};
        if (!attendee.name.empty())
            entry["displayName"] = attendee.name;
        list.push_back(std::move(entry));
    }
    json body{{"summary", title},
              {"start", event_time_json(event, event.start)},
              {"end", event_time_json(event, event.end)},
              {"description", text::trim(event.description)},
              {"location", text::trim(event.location)}};
    // An absent colour leaves the key out, so a change does not touch it. An invalid one such as
    // "12" becomes null, which clears the colour on a change and is removed on creation.
    if (event.color)
        body["colorId"] = valid_color(*event.color) ? json(*event.color) : json(nullptr);
    if (event.category)
        body["extendedProperties"] = {
            {"private", {{"bqCategory", text::first_chars(*event.category, 60)}}}};
    // Taken before either branch moves list away; afterwards list.empty() would no longer tell.
    const bool has_attendees = !list.empty();
    if (create) {
        drop_nulls(body["start"]);
        drop_nulls(body["end"]);
        if (body.contains("colorId") && body["colorId"].is_null())
            body.erase("colorId");
        body["reminders"] = reminders;
        if (has_attendees)
            body["attendees"] = std::move(list);
    } else {
        // An empty list is sent too, so removing the last attendee takes effect. Reminders are
        // left out, so a change does not touch them.
        body["attendees"] = std::move(list);
    }
    return EventBody{std::move(body), has_attendees};
}

json format_event_time(const IcsTime& time, bool recurring) {
    if (const auto* day = std::get_if<date::year_month_day>(&time))
        return {{"date", date::format("%Y-%m-%d", date::sys_days{*day})}};
    const auto& t = std::get<IcsDateTime>(time);
    if (t.utc) {
        json out{{"dateTime", wall_time(t.date_time) + "Z"}};
        if (recurring)
            out["timeZone"] = "UTC";
        return out;
    }
    if (t.tzid)
        return {{"dateTime", wall_time(t.date_time)}, {"timeZone", *t.tzid}};
    // A recurring floating time keeps its wall clock under a named zone, so occurrences stay at
    // the same local hour when the clocks change; a fixed UTC time would shift them. UTC is named
    // only when no local zone is found.
    if (recurring) {
        const date::time_zone* local = util::local_zone();
        return {{"dateTime", wall_time(t.date_time)},
                {"timeZone", local ? std::string(local->name()) : std::string("UTC")}};
    }
    // A single floating time is tied to one instant through the local zone: 10:00 in a zone three
    // hours ahead of UTC becomes 07:00Z.
    const auto instant = date::sys_seconds{std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::milliseconds{ics_time_to_ms(time)})};
    return {{"dateTime", date::format("%Y-%m-%dT%H:%M:%SZ", instant)}};
}

json attendee_status_json(const std::vector<IcsAttendee>& attendees,
                          const std::vector<std::string>& mine) {
    json out = json::array();
    for (const IcsAttendee& attendee : attendees) {
        std::string status = "needsAction";
        if (!is_own_address(attendee.email, mine)) {
            // parse_ics has upper-cased partstat, so exact comparison is enough. Values other than
            // these three, DELEGATED for example, stay needsAction.
            if (attendee.partstat == "ACCEPTED")
                status = "accepted";
            else if (attendee.partstat == "DECLINED")
                status = "declined";
            else if (attendee.partstat == "TENTATIVE")
                status = "tentative";
        }
        json entry{{"email", attendee.email}, {"responseStatus", status}};
        if (!attendee.name.empty())
            entry["displayName"] = attendee.name;
        out.push_back(std::move(entry));
    }
    return out;
}

// Permission markers are searched first, so a text holding both kinds is "permission". The
// bracketed strings repeat kPermissionMarker and kApiMarker from client.h and must change together
// with them.
std::string calendar_error_kind(std::string_view error) {
    for (std::string_view marker :
         {"[kalendorius-leidimas]", "Neprisijungta", "prisijunk iš naujo"})
        if (error.find(marker) != std::string_view::npos)
            return "permission";
    return error.find("[kalendorius-api]") != std::string_view::npos ? "api" : "";
}

records::InviteView invite_view(const records::InviteRow& row, const ParsedInvite* invite,
                                std::string calendar_email) {
    records::InviteView view;
    view.invite = row;
    // The kind comes from the raw row text, because the error shown in the view loses its markers
    // just below.
    view.error_kind = calendar_error_kind(row.error);
    std::string error = text::replace_all(row.error, "[kalendorius-leidimas]", "");
    error = text::replace_all(error, "[kalendorius-api]", "");
    view.invite.error = std::string(text::trim(error));
    if (invite) {
        view.description = std::string(text::first_chars(invite->description, 2000));
        for (const IcsAttendee& attendee : invite->attendees)
            view.attendees.push_back(attendee.name.empty() ? attendee.email : attendee.name);
        view.recurring = !invite->recurrence.empty();
    }
    view.calendar_email = std::move(calendar_email);
    return view;
}

} // namespace brindlet::calendar
