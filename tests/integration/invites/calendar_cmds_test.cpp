/*
 * Exercises the calendar commands against a fake cloud calendar that records the requests it
 * receives. A typical test adds events or scripts replies, calls a command, then checks both its
 * result and the requests sent. The last argument of cal_events decides the source: true fetches
 * the window and renews the cache, false answers from the cache alone. Tests therefore read with
 * false after a change to see whether the cache followed it. Scripted replies are used up in the
 * order they were queued, after which the fake calendar answers again.
 */
#include "cmd/invites/calendar_cmds.h"
#include "cmd/invites/status.h"
#include "db/cal_cache.h"
#include "invite_env.h"

#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

// 2024-07-01 .. 2024-07-08 UTC
constexpr std::int64_t kFrom = kNow;
// Times are in milliseconds; 86'400'000 is one day, so the window is seven days long.
constexpr std::int64_t kTo = kNow + 7 * 86'400'000;

// Makes a one-hour event, 10:00 to 11:00 UTC, on a day given as YYYY-MM-DD.
json timed(const std::string& day, const std::string& title) {
    return {{"summary", title},
            {"start", {{"dateTime", day + "T10:00:00Z"}}},
            {"end", {{"dateTime", day + "T11:00:00Z"}}}};
}

class CalendarCmds : public InviteEnv {};

TEST(CalendarFormats, WindowTimesColoursAndMeetIds) {
    EXPECT_EQ(rfc3339_utc(1714348800000), "2024-04-29T00:00:00+00:00");
    // Milliseconds appear only when they are not zero, padded to three digits: 42 becomes .042.
    EXPECT_EQ(rfc3339_utc(1714348800042), "2024-04-29T00:00:00.042+00:00");
    // Times before 1970 must round down: -1 ms is the last millisecond of 1969, not a negative
    // fraction of 1970.
    EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59.999+00:00");
    // Values 1 to 11 are accepted, with a plus sign or leading zeros, and the text is kept as
    // typed: "007" does not become "7".
    for (const char* ok : {"1", "11", "+3", "007"})
        EXPECT_EQ(color_id(ok), json(ok)) << ok;
    // The whole string has to be a number in range, so the trailing space in "1 " is enough to
    // reject it.
    for (const char* bad : {"12", "0", "-1", "256", "abc", "", "+", "1 "})
        EXPECT_TRUE(color_id(bad).is_null()) << bad;
    // Filling every byte with 0x0a makes the id predictable and shows that each byte is written as
    // two hex digits, with the leading zero kept.
    const gmail::RandomFill fixed = [](void* b, std::size_t n) {
        std::memset(b, 0x0a, n);
    };
    EXPECT_EQ(meet_request_id(fixed), "bq0a0a0a0a0a0a0a0a");
}

TEST_F(CalendarCmds, RefreshRenewsTheCacheThatAnswersOffline) {
    // Before any refresh, a cached read is an empty list and not an error.
    EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value(), json::array());
    // A stale row of the window goes; an event reaching into the window is listed once.
    ASSERT_TRUE(db::save_cal_event(*state->main_db, "stale", kFrom + 1000, kFrom + 2000, "{}"));
    // Starts the day before the window and ends at 09:00 on its first day, so it overlaps the
    // window without starting in it.
    json early = timed("2024-06-30", "Ilgas");
    early["end"] = {{"dateTime", "2024-07-01T09:00:00Z"}};
    cloud.calendar().add_event(early);
    cloud.calendar().add_event(timed("2024-07-02", "Antras"));
    json gone = timed("2024-07-03", "Atšauktas");
    gone["status"] = "cancelled";
    cloud.calendar().add_event(gone);

    // The second refresh meets rows that the first one stored, and must replace them without
    // listing anything twice.
    for (int run = 0; run < 2; ++run) {
        const json fresh = cal_events(env(), kFrom, kTo, true).value();
        ASSERT_EQ(fresh.size(), 2U);
        EXPECT_EQ(fresh[0]["title"], "Ilgas");
        EXPECT_EQ(fresh[1]["title"], "Antras");
        EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value(), fresh);
    }
    const auto first = calls("GET /events").front().target;
    // The plus of the UTC offset must be sent as %2B, because a bare plus in a query can be read
    // as a space.
    EXPECT_NE(
        first.find("singleEvents=true&orderBy=startTime&showDeleted=false&maxResults=250&"
                   "timeMin=2024-07-01T00%3A00%3A00%2B00%3A00&timeMax=2024-07-08T00%3A00%3A00%"
                   "2B00%3A00"),
        std::string::npos)
        << first;
}

TEST_F(CalendarCmds, TwentyPagesAtMostAndAFailedPageChangesNothing) {
    for (int i = 0; i < 25; ++i)
        cloud.calendar().add_event(timed("2024-07-02", "E" + std::to_string(i)));
    // With one event to a page, 25 events would need 25 requests. The refresh stops after 20 and
    // keeps the 20 events it has.
    cloud.calendar().set_page_size(1, true);
    EXPECT_EQ(cal_events(env(), kFrom, kTo, true).value().size(), 20U);
    EXPECT_EQ(calls("GET /events").size(), 20U);
    EXPECT_NE(calls("GET /events")[1].target.find("&pageToken="), std::string::npos);

    const json cached = cal_events(env(), kFrom, kTo, false).value();
    // The first page succeeds, is empty and promises another; the second fails. Had the cache been
    // renewed page by page, the window would now be empty.
    script("GET /events", 1, {200, json{{"items", json::array()}, {"nextPageToken", "p2"}}.dump()});
    script("GET /events", 1, {500, "nope", "text/plain"});
    const auto failed = cal_events(env(), kFrom, kTo, true);
    ASSERT_FALSE(failed.ok());
    // The body is not JSON, so the error text says the reason is unknown and does not quote the
    // body.
    EXPECT_EQ(failed.error(), "Google Calendar klaida (500): nežinoma");
    EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value(), cached);
}

TEST_F(CalendarCmds, WithoutACalendarAccountEveryGoogleCommandCarriesTheMarker) {
    add_account(testing::imap_account("a1", "x@imap.lt"));
    ASSERT_TRUE(accounts::activate_account(*state, "a1"));
    const std::string text = "[kalendorius-leidimas] Kalendoriui reikia prijungtos Gmail paskyros";
    EXPECT_EQ(cal_events(env(), kFrom, kTo, true).error(), text);
    // Reading the cache needs no Gmail account, so this call succeeds where the refresh above
    // fails.
    EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value(), json::array());
    records::NewEvent event;
    event.title = "x";
    EXPECT_EQ(create_calendar_event(env(), event).error(), text);
    EXPECT_EQ(cal_save(env(), std::nullopt, event).error(), text);
    EXPECT_EQ(cal_rsvp(env(), "e", "accepted").error(), text);
    EXPECT_EQ(cal_delete(env(), "e", true).error(), text);
    EXPECT_EQ(cal_set_color(env(), "e", "1", "").error(), text);
    // A blank title is reported ahead of the missing account, so the title is checked first.
    event.title = "  ";
    EXPECT_EQ(create_calendar_event(env(), event).error(), "Įrašyk įvykio pavadinimą");
    // All of these calls must fail before anything is sent.
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CalendarCmds, CreateChoosesUpdatesAndConference) {
    struct Case {
        bool meet;
        std::vector<std::string> attendees;
        const char* query;
    };
    // Invitations are sent only if some attendee is not a noreply address: the last case has one
    // attendee and still expects none. The conference version follows the meet flag alone.
    const Case cases[] = {
        {true, {}, "?sendUpdates=none&conferenceDataVersion=1"},
        {false, {"Ona <ona@x.lt>"}, "?sendUpdates=all&conferenceDataVersion=0"},
        {true, {"ona@x.lt", "noreply@x.lt"}, "?sendUpdates=all&conferenceDataVersion=1"},
        {false, {"noreply@x.lt"}, "?sendUpdates=none&conferenceDataVersion=0"},
    };
    for (const Case& c : cases) {
        // Requests from the previous case must go, since exactly one POST is expected below.
        cloud.clear_requests();
        records::NewEvent event;
        event.title = "Susitikimas";
        event.start = "2024-07-02T10:00:00Z";
        event.end = "2024-07-02T11:00:00Z";
        event.attendees = c.attendees;
        event.meet = c.meet;
        ASSERT_TRUE(create_calendar_event(env(), event).ok());
        const auto posted = calls("POST /events");
        ASSERT_EQ(posted.size(), 1U);
        EXPECT_TRUE(posted[0].target.ends_with(c.query)) << posted[0].target;
        const json body = json::parse(posted[0].body);
        // Empty optional fields are left out of the body, not sent as empty strings.
        EXPECT_FALSE(body.contains("description"));
        EXPECT_FALSE(body.contains("location"));
        EXPECT_EQ(body.contains("conferenceData"), c.meet);
        if (c.meet) {
            const std::string id = body["conferenceData"]["createRequest"]["requestId"];
            // The prefix "bq" and eight random bytes as hex: 2 + 16 = 18 characters.
            EXPECT_EQ(id.size(), 18U);
            EXPECT_TRUE(id.starts_with("bq"));
        }
    }
    // A reply without an id still counts as success, and the command returns an empty string.
    script("POST /events", 1, {200, "{}"});
    records::NewEvent event;
    event.title = "x";
    EXPECT_EQ(create_calendar_event(env(), event).value(), "");
}

TEST_F(CalendarCmds, SaveRsvpColourAndDeleteKeepTheCacheInStep) {
    records::NewEvent input;
    input.title = "Naujas";
    input.start = "2024-07-02T10:00:00Z";
    input.end = "2024-07-02T11:00:00Z";
    input.meet = true;
    // A missing id and an empty id both mean a new event, so each must lead to a POST.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        ASSERT_TRUE(cal_save(env(), none, input).ok());
    }
    const auto posts = calls("POST /events");
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_TRUE(posts[0].target.ends_with("?sendUpdates=none&conferenceDataVersion=1"));
    // Google uses the request id to recognise a repeated conference request, so two events must
    // not share one.
    EXPECT_NE(json::parse(posts[0].body)["conferenceData"]["createRequest"]["requestId"],
              json::parse(posts[1].body)["conferenceData"]["createRequest"]["requestId"]);

    json event = timed("2024-07-02", "Senas");
    event["attendees"] = {{{"email", "ME@example.lt"}}, {{"email", "ona@x.lt"}}};
    const std::string id = cloud.calendar().add_event(event);
    input.meet = false;
    input.attendees = {"ona@x.lt", "Me <me@example.lt>"};
    const auto saved = cal_save(env(), id, input);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->title, "Naujas");
    ASSERT_EQ(calls("PATCH /events/{id}").size(), 1U);
    // An edit sends conference version 1 even though meet is false here; creating an event with
    // meet false sends 0.
    EXPECT_TRUE(calls("PATCH /events/{id}")[0].target.ends_with(
        "?sendUpdates=all&conferenceDataVersion=1"));

    // Answers are matched exactly, so the capital letter makes this one invalid, and it is refused
    // before the event is fetched.
    EXPECT_EQ(cal_rsvp(env(), id, "Declined").error(), "Netinkamas atsakymas");
    EXPECT_EQ(calls("GET /events/{id}").size(), 0U);
    const auto answered = cal_rsvp(env(), id, "tentative");
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered->my_response, "tentative");
    EXPECT_EQ(calls("GET /events/{id}").size(), 2U);

    // The category is cut to 60 characters, while the colour is passed on as typed.
    const auto coloured = cal_set_color(env(), id, "+3", std::string(70, 'k'));
    ASSERT_TRUE(coloured.ok()) << coloured.error();
    const json patch = json::parse(calls("PATCH /events/{id}").back().body);
    // The patch holds only the colour and the category, so it leaves the other fields of the event
    // alone.
    EXPECT_EQ(patch, (json{{"colorId", "+3"},
                           {"extendedProperties",
                            {{"private", {{"bqCategory", std::string(60, 'k')}}}}}}));
    // Two created events and the edited one. Each reached the cache through its own command, since
    // this test makes no refresh.
    EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value().size(), 3U);

    // An event never cached is deleted all the same.
    const std::string uncached = cloud.calendar().add_event(timed("2024-07-03", "Kitas"));
    ASSERT_TRUE(cal_delete(env(), uncached, false).ok());
    ASSERT_TRUE(cal_delete(env(), id, true).ok());
    const auto deletes = calls("DELETE /events/{id}");
    // The last argument of cal_delete decides whether guests are told: false sends none, true
    // sends all.
    ASSERT_EQ(deletes.size(), 2U);
    EXPECT_TRUE(deletes[0].target.ends_with("?sendUpdates=none"));
    EXPECT_TRUE(deletes[1].target.ends_with("?sendUpdates=all"));
    EXPECT_FALSE(cloud.calendar().event(id));
    // Only the edited event leaves the cache, 3 - 1 = 2; the other deleted event had no row there.
    EXPECT_EQ(cal_events(env(), kFrom, kTo, false).value().size(), 2U);
}

// Answering an event without being on its guest list succeeds with an empty response. The event is
// still fetched twice, as for a real answer, but nothing is changed on the server.
TEST_F(CalendarCmds, RsvpOfANonAttendeeSendsNoPatch) {
    const std::string id = cloud.calendar().add_event(timed("2024-07-02", "Svetimas"));
    const auto answered = cal_rsvp(env(), id, "accepted");
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered->my_response, "");
    EXPECT_TRUE(calls("PATCH /events/{id}").empty());
    EXPECT_EQ(calls("GET /events/{id}").size(), 2U);
}

TEST(CalendarStatusText, Classification) {
    const std::string long_text(1000 * 2, 'x');
    // Each of these letters takes two bytes in UTF-8, so the 600 bytes expected below are 300
    // whole letters and the cut does not split one.
    std::string letters;
    for (int i = 0; i < 1000; ++i)
        letters += "ž";
    struct Case {
        std::optional<std::string> error;
        const char* state;
        std::string message;
    };
    // The permission marker wins even when it follows the api marker, and its text is dropped. For
    // the api state the marker and the surrounding spaces are removed but the text is kept.
    const Case cases[] = {
        {std::nullopt, "ok", ""},
        {"[kalendorius-leidimas] Reikia leisti", "permission", ""},
        {"[kalendorius-api] [kalendorius-leidimas] abu", "permission", ""},
        {"[kalendorius-api] Neįjungtas API. ", "api", "Neįjungtas API."},
        {letters, "error", std::string(letters.substr(0, 600))},
    };
    for (const Case& c : cases) {
        const auto status = classify_calendar_error(c.error, "me@example.lt");
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.email, "me@example.lt");
    }
}

TEST_F(CalendarCmds, StatusAgainstTheFakeCalendar) {
    EXPECT_EQ(calendar_status(env(), std::nullopt),
              (records::CalendarStatus{"ok", "me@example.lt", ""}));
    EXPECT_NE(calls("GET /events").back().target.find("iCalUID=brindlet-busenos-patikra"),
              std::string::npos);
    // This reply and the next scripted one are both 403, so the status code cannot tell them
    // apart. The SERVICE_DISABLED reason leads to "api", the message about scopes to "permission".
    script("GET /events", 1,
           {403, json{{"error",
                       {{"message", "API off."}, {"details", {{{"reason", "SERVICE_DISABLED"}}}}}}}
                     .dump()});
    EXPECT_EQ(calendar_status(env(), std::nullopt).state, "api");
    script(
        "GET /events", 1,
        {403,
         json{{"error", {{"message", "Request had insufficient authentication scopes."}}}}.dump()});
    EXPECT_EQ(calendar_status(env(), std::nullopt),
              (records::CalendarStatus{"permission", "me@example.lt", ""}));
    add_account(testing::imap_account("a1", "x@imap.lt"));
    // An IMAP account and an unknown id give the same answer, with the address left empty.
    for (const char* id : {"a1", "unknown"})
        EXPECT_EQ(calendar_status(env(), id),
                  (records::CalendarStatus{"no_account", "", "Reikia prijungtos Gmail dėžutės"}));
}

} // namespace
} // namespace brindlet::cmd::invites
