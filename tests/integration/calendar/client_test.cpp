/*
 * Checks the calendar client against the fake cloud: how error replies become user texts and
 * kinds, how rate limits are retried, and how events are looked up, deleted, imported and
 * answered. The fixture builds its client on the API object and cloud inherited from the Gmail
 * fixture, so calendar requests share that layer's retries and manual clock. The fake answers with
 * a scripted reply where a test queued one and otherwise works on its stored events. Tests then
 * compare the client's result with the stored event or the recorded requests.
 */
#include "calendar/client.h"
#include "calendar/events.h"
#include "fake_cloud/calendar.h"
#include "support/gmail_fixture.h"

namespace brindlet::calendar {
namespace {

using gmail::kToken;
using nlohmann::json;
using std::chrono::seconds;

class CalendarTest : public gmail::GmailTest {
protected:
    // Base members are constructed first, so api and cloud are ready when this initializer uses
    // them.
    CalendarApi calendar{api, cloud.calendar_base()};

    // The reply is served for the given number of requests, so the count has to match the attempts
    // the client makes, retries included.
    void script(const std::string& route, int times, fake::Reply reply) {
        cloud.script(fake::calendar_route(route), times, std::move(reply));
    }
    std::vector<fake::RecordedRequest> calls(const std::string& route) const {
        return cloud.requests_of(fake::calendar_route(route));
    }
};

TEST(CalendarUrl, FormEncoding) {
    // A space becomes "+", so a real plus must become %2B or it would be read back as a space. The
    // "+00:00" offset of a timestamp depends on this.
    EXPECT_EQ(url_path_encode("a b/c+d"), "a+b%2Fc%2Bd");
    EXPECT_EQ(url_path_encode("2024-05-01T00:00:00+00:00"), "2024-05-01T00%3A00%3A00%2B00%3A00");
    // Escaping goes by UTF-8 byte: "ą" is the two bytes C4 85, while the four marks after it stay
    // as they are.
    EXPECT_EQ(url_path_encode("ą*-._"), "%C4%85*-._");
    EXPECT_EQ(url_path_encode(""), "");
    EXPECT_TRUE(calendar_events_url().ends_with("/calendar/v3/calendars/primary/events"));
}

TEST_F(CalendarTest, ErrorTable) {
    struct Case {
        fake::Reply reply;
        std::string text;
    };
    // The three 403 replies show that the status alone does not decide the text: a reason in the
    // details, a scope message and an ordinary refusal give three different results. A body that
    // is not JSON falls back to "nežinoma".
    const std::vector<Case> cases{
        {{404, json{{"error", {{"message", "Not Found"}}}}.dump()},
         "Google Calendar klaida (404): Not Found"},
        {{500, "<html>oops</html>", "text/html"}, "Google Calendar klaida (500): nežinoma"},
        {{403, json{{"error",
                     {{"message", "Calendar API off."},
                      {"details", {{{"reason", "SERVICE_DISABLED"}}}}}}}
                   .dump()},
         "[kalendorius-api] Google Cloud projekte neįjungtas Google Calendar API. Calendar API "
         "off."},
        {{403,
          json{{"error", {{"message", "Request had insufficient authentication scopes."}}}}.dump()},
         "[kalendorius-leidimas] Reikia leisti programai naudoti Google Calendar"},
        {{403,
          json{{"error",
                {{"message", "Forbidden"}, {"errors", {{{"reason", "forbiddenForNonOrganizer"}}}}}}}
              .dump()},
         "Google Calendar klaida (403): Forbidden"},
    };
    for (const auto& c : cases) {
        // Scripted for a single request, so no reply is left over for the next case. The event "x"
        // need not exist.
        script("GET /events/{id}", 1, c.reply);
        const auto reply = calendar.get_calendar_event(kToken, "x");
        ASSERT_FALSE(reply.ok()) << c.text;
        EXPECT_EQ(reply.failure().text, c.text);
        // The kind is read back from the tag at the start of the text, so the tags are a contract
        // between the two functions; an untagged text has an empty kind.
        EXPECT_EQ(calendar_error_kind(reply.failure().text),
                  c.text.starts_with("[kalendorius-api]")        ? "api"
                  : c.text.starts_with("[kalendorius-leidimas]") ? "permission"
                                                                 : "");
    }
}

TEST_F(CalendarTest, RateLimitOutlastsTheRetries) {
    // Four replies cover the first attempt and three retries, with waits of 1, 2 and 4 seconds
    // between them. The waits are read from the manual clock, so the test does not really sleep
    // seven seconds.
    script("GET /events/{id}", 4, {429, json{{"error", {{"message", "slow"}}}}.dump()});
    const auto reply = calendar.get_calendar_event(kToken, "x");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.failure().text.starts_with("[gmail-limit]"));
    EXPECT_EQ(gmail::whole_seconds(clock.sleeps()),
              (std::vector<seconds>{seconds(1), seconds(2), seconds(4)}));
}

TEST_F(CalendarTest, DeleteAndLookups) {
    const std::string id = cloud.calendar().add_event({{"summary", "x"}});
    EXPECT_EQ(calendar.get_calendar_event(kToken, id).value()["summary"], "x");
    const auto deleted = calendar.calendar_request(
        kToken, "DELETE", calendar.events_url() + "/" + id + "?sendUpdates=none");
    ASSERT_TRUE(deleted.ok());
    // A successful delete has no body to parse, which is reported as a null JSON value and not as
    // a failure.
    EXPECT_TRUE(deleted.value().is_null());

    // The cancelled event shares its UID with the live one and is added first, so a lookup that
    // took the first match would return "old".
    cloud.calendar().add_event({{"iCalUID", "u/1"}, {"status", "cancelled"}, {"summary", "old"}});
    cloud.calendar().add_event({{"iCalUID", "u/1"}, {"summary", "live"}});
    cloud.calendar().add_event({{"iCalUID", "gone"}, {"status", "cancelled"}});
    EXPECT_EQ((*calendar.find_event_by_uid(kToken, "u/1").value())["summary"], "live");
    // Finding nothing is a success holding an empty optional, both for an unknown UID and for one
    // whose only event is cancelled.
    EXPECT_FALSE(calendar.find_event_by_uid(kToken, "gone").value());
    EXPECT_FALSE(calendar.find_event_by_uid(kToken, "none").value());
    const auto requests = calls("GET /events");
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].target.find("iCalUID=u%2F1&showDeleted=false&maxResults=5"),
              std::string::npos);
}

ParsedInvite invite(const std::string& times) {
    // The times are spliced between two lines, so they must end with a newline. The result is
    // dereferenced unchecked, so the text has to stay parseable.
    return *parse_ics("BEGIN:VEVENT\nUID:imp-1\nSEQUENCE:4\n" + times +
                      "ORGANIZER;CN=Boss:mailto:boss@x.lt\nATTENDEE;PARTSTAT=ACCEPTED:mailto:"
                      "me@example.lt\nSUMMARY:Weekly\nEND:VEVENT\n");
}

TEST_F(CalendarTest, ImportsAreAcceptedRecurringOrNot) {
    const json reminders{{"useDefault", false},
                         {"overrides", {{{"method", "popup"}, {"minutes", 15}}}}};
    // One single event and three recurring ones, whose start is in UTC, without a zone, or in a
    // zone given by its Windows name.
    for (const char* times :
         {"DTSTART:20240701T100000Z\n", "DTSTART:20240701T100000Z\nRRULE:FREQ=WEEKLY\n",
          "DTSTART:20240701T100000\nRRULE:FREQ=WEEKLY\n",
          "DTSTART;TZID=FLE Standard Time:20240701T100000\nRRULE:FREQ=WEEKLY\n"}) {
        const auto id =
            calendar.import_invite_event(kToken, invite(times), {"me@example.lt"}, reminders);
        ASSERT_TRUE(id.ok()) << times << id.failure().text;
        const json stored = *cloud.calendar().event(*id);
        EXPECT_EQ(stored["iCalUID"], "imp-1");
        EXPECT_EQ(stored["sequence"], 4);
        EXPECT_EQ(stored["reminders"], reminders);
        EXPECT_EQ(stored["organizer"], (json{{"email", "boss@x.lt"}, {"displayName", "Boss"}}));
        // The invite says PARTSTAT=ACCEPTED for this attendee, but the imported copy must start
        // unanswered.
        EXPECT_EQ(stored["attendees"][0]["responseStatus"], "needsAction");
        EXPECT_EQ(stored.contains("recurrence"),
                  std::string(times).find("RRULE") != std::string::npos);
    }
    // A 200 reply without an id still has to fail, since the caller would have nothing to refer to
    // the event by.
    script("POST /events/import", 1, {200, "{}"});
    const auto no_id = calendar.import_invite_event(kToken, invite("DTSTART:20240701T100000Z\n"),
                                                    {}, json::object());
    ASSERT_FALSE(no_id.ok());
    EXPECT_EQ(no_id.failure().text, "Google Calendar negrąžino įvykio ID");
}

TEST_F(CalendarTest, ResponsesPatchEveryOwnEntry) {
    // The first entry is the user's by address, in different letter case, the second by its "self"
    // flag, and the third belongs to someone else and must keep its answer.
    const json event{{"summary", "m"},
                     {"attendees", json::array({json{{"email", "Me@Example.lt"}},
                                                json{{"email", "alias@x.lt"}, {"self", true}},
                                                json{{"email", "other@x.lt"},
                                                     {"responseStatus", "accepted"}}})}};
    json stored = *cloud.calendar().event(cloud.calendar().add_event(event));
    const auto sent =
        calendar.set_event_response(kToken, stored, "declined", {"me@example.lt"}, true);
    ASSERT_TRUE(sent.ok());
    EXPECT_TRUE(*sent);
    const json after = *cloud.calendar().event(stored["id"]);
    EXPECT_EQ(after["attendees"][0]["responseStatus"], "declined");
    EXPECT_EQ(after["attendees"][1]["responseStatus"], "declined");
    EXPECT_EQ(after["attendees"][2]["responseStatus"], "accepted");
    const auto patches = calls("PATCH /events/{id}");
    ASSERT_EQ(patches.size(), 1u);
    // The last argument, true, becomes sendUpdates=all in the address of the request.
    EXPECT_TRUE(patches[0].target.ends_with("?sendUpdates=all"));
    EXPECT_EQ(json::parse(patches[0].body).size(), 1u); // attendees only

    // No attendee here is the user, so the call succeeds with false and sends nothing: the count
    // of patches stays at one.
    const auto outsider = calendar.set_event_response(
        kToken, {{"id", stored["id"]}, {"attendees", json::array({json{{"email", "x@y.lt"}}})}},
        "accepted", {"me@example.lt"}, false);
    EXPECT_FALSE(*outsider);
    EXPECT_EQ(calls("PATCH /events/{id}").size(), 1u);
    EXPECT_EQ(
        calendar.set_event_response(kToken, json::object(), "accepted", {}, false).failure().text,
        "Nėra įvykio ID");
}

} // namespace
} // namespace brindlet::calendar
