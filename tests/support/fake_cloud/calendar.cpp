#include "fake_cloud/calendar.h"

#include "fake_cloud/reply.h"

#include <memory>

namespace brindlet::fake {

using nlohmann::json;

namespace {

const RegisterShare registered([] { return std::make_unique<CalendarModel>(); });

// Google refuses a recurring event whose dateTime carries no timeZone.
bool recurring_without_zone(const json& event) {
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

} // namespace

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
    serial_ = 0;
}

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
    page_size_ = size == 0 ? 1 : size;
    always_next_ = always_next;
}

Reply CalendarModel::list(const Call& call) const {
    std::lock_guard lock(mutex_);
    const auto uid = call.one("iCalUID");
    const std::size_t start =
        call.one("pageToken") ? std::stoul(call.one("pageToken")->substr(1)) : 0;
    json items = json::array();
    std::size_t seen = 0;
    for (const auto& [id, event] : events_) {
        if (uid && text_of(event, "iCalUID") != *uid)
            continue;
        if (seen++ < start)
            continue;
        if (items.size() < page_size_)
            items.push_back(event);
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
    if (!import && call.one("conferenceDataVersion") == "1" && body->contains("conferenceData"))
        (*body)["hangoutLink"] = "https://meet.google.com/fake-" + std::to_string(size() + 1);
    body->erase("id");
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
    json merged = it->second;
    merged.merge_patch(*body); // objects merge, null clears, arrays replace
    if (recurring_without_zone(merged))
        return error_reply(400, "Missing time zone definition for start time.");
    it->second = merged;
    return json_reply(merged);
}

Reply CalendarModel::control(const Call& call) {
    const std::vector<std::string>& path = call.segments; // control, calendar, ...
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
    if (path[2] == "events")
        return json_reply({{"id", add_event(body->value("event", *body))}});
    if (path[2] == "page_size" && (*body)["size"].is_number_unsigned()) {
        set_page_size((*body)["size"].get<std::size_t>(), body->value("always_next", false));
        return json_reply(json::object());
    }
    return error_reply(400, "Invalid control call");
}

} // namespace brindlet::fake
