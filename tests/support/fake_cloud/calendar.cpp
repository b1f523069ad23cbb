/*
 * Keeps calendar events as JSON objects in a map keyed by event id and serves list, get, insert,
 * import, patch and delete over it. Changes are checked before anything is stored, so a refused
 * request leaves the map as it was. Reads go through a filter that returns pointers into the map,
 * then through paging by offset. One non-recursive mutex guards the map and the paging settings:
 * insert calls methods that lock for themselves and so must not hold it, while list and patch hold
 * it throughout.
 */
#include "fake_cloud/calendar.h"

#include "fake_cloud/reply.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <date/date.h>
#include <memory>

namespace brindlet::fake {

using nlohmann::json;

namespace {

const RegisterShare registered([] { return std::make_unique<CalendarModel>(); });

// Google refuses a recurring event whose dateTime carries no timeZone.
bool recurring_without_zone(const json& event) {
    // Only the key's presence counts, so even an empty recurrence list makes the times subject to
    // the check. All-day events pass, as they carry "date" and no "dateTime".
    if (!event.contains("recurrence"))
        return false;
    for (const char* key : {"start", "end"}) {
        const json& time = event.value(key, json::object());
        if (time.is_object() && time.contains("dateTime") && !time.contains("timeZone"))
            return true;
    }
    return false;
}

// Like Google, a change refuses sendUpdates and conferenceDataVersion values it does not know.
std::optional<Reply> bad_change_query(const Call& call) {
    // An absent parameter passes; only a value that was sent is checked.
    const auto updates = call.one("sendUpdates");
    if (updates && *updates != "all" && *updates != "none" && *updates != "externalOnly")
        return error_reply(400, "Invalid sendUpdates");
    const auto version = call.one("conferenceDataVersion");
    if (version && *version != "0" && *version != "1")
        return error_reply(400, "Invalid conferenceDataVersion");
    return std::nullopt;
}

std::string text_of(const json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? object[key].get<std::string>()
               : std::string();
}

// A list bound or an event time in epoch ms: RFC 3339 (fractions dropped; a wall time that
// leaves its zone to "timeZone" read as UTC, near enough for a window), or a date at UTC
// midnight; nothing when unreadable.
std::optional<std::int64_t> instant_ms(const std::string& text) {
    // Works in whole seconds from the date, then adds the clock time and takes off the zone
    // offset. "1970-01-02T01:00:00+02:00" gives 86400 + 3600 - 7200 = 82800 s, so 82800000 ms.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, consumed = 0;
    // %n stores how many characters were read but does not add to sscanf's result, hence the
    // comparison with 3.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3)
        return std::nullopt;
    const date::year_month_day day{date::year{y}, date::month(static_cast<unsigned>(mo)),
                                   date::day(static_cast<unsigned>(d))};
    // The pattern accepts any digits, so a date such as 2023-02-30 gets this far and is turned
    // down here.
    if (!day.ok())
        return std::nullopt;
    std::int64_t seconds = date::sys_days(day).time_since_epoch().count() * 86'400LL;
    std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(consumed));
    if (!rest.empty()) {
        if (std::sscanf(text.c_str() + consumed, "T%2d:%2d:%2d%n", &h, &mi, &sec, &consumed) != 3)
            return std::nullopt;
        // The second sscanf started at the "T" and overwrote consumed, so the count is now
        // relative to rest, not to the whole text.
        rest.remove_prefix(static_cast<std::size_t>(consumed));
        while (!rest.empty() &&
               (rest.front() == '.' || std::isdigit(static_cast<unsigned char>(rest.front()))))
            rest.remove_prefix(1);
        int oh = 0, om = 0;
        // A zone ahead of UTC has the later wall clock, so "+02:00" takes 7200 s off and "-05:00"
        // adds 18000 s. The colon is required: "+0200" has five characters and ends up as
        // unreadable.
        if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') &&
            std::sscanf(rest.data() + 1, "%2d:%2d", &oh, &om) == 2)
            seconds -= (rest[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        else if (!rest.empty() && rest != "Z" && rest != "z")
            return std::nullopt;
        seconds += h * 3600 + mi * 60 + sec;
    }
    return seconds * 1000;
}

// Prefers "dateTime" and falls back to "date"; with neither, the empty text fails to parse and the
// result is nothing.
std::optional<std::int64_t> event_ms(const json& event, const char* key) {
    const json& time = event.value(key, json::object());
    if (!time.is_object())
        return std::nullopt;
    const std::string text = text_of(time, "dateTime");
    return instant_ms(text.empty() ? text_of(time, "date") : text);
}

// Like Google: with timeMin/timeMax only events overlapping the window, an event without
// readable times never; with orderBy=startTime in start order.
std::vector<const json*> listed(const std::map<std::string, json>& events, const Call& call) {
    // The returned pointers lead into the caller's map, so the caller must hold the lock until it
    // has finished with them.
    const auto uid = call.one("iCalUID");
    const auto bound = [&](const char* key) -> std::optional<std::int64_t> {
        const auto text = call.one(key);
        // An unreadable bound is treated like an absent one and filters nothing.
        return text ? instant_ms(*text) : std::nullopt;
    };
    const auto from = bound("timeMin");
    const auto to = bound("timeMax");
    std::vector<const json*> out;
    // The map iterates in string order of the ids, which is the list order unless start order is
    // asked for: "ev10" comes before "ev2".
    for (const auto& [id, event] : events) {
        if (uid && text_of(event, "iCalUID") != *uid)
            continue;
        const auto start = event_ms(event, "start");
        const auto end = event_ms(event, "end");
        // Both edges are exclusive: an event from 10 to 11 is left out of a window that starts at
        // 11 and of one that ends at 10. A missing end matters only with timeMin, a missing start
        // only with timeMax.
        if ((from && (!end || *end <= *from)) || (to && (!start || *start >= *to)))
            continue;
        out.push_back(&event);
    }
    if (call.one("orderBy") == "startTime")
        std::stable_sort(out.begin(), out.end(), [](const json* a, const json* b) {
            // Events without a readable start sort as if at the epoch; equal starts keep their id
            // order because the sort is stable.
            return event_ms(*a, "start").value_or(0) < event_ms(*b, "start").value_or(0);
        });
    return out;
}

} // namespace

// The prefix already ends in "/events", so that part of the short path is cut off first: "GET
// /events/{id}" becomes "GET /calendar/v3/calendars/primary/events/{id}".
std::string calendar_route(const std::string& method_and_path) {
    const std::size_t space = method_and_path.find(' ');
    std::string path = method_and_path.substr(space + 1);
    if (path.rfind("/events", 0) == 0)
        path = path.substr(7);
    return method_and_path.substr(0, space + 1) + kCalendarPrefix + path;
}

std::string FakeCloud::calendar_base() const {
    return url() + kCalendarPrefix;
}

CalendarModel& FakeCloud::calendar() {
    return share<CalendarModel>();
}

void CalendarModel::mount(FakeCloud& cloud) {
    cloud.mount(calendar_route("GET /events"), [this](const Call& call) { return list(call); });
    cloud.mount(calendar_route("GET /events/{id}"), [this](const Call& call) {
        if (auto found = event(call.segments.back()))
            return json_reply(*found);
        return error_reply(404, "Not Found");
    });
    cloud.mount(calendar_route("POST /events"),
                [this](const Call& call) { return insert(call, false); });
    cloud.mount(calendar_route("POST /events/import"),
                [this](const Call& call) { return insert(call, true); });
    cloud.mount(calendar_route("PATCH /events/{id}"),
                [this](const Call& call) { return patch(call.segments.back(), call); });
    cloud.mount(calendar_route("DELETE /events/{id}"), [this](const Call& call) {
        if (auto bad = bad_change_query(call))
            return *bad;
        std::lock_guard lock(mutex_);
        // The event is removed outright, not marked cancelled, so deleting it a second time gives
        // a 404.
        if (events_.erase(call.segments.back()) == 0)
            return error_reply(404, "Not Found");
        return Reply{204, "", ""};
    });
}

void CalendarModel::reset() {
    std::lock_guard lock(mutex_);
    events_.clear();
    page_size_ = 250;
    always_next_ = false;
    // Made ids start again from "ev1" after a reset.
    serial_ = 0;
}

// The map key and the event's own "id" are set to the same value. Storing under an id already in
// use replaces the whole event.
std::string CalendarModel::add_event(json event) {
    std::lock_guard lock(mutex_);
    std::string id = text_of(event, "id");
    if (id.empty())
        id = "ev" + std::to_string(++serial_);
    event["id"] = id;
    if (!event.contains("status"))
        event["status"] = "confirmed";
    events_[id] = std::move(event);
    return id;
}

// Cancelled events do not count, so importing the uid of one adds a new event beside it.
std::optional<std::string> CalendarModel::id_of_uid(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, event] : events_)
        if (text_of(event, "iCalUID") == uid && text_of(event, "status") != "cancelled")
            return id;
    return std::nullopt;
}

std::optional<json> CalendarModel::event(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = events_.find(id);
    return it == events_.end() ? std::nullopt : std::optional(it->second);
}

std::size_t CalendarModel::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

void CalendarModel::set_page_size(std::size_t size, bool always_next) {
    std::lock_guard lock(mutex_);
    // A page of zero items would name its own offset as the next one, and a client following the
    // tokens would never advance.
    page_size_ = size == 0 ? 1 : size;
    always_next_ = always_next;
}

// The page token is "p" and the offset of the next item. Five events at two a page go out as items
// 0-1 with "p2", 2-3 with "p4", then item 4 with no token, as 4 + 1 is not below 5. The filters
// are not in the token, so a client has to send them again with each page.
Reply CalendarModel::list(const Call& call) const {
    std::lock_guard lock(mutex_);
    const std::size_t start =
        call.one("pageToken") ? std::stoul(call.one("pageToken")->substr(1)) : 0;
    json items = json::array();
    std::size_t seen = 0;
    for (const json* event : listed(events_, call)) {
        // Counting goes on after the page is full, so seen ends as the total number of matches,
        // which the token test below needs.
        if (seen++ < start)
            continue;
        if (items.size() < page_size_)
            items.push_back(*event);
    }
    json reply{{"kind", "calendar#events"}, {"items", items}};
    if (always_next_ || start + items.size() < seen)
        reply["nextPageToken"] = "p" + std::to_string(start + items.size());
    return json_reply(reply);
}

Reply CalendarModel::insert(const Call& call, bool import) {
    if (auto bad = bad_change_query(call))
        return *bad;
    std::optional<json> body = body_object(call);
    if (!body)
        return error_reply(400, "Invalid body");
    if (recurring_without_zone(*body))
        return error_reply(400, "Missing time zone definition for start time.");
    if (import && text_of(*body, "iCalUID").empty())
        return error_reply(400, "Missing iCalUID");
    // The link's number is the current event count plus one: with two events stored it ends in
    // "fake-3".
    if (!import && call.one("conferenceDataVersion") == "1" && body->contains("conferenceData"))
        (*body)["hangoutLink"] = "https://meet.google.com/fake-" + std::to_string(size() + 1);
    // A client's own id is dropped, so add_event makes one; events seeded through control keep
    // theirs.
    body->erase("id");
    // Like Google, an import of a known iCalUID changes that event rather than adding one.
    if (import)
        if (auto known = id_of_uid(text_of(*body, "iCalUID")))
            (*body)["id"] = *known;
    // For a known uid this overwrites the stored event, so fields the import leaves out are gone,
    // unlike in patch. The reply is read back from the map to include the id and status filled in
    // there.
    const std::string id = add_event(*body);
    return json_reply(*event(id));
}

Reply CalendarModel::patch(const std::string& id, const Call& call) {
    if (auto bad = bad_change_query(call))
        return *bad;
    std::optional<json> body = body_object(call);
    if (!body)
        return error_reply(400, "Invalid body");
    std::lock_guard lock(mutex_);
    const auto it = events_.find(id);
    if (it == events_.end())
        return error_reply(404, "Not Found");
    // The merge is done on a copy because the zone check needs the merged result: a patch with
    // only a new start.dateTime passes if the stored start has a timeZone, and a refused one
    // changes nothing.
    json merged = it->second;
    merged.merge_patch(*body); // objects merge, null clears, arrays replace
    if (recurring_without_zone(merged))
        return error_reply(400, "Missing time zone definition for start time.");
    it->second = merged;
    return json_reply(merged);
}

Reply CalendarModel::control(const Call& call) {
    const std::vector<std::string>& path = call.segments; // control, calendar, ...
    // Handled before the body is parsed, since everything below requires a JSON body.
    if (path.size() == 3 && path[2] == "events" && call.method == "GET") {
        std::lock_guard lock(mutex_);
        json all = json::array();
        for (const auto& [id, event] : events_)
            all.push_back(event);
        return json_reply(all);
    }
    std::optional<json> body = body_object(call);
    if (!body || call.method != "POST" || path.size() != 3)
        return error_reply(400, "Invalid control call");
    // Takes the event either wrapped as {"event": {...}} or as the bare body.
    if (path[2] == "events")
        return json_reply({{"id", add_event(body->value("event", *body))}});
    if (path[2] == "page_size" && (*body)["size"].is_number_unsigned()) {
        set_page_size((*body)["size"].get<std::size_t>(), body->value("always_next", false));
        return json_reply(json::object());
    }
    return error_reply(400, "Invalid control call");
}

} // namespace brindlet::fake
