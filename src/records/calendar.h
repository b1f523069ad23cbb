// A calendar event as the front end, the event cache and the calendar reminders see it.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::records {

struct CalAttendee {
    std::string email;
    std::string name;
    std::string response;
    bool me = false;
    bool organizer = false;
    bool operator==(const CalAttendee&) const = default;
};

template <> struct RecordDef<CalAttendee> {
    using A = CalAttendee;
    static constexpr std::string_view name = "CalAttendee";
    // With every field defaulted, the array form would accept [] as a blank attendee; this makes
    // an array a type error instead.
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{defaulted("email", &A::email), defaulted("name", &A::name),
                   defaulted("response", &A::response), defaulted("me", &A::me),
                   defaulted("organizer", &A::organizer)};
};

// Timed and all-day events share this type. Nothing here checks that all_day agrees with the date
// strings, so code that fills an event must keep them in step.
struct CalEvent {
    std::string id;
    std::string title;
    std::int64_t start = 0; // epoch ms
    std::int64_t end = 0;
    bool all_day = false;
    std::string start_date; // all-day: as Google wrote it
    // Exclusive means the day after the last one: an event lasting only the 1st ends on the 2nd.
    std::string end_date;   // all-day: the exclusive end, %Y-%m-%d
    std::string location;
    std::string description;
    std::optional<std::string> meet;
    std::string link;
    std::string color;
    // Each element goes through the CalAttendee definition, so one that is not an object fails the
    // whole event.
    std::vector<CalAttendee> attendees;
    // Independent of organizer and of the organizer flag on an attendee; reading derives none of
    // them from another.
    bool organizer_self = false;
    std::string organizer;
    std::string my_response;
    bool recurring = false;
    std::string category;
    bool operator==(const CalEvent&) const = default;
};

// Every key is written; a cached row missing some still reads.
template <> struct RecordDef<CalEvent> {
    using E = CalEvent;
    static constexpr std::string_view name = "CalEvent";
    // With no array form, positions carry no meaning when reading, so fields can be reordered;
    // that changes only the order of written keys.
    static constexpr bool object_only = true;
    // Defaults cover absent keys, not null ones: {} reads as a blank event, but a null title
    // fails. meet alone may be null. After a key is renamed, older rows still read, but the old
    // key is skipped as unknown and the member keeps its default.
    static constexpr auto fields = std::tuple{defaulted("id", &E::id),
                                              defaulted("title", &E::title),
                                              defaulted("start", &E::start),
                                              defaulted("end", &E::end),
                                              defaulted("all_day", &E::all_day),
                                              defaulted("start_date", &E::start_date),
                                              defaulted("end_date", &E::end_date),
                                              defaulted("location", &E::location),
                                              defaulted("description", &E::description),
                                              defaulted("meet", &E::meet),
                                              defaulted("link", &E::link),
                                              defaulted("color", &E::color),
                                              defaulted("attendees", &E::attendees),
                                              defaulted("organizer_self", &E::organizer_self),
                                              defaulted("organizer", &E::organizer),
                                              defaulted("my_response", &E::my_response),
                                              defaulted("recurring", &E::recurring),
                                              defaulted("category", &E::category)};
};

} // namespace brindlet::records
