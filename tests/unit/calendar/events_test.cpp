// Google event JSON both ways; all-day times are read under TZ=Europe/Vilnius.
#include "calendar/events.h"

#include <gtest/gtest.h>

namespace brindlet::calendar {
namespace {

using nlohmann::json;

const std::vector<std::string> kMine{"me@example.lt"};

// EXPECT is used because ASSERT macros return without a value and so do not compile in a function
// that returns one. After a failure the caller goes on with an empty event.
records::CalEvent converted(const json& event) {
    auto out = event_to_json(event, kMine);
    EXPECT_TRUE(out) << event.dump();
    return out.value_or(records::CalEvent{});
}

TEST(Events, AllDayAndTimedSpans) {
    // The end date is exclusive: 1 May to 3 May covers two days, so the end is the start plus 2 *
    // 86400000 ms.
    const auto may = converted(
        {{"id", "a"}, {"start", {{"date", "2024-05-01"}}}, {"end", {{"date", "2024-05-03"}}}});
    EXPECT_TRUE(may.all_day);
    EXPECT_EQ(may.start_date, "2024-05-01");
    EXPECT_EQ(may.end_date, "2024-05-03");
    EXPECT_EQ(may.start, 1714510800000); // local midnight, +03:00
    EXPECT_EQ(may.end, 1714510800000 + 2 * 86400000);

    // Without an end an all-day event ends on the next date. Clocks go forward in Vilnius on 31
    // March 2024, so the two local midnights are 23 hours apart; adding a fixed 24 hours to the
    // start would miss the right end.
    const auto dst = converted({{"id", "d"}, {"start", {{"date", "2024-03-31"}}}});
    EXPECT_EQ(dst.end_date, "2024-04-01");
    EXPECT_EQ(dst.end - dst.start, 23 * 3600000);

    struct Case {
        json start, end;
        std::int64_t start_ms, end_ms;
    };
    // In the first case 11:30+02:00 is 09:30Z, before the 10:00Z start, so the end becomes the
    // start. The second has no end and gets one hour, and its .123456 is cut to 123 ms. In the
    // third, .5 means 500 ms and 12:00-00:30 is 12:30Z. A lower-case t or z and a space between
    // date and time are accepted.
    const std::vector<Case> cases{
        {"2024-05-01T10:00:00Z", "2024-05-01T11:30:00+02:00", 1714557600000, 1714555800000 + 0},
        {"2024-05-01t10:00:00.123456+03:00", nullptr, 1714546800123, 1714550400123},
        {"2024-05-01 10:00:00.5z", "2024-05-01T12:00:00-00:30", 1714557600500, 1714566600000},
    };
    for (const auto& c : cases) {
        json event{{"id", "t"}, {"start", {{"dateTime", c.start}}}};
        // A null end leaves the key out of the event altogether, which is the case that gives the
        // default hour.
        if (!c.end.is_null())
            event["end"] = {{"dateTime", c.end}};
        const auto out = converted(event);
        EXPECT_EQ(out.start, c.start_ms) << c.start;
        // An end before the start is clamped; none is an hour.
        EXPECT_EQ(out.end, std::max(c.end_ms, c.start_ms)) << c.start;
        EXPECT_FALSE(out.all_day);
        EXPECT_EQ(out.start_date, "");
    }
}

TEST(Events, UnusableEvents) {
    // In order: no id, a numeric id, a one-digit month and day, a time without an offset, a time
    // without seconds, no start, and JSON that is not an object. A time without an offset is
    // refused instead of being read as local.
    for (const json& event : {json{{"start", {{"date", "2024-05-01"}}}},
                              json{{"id", 5}, {"start", {{"date", "2024-05-01"}}}},
                              json{{"id", "x"}, {"start", {{"date", "2024-5-1"}}}},
                              json{{"id", "x"}, {"start", {{"dateTime", "2024-05-01T10:00:00"}}}},
                              json{{"id", "x"}, {"start", {{"dateTime", "2024-05-01T10:00Z"}}}},
                              json{{"id", "x"}}, json::array()})
        EXPECT_FALSE(event_to_json(event, kMine)) << event.dump();
}

TEST(Events, PeopleMeetAndText) {
    // The data sets several traps: a phone entry ahead of the video ones, a room marked as self
    // that has accepted, and our own attendee entry recognisable by its address alone, with no
    // self flag and no response.
    const json event{
        {"id", "p"},
        {"summary", "Sync"},
        {"colorId", "5"},
        {"htmlLink", "https://cal/p"},
        {"recurringEventId", "base"},
        {"start", {{"dateTime", "2024-05-01T10:00:00Z"}}},
        {"conferenceData",
         {{"entryPoints",
           json::array({json{{"entryPointType", "phone"}, {"uri", "tel:1"}},
                        json{{"entryPointType", "video"}},
                        json{{"entryPointType", "video"}, {"uri", "https://meet/late"}}})}}},
        {"organizer", {{"email", "boss@x.lt"}}},
        {"extendedProperties", {{"private", {{"bqCategory", "work"}}}}},
        {"attendees",
         json::array(
             {json{{"email", "room@resource"},
                   {"resource", true},
                   {"self", true},
                   {"responseStatus", "accepted"}},
              json{{"email", "boss@x.lt"}, {"organizer", true}, {"responseStatus", "accepted"}},
              json{{"email", "ME@Example.lt"}, {"displayName", "Me"}}})},
    };
    const auto out = converted(event);
    EXPECT_EQ(out.meet, std::nullopt); // the first video entry has no uri
    // Three attendees go in and two come out: the room is dropped because it is a resource.
    ASSERT_EQ(out.attendees.size(), 2u);
    // The last two flags are self and organizer. The boss gets organizer from the attendee entry;
    // our own entry gets self by matching kMine.
    EXPECT_EQ(out.attendees[0], (records::CalAttendee{"boss@x.lt", "", "accepted", false, true}));
    EXPECT_EQ(out.attendees[1], (records::CalAttendee{"ME@Example.lt", "Me", "", true, false}));
    EXPECT_EQ(out.my_response, ""); // the resource cannot answer for us
    EXPECT_FALSE(out.organizer_self);
    EXPECT_EQ(out.organizer, "boss@x.lt");
    EXPECT_TRUE(out.recurring);
    EXPECT_EQ(out.category, "work");
    EXPECT_EQ(out.color, "5");
    // An absent meeting link is written as an explicit null, so the key stays in the JSON.
    EXPECT_EQ(records::write(out).find("\"meet\":null") != std::string::npos, true);

    json hangout = event;
    // A hangoutLink that is present is taken as it stands, even when empty: the result is an empty
    // string, not the nullopt that the conference entries gave above.
    hangout["hangoutLink"] = "";
    hangout.erase("attendees");
    const auto alone = converted(hangout);
    EXPECT_EQ(alone.meet, "");
    EXPECT_TRUE(alone.organizer_self); // no attendees
}

// The spaces around the title and description exercise trimming. The start has no seconds and the
// end has them, so both forms of time go through the body builder.
records::NewEvent new_event() {
    records::NewEvent event;
    event.title = "  Plan  ";
    event.description = " d ";
    event.start = "2024-05-01T10:00";
    event.end = "2024-05-01T11:00:30";
    event.time_zone = "Europe/Vilnius";
    return event;
}

TEST(Events, BodiesForCreatingAndChanging) {
    const json reminders{{"useDefault", false}};
    auto event = new_event();
    event.color = "+3";
    // 70 characters go in, and the expected body holds the first 60.
    event.category = std::string(70, 'c');
    const auto created = google_event_body(event, {}, reminders, true, "blank");
    ASSERT_TRUE(created);
    // The comparison covers the whole body, so it also proves what is missing: a new event without
    // guests has no attendees key, and no null date stands beside dateTime. The start gains ":00"
    // for its seconds, and an empty location is still sent.
    EXPECT_EQ(
        created->body,
        (json{{"summary", "Plan"},
              {"description", "d"},
              {"location", ""},
              {"start", {{"dateTime", "2024-05-01T10:00:00"}, {"timeZone", "Europe/Vilnius"}}},
              {"end", {{"dateTime", "2024-05-01T11:00:30"}, {"timeZone", "Europe/Vilnius"}}},
              {"colorId", "+3"},
              {"extendedProperties", {{"private", {{"bqCategory", std::string(60, 'c')}}}}},
              {"reminders", reminders}}));
    EXPECT_FALSE(created->has_attendees);

    // "007" and the earlier "+3" are accepted and passed on unchanged; 0, 12, 256 and "x" are not
    // usable colours. When changing an event an unusable colour becomes null, while when creating
    // one the key is left out.
    for (const auto& [color, expected] : std::vector<std::pair<std::string, json>>{
             {"007", "007"}, {"12", nullptr}, {"x", nullptr}, {"0", nullptr}, {"256", nullptr}}) {
        event.color = color;
        const auto changed = google_event_body(event, {}, reminders, false, "blank");
        EXPECT_EQ(changed->body["colorId"], expected) << color;
        // A change always carries the attendee list, here empty, but leaves reminders out even
        // though the caller passed them.
        EXPECT_EQ(changed->body["attendees"], json::array());
        EXPECT_FALSE(changed->body.contains("reminders"));
        // The null "date" beside dateTime matters when an all-day event becomes a timed one: in a
        // patch, null clears the old value, while a missing key would leave it in place.
        EXPECT_TRUE(changed->body["start"].contains("date")); // nulls kept when changing
        const auto create = google_event_body(event, {}, reminders, true, "blank");
        EXPECT_EQ(create->body.contains("colorId"), !expected.is_null()) << color;
    }

    // An all-day start is a bare date without a time zone. The end still holds the timed text from
    // new_event, so only the start is compared.
    event.all_day = true;
    event.start = "2024-05-01";
    const auto with_people =
        google_event_body(event, {{"a@x.lt", ""}, {"b@x.lt", "B"}}, reminders, true, "blank");
    EXPECT_EQ(with_people->body["start"], (json{{"date", "2024-05-01"}}));
    EXPECT_EQ(
        with_people->body["attendees"],
        json::array({json{{"email", "a@x.lt"}}, json{{"email", "b@x.lt"}, {"displayName", "B"}}}));
    EXPECT_TRUE(with_people->has_attendees);

    // The title is trimmed before it is checked, so spaces alone count as blank. The failure
    // carries the caller's text unchanged, which lets the caller pick the language.
    event.title = "   ";
    const auto blank = google_event_body(event, {}, reminders, true, "Įrašyk įvykio pavadinimą");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.failure().text, "Įrašyk įvykio pavadinimą");
}

// 10:00 on 1 July 2024, as a wall-clock value. The zone name and the UTC flag decide how it is
// read; with neither, the time is floating.
IcsTime at(std::optional<std::string> tzid, bool utc) {
    return IcsDateTime{
        date::local_days{date::year_month_day{date::year{2024}, date::month{7}, date::day{1}}} +
            std::chrono::hours{10},
        std::move(tzid), utc};
}

TEST(Events, InvitationTimes) {
    const IcsTime day = date::year_month_day{date::year{2024}, date::month{7}, date::day{1}};
    struct Case {
        IcsTime time;
        bool recurring;
        json expected;
    };
    // A repeating event needs a named zone, so the UTC case gains timeZone "UTC" when it recurs. A
    // floating time is read in the process's zone: once, 10:00 in Vilnius (+03:00) is sent as
    // 07:00Z; repeating, it keeps 10:00 with the zone name, so the meeting stays at that hour
    // after clocks change.
    const std::vector<Case> cases{
        {day, false, {{"date", "2024-07-01"}}},
        {at(std::nullopt, true), false, {{"dateTime", "2024-07-01T10:00:00Z"}}},
        {at(std::nullopt, true), true, {{"dateTime", "2024-07-01T10:00:00Z"}, {"timeZone", "UTC"}}},
        {at("Europe/Berlin", false),
         false,
         {{"dateTime", "2024-07-01T10:00:00"}, {"timeZone", "Europe/Berlin"}}},
        {at(std::nullopt, false), false, {{"dateTime", "2024-07-01T07:00:00Z"}}},
        {at(std::nullopt, false),
         true,
         {{"dateTime", "2024-07-01T10:00:00"}, {"timeZone", "Europe/Vilnius"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_event_time(c.time, c.recurring), c.expected) << c.expected.dump();

    const std::vector<IcsAttendee> people{{"ME@example.lt", "", "ACCEPTED"},
                                          {"a@x.lt", "A", "DECLINED"},
                                          {"b@x.lt", "", "TENTATIVE"},
                                          {"c@x.lt", "", "accepted"}};
    // Our own entry is reset to needsAction although the invitation says ACCEPTED. Only upper-case
    // answers are recognised, so "accepted" also ends as needsAction; parse_ics upper-cases
    // PARTSTAT before such values get here.
    EXPECT_EQ(attendee_status_json(people, kMine),
              json::array(
                  {json{{"email", "ME@example.lt"}, {"responseStatus", "needsAction"}},
                   json{{"email", "a@x.lt"}, {"responseStatus", "declined"}, {"displayName", "A"}},
                   json{{"email", "b@x.lt"}, {"responseStatus", "tentative"}},
                   json{{"email", "c@x.lt"}, {"responseStatus", "needsAction"}}}));
}

TEST(Events, ErrorKindsAndTheInviteView) {
    // Both the bracketed tags and the plain Lithuanian sentences select a kind. The tag is matched
    // with its letter case: a capital K gives no kind.
    for (const auto& [text, kind] : std::vector<std::pair<std::string, std::string>>{
             {"[kalendorius-leidimas] no scope", "permission"},
             {"Neprisijungta prie Gmail", "permission"},
             {"Nepavyko – prisijunk iš naujo. (x)", "permission"},
             {"[kalendorius-api] Įjunk API", "api"},
             {"[Kalendorius-api] x", ""},
             {"", ""}})
        EXPECT_EQ(calendar_error_kind(text), kind) << text;

    records::InviteRow row;
    row.uid = "u";
    // The tag only serves to choose error_kind; the view's error text has it removed.
    row.error = "[kalendorius-api] Įjunk Calendar API";
    ParsedInvite invite;
    // 2100 letters are cut to 2000 for the view.
    invite.description = std::string(2100, 'd');
    invite.attendees = {{"a@x.lt", "", "ACCEPTED"}, {"b@x.lt", "Bė", "ACCEPTED"}};
    invite.recurrence = {"RRULE:FREQ=DAILY"};
    const auto view = invite_view(row, &invite, "me@example.lt");
    EXPECT_EQ(view.error_kind, "api");
    EXPECT_EQ(view.invite.error, "Įjunk Calendar API");
    EXPECT_EQ(view.description.size(), 2000u);
    // An attendee is shown by name, or by address when the name is empty.
    EXPECT_EQ(view.attendees, (std::vector<std::string>{"a@x.lt", "Bė"}));
    EXPECT_TRUE(view.recurring);
    EXPECT_EQ(view.calendar_email, "me@example.lt");
    // The parsed invitation may be null; the view is then built from the row alone, with an empty
    // error kind and no recurrence.
    const auto bare = invite_view(records::InviteRow{}, nullptr, "");
    EXPECT_EQ(bare.error_kind, "");
    EXPECT_FALSE(bare.recurring);
}

} // namespace
} // namespace brindlet::calendar
