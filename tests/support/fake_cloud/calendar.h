// The Calendar share of the fake cloud: the primary calendar's events behind Google Calendar's
// events routes: a paged list (by window or iCalUID, in start order on request), get, insert
// (Meet links on request), import (of a known iCalUID: changes that event), PATCH that merges
// objects (null clears) and DELETE. Like Google, a recurring event whose times carry no
// timeZone is refused with 400.
//
// Control routes: POST /control/calendar/events {event} seeds one event (an id is made when
// missing); GET /control/calendar/events lists them; POST /control/calendar/page_size {"size"}.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brindlet::fake {

inline constexpr const char* kCalendarPrefix = "/calendar/v3/calendars/primary/events";

// "GET /events/{id}" -> the route key of the Calendar share ("/events" is the collection).
std::string calendar_route(const std::string& method_and_path);

class CalendarModel : public Share {
public:
    std::string name() const override { return "calendar"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override;

    // Stores the event as given; returns its id (made when missing).
    std::string add_event(nlohmann::json event);
    std::optional<nlohmann::json> event(const std::string& id) const;
    std::size_t size() const;
    // Items per list page; with `always_next` every page names a next one, so a client
    // that follows them stops only at its own limit.
    void set_page_size(std::size_t size, bool always_next = false);

private:
    Reply list(const Call& call) const;
    Reply insert(const Call& call, bool import);
    Reply patch(const std::string& id, const Call& call);
    std::optional<std::string> id_of_uid(const std::string& uid) const;

    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> events_;
    std::size_t page_size_ = 250;
    bool always_next_ = false;
    int serial_ = 0;
};

} // namespace brindlet::fake
