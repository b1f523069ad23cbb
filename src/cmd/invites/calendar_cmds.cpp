/*
 * Reads and changes the user's Google calendar and keeps the local event cache in step. Whatever
 * reaches Google first obtains a token and then goes through the calendar API object in the
 * environment. Saving, answering and colouring end in closing, which converts Google's reply,
 * caches it and returns it; a window refresh replaces the cached rows of its time range, and a
 * plain read needs no network at all. Changes go to Google before the cache, so a refused request
 * leaves the cached event as it was.
 */
#include "cmd/invites/calendar_cmds.h"

#include "calendar/account.h"
#include "calendar/events.h"
#include "cmd/contacts/contacts.h"
#include "db/cal_cache.h"
#include "records/codec.h"
#include "shell/localize.h"
#include "state/app_state.h"
#include "util/text.h"

#include <chrono>
#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using nlohmann::json;

// At 250 items a page this caps a window at 5,000 items; pages after that are not requested.
constexpr int kMaxPages = 20;
constexpr std::size_t kCategoryChars = 60;

// Borrows the contact parser, which returns name then address; the attendee takes them the other
// way round. Entries it yields nothing for, automatic senders included, are left out without an
// error.
std::vector<calendar::NewAttendee> new_event_attendees(const records::NewEvent& input) {
    std::vector<calendar::NewAttendee> out;
    for (const std::string& entry : input.attendees)
        if (auto person = is_no_reply_address(entry))
            out.push_back({person->second, person->first});
    return out;
}

// Asks Google to create a Meet link. It takes effect only when the request's URL carries
// conferenceDataVersion=1.
json meet_request(const gmail::RandomFill& random) {
    return {{"createRequest",
             {{"requestId", meet_request_id(random)},
              {"conferenceSolutionKey", {{"type", "hangoutsMeet"}}}}}};
}

// The create flag tells the builder whether the body is for a new event or a change to an existing
// one; the localized text is its message for a missing title.
Result<calendar::EventBody> event_body(const CalendarEnv& env, const records::NewEvent& input,
                                       bool create) {
    const auto prefs = calendar::calendar_prefs(env.state());
    return calendar::google_event_body(
        input, new_event_attendees(input), calendar::event_reminders_json(prefs.reminder_minutes),
        create, shell::localize(env.state(), "Įrašyk įvykio pavadinimą", "Enter an event title"));
}

// Google's event as the front end's, written into the cache.
Result<records::CalEvent> closing(const CalendarEnv& env, const json& event) {
    auto out = calendar::event_to_json(event, calendar::my_addresses(env.ctx));
    if (!out)
        return fail(shell::localize(env.state(), "Google grąžino netikėtą įvykį",
                                    "Google returned an unexpected event"));
    calendar::store_cal_event(env.state(), json::parse(records::write(*out)));
    return *out;
}

// The id is encoded so that a character such as "/" stays within its path segment.
std::string event_url(const CalendarEnv& env, std::string_view id) {
    return fmt::format("{}/{}", env.api.events_url(), calendar::url_path_encode(id));
}

bool is_cancelled(const json& item) {
    // The contains test has to come first: on a const json, operator[] with a missing key is
    // undefined.
    return item.is_object() && item.contains("status") && item["status"].is_string() &&
           item["status"] == "cancelled";
}

// Every page's live items; nothing when any request fails.
Result<std::vector<json>> fetch_window(const CalendarEnv& env, const std::string& token,
                                       std::int64_t from, std::int64_t to) {
    // The times are encoded because a bare "+" from "+00:00" would be read as a blank in a query
    // string.
    const std::string base = fmt::format(
        "{}?singleEvents=true&orderBy=startTime&showDeleted=false&maxResults=250&timeMin={}&"
        "timeMax={}",
        env.api.events_url(), calendar::url_path_encode(rfc3339_utc(from)),
        calendar::url_path_encode(rfc3339_utc(to)));
    std::vector<json> items;
    std::string page;
    for (int request = 1; request <= kMaxPages; ++request) {
        const std::string url =
            page.empty() ? base : base + "&pageToken=" + calendar::url_path_encode(page);
        // A failure on any page returns from here and discards the pages already read, so the
        // caller never takes part of a window for the whole.
        BRINDLET_TRY_ASSIGN(json reply, env.api.calendar_request(token, "GET", url));
        if (reply.is_object() && reply.contains("items") && reply["items"].is_array())
            for (const json& item : reply["items"])
                if (!is_cancelled(item))
                    items.push_back(item);
        const auto next = reply.is_object() ? reply.find("nextPageToken") : reply.end();
        // A reply that is not an object, or a token that is missing, not text or empty, marks the
        // last page.
        if (!reply.is_object() || next == reply.end() || !next->is_string() ||
            next->get_ref<const std::string&>().empty())
            break;
        page = next->get<std::string>();
    }
    return items;
}

} // namespace

std::string rfc3339_utc(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(ms)};
    // Floor rather than truncation keeps the fraction positive before 1970: -1 ms gives 23:59:59
    // and 999, not a negative remainder. 1500 ms ends in "00:00:01.500+00:00", and 1000 ms has no
    // fraction.
    const auto secs = date::floor<seconds>(at);
    const auto millis = (at - secs).count();
    std::string out = date::format("%Y-%m-%dT%H:%M:%S", secs);
    if (millis != 0)
        out += fmt::format(".{:03}", millis);
    return out + "+00:00";
}

// Eight random bytes as 16 zero-padded hex digits, so the id is always 18 characters long; the
// value 255 gives "bq00000000000000ff".
std::string meet_request_id(const gmail::RandomFill& random) {
    std::uint64_t value = 0;
    random(&value, sizeof value);
    return fmt::format("bq{:016x}", value);
}

// Accepts the numbers 1 to 11 and gives null for everything else. The result is the text as passed
// in, not the parsed number.
json color_id(const std::string& color) {
    std::string_view digits = color;
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return nullptr;
    // Leading zeros go before the length test, so "0011" counts as 11, while "000" becomes empty
    // and gives null. With two digits at most left, stoi cannot overflow.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty() || digits.size() > 2)
        return nullptr;
    const int value = std::stoi(std::string(digits));
    return value >= 1 && value <= 11 ? json(color) : json(nullptr);
}

Result<json> cal_events(const CalendarEnv& env, std::int64_t from, std::int64_t to, bool refresh) {
    if (!refresh) {
        BRINDLET_TRY_ASSIGN(auto texts, db::cal_events_between(*env.state().main_db, from, to));
        json out = json::array();
        for (const std::string& text : texts) {
            // Parsing without exceptions: a cached text that is not valid JSON is skipped and does
            // not fail the whole read.
            json event = json::parse(text, nullptr, false);
            if (!event.is_discarded())
                out.push_back(std::move(event));
        }
        return out;
    }
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    const std::vector<std::string> mine = calendar::my_addresses(env.ctx);
    // All pages are fetched before the cache is touched, so a failed refresh keeps the old rows.
    BRINDLET_TRY_ASSIGN(auto items, fetch_window(env, token, from, to));
    json out = json::array();
    std::vector<db::CalCacheEntry> rows;
    for (const json& item : items) {
        auto event = calendar::event_to_json(item, mine);
        if (!event)
            continue;
        // The same text goes into the cache and the answer, so a later read without refresh
        // returns the event in the same form.
        std::string text = records::write(*event);
        rows.push_back({event->id, event->start, event->end, text});
        out.push_back(json::parse(text));
    }
    // Runs even when no event was found, since the range's old rows must go then too. If it fails,
    // the call fails although the events were fetched.
    BRINDLET_TRY(db::replace_cal_events(*env.state().main_db, from, to, rows));
    return out;
}

Result<std::string> create_calendar_event(const CalendarEnv& env, const records::NewEvent& input) {
    // Built before the token is requested, so bad input is reported without going to Google.
    BRINDLET_TRY_ASSIGN(auto built, event_body(env, input, true));
    json& body = built.body;
    // Empty texts are left out of a new event. cal_save does not do this, as an empty string in a
    // PATCH is what blanks the old text.
    for (const char* key : {"description", "location"})
        if (body.contains(key) && body[key] == "")
            body.erase(key);
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    if (input.meet)
        body["conferenceData"] = meet_request(env.random);
    BRINDLET_TRY_ASSIGN(
        json reply,
        env.api.calendar_request(
            token, "POST",
            fmt::format("{}?sendUpdates={}&conferenceDataVersion={}", env.api.events_url(),
                        built.has_attendees ? "all" : "none", input.meet ? 1 : 0),
            body));
    // A created event without a link still counts as a success and gives an empty string.
    if (reply.is_object() && reply.contains("htmlLink") && reply["htmlLink"].is_string())
        return reply["htmlLink"].get<std::string>();
    return std::string();
}

Result<records::CalEvent> cal_save(const CalendarEnv& env, const std::optional<std::string>& id,
                                   const records::NewEvent& input) {
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    // An empty id means a new event, just as a missing one does; only the other case dereferences
    // id.
    const bool create = !id || id->empty();
    BRINDLET_TRY_ASSIGN(auto built, event_body(env, input, create));
    if (input.meet)
        built.body["conferenceData"] = meet_request(env.random);
    const char* updates = built.has_attendees ? "all" : "none";
    // Version 1 is sent even without a new Meet request; a PATCH leaves conference data that its
    // body does not mention unchanged.
    const std::string url = create ? fmt::format("{}?sendUpdates={}&conferenceDataVersion=1",
                                                 env.api.events_url(), updates)
                                   : fmt::format("{}?sendUpdates={}&conferenceDataVersion=1",
                                                 event_url(env, *id), updates);
    BRINDLET_TRY_ASSIGN(
        json reply, env.api.calendar_request(token, create ? "POST" : "PATCH", url, built.body));
    return closing(env, reply);
}

Result<records::CalEvent> cal_rsvp(const CalendarEnv& env, const std::string& id,
                                   const std::string& response) {
    // Checked before the token, so an invalid answer causes no request.
    if (!is_event_answer(response))
        return fail(shell::localize(env.state(), "Netinkamas atsakymas", "Invalid response"));
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    const std::vector<std::string> mine = calendar::my_addresses(env.ctx);
    BRINDLET_TRY_ASSIGN(json event, env.api.get_calendar_event(token, id));
    BRINDLET_TRY(env.api.set_event_response(token, event, response, mine, true));
    // Fetched again after the answer, so the cache and the front end get the event as Google now
    // holds it, not the copy read before.
    BRINDLET_TRY_ASSIGN(json fetched, env.api.get_calendar_event(token, id));
    return closing(env, fetched);
}

Status cal_delete(const CalendarEnv& env, const std::string& id, bool notify) {
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    BRINDLET_TRY(env.api.calendar_request(
        token, "DELETE",
        fmt::format("{}?sendUpdates={}", event_url(env, id), notify ? "all" : "none")));
    // Reached only once Google has accepted the deletion; otherwise the cached event stays.
    return db::delete_cal_event(*env.state().main_db, id);
}

Result<records::CalEvent> cal_set_color(const CalendarEnv& env, const std::string& id,
                                        const std::string& color, const std::string& category) {
    BRINDLET_TRY_ASSIGN(std::string token, calendar_view_token(env));
    // An unusable colour is sent as null, which clears the field in a PATCH, and the category is
    // still written. The category is cut to 60 characters and kept in the event's private
    // properties; guests are not notified.
    const json body{
        {"colorId", color_id(color)},
        {"extendedProperties",
         {{"private",
           {{"bqCategory", std::string(text::first_chars(category, kCategoryChars))}}}}}};
    BRINDLET_TRY_ASSIGN(
        json reply,
        env.api.calendar_request(token, "PATCH",
                                 fmt::format("{}?sendUpdates=none", event_url(env, id)), body));
    return closing(env, reply);
}

} // namespace brindlet::cmd::invites
