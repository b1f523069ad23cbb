// The one road to the Google Calendar API: requests on the primary calendar's events
// collection through the Gmail request layer, and Google's errors as the calendar's texts.
#pragma once

#include "calendar/ics.h"
#include "gmail/request.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::calendar {

// Published; the program uses calendar_events_url().
inline constexpr const char* kCalendarEventsUrl =
    "https://www.googleapis.com/calendar/v3/calendars/primary/events";

inline constexpr std::string_view kApiMarker = "[kalendorius-api]";
inline constexpr std::string_view kPermissionMarker = "[kalendorius-leidimas]";

// kCalendarEventsUrl; in a test build its scheme, host and port may come from
// BRINDLET_TEST_REMOTE_BASE.
std::string calendar_events_url();

// Form encoding ("+" for a blank) of one path segment or query value.
std::string url_path_encode(std::string_view text);

// The calendar's text for a non-2xx reply: API switched off, scope missing, or any other.
Error calendar_error(long status, const nlohmann::json& reply);

class CalendarApi {
public:
    CalendarApi(const gmail::GmailApi& gmail, std::string events_url);

    const std::string& events_url() const { return events_url_; }

    // The JSON of a 2xx reply (null for a body that is not JSON).
    Result<nlohmann::json> calendar_request(std::string_view token, std::string_view method,
                                            const std::string& url,
                                            const std::optional<nlohmann::json>& body = {}) const;

    Result<nlohmann::json> get_calendar_event(std::string_view token, std::string_view id) const;
    // The first listed event of the UID that is not cancelled.
    Result<std::optional<nlohmann::json>> find_event_by_uid(std::string_view token,
                                                            std::string_view uid) const;
    // The new event's id.
    Result<std::string> import_invite_event(std::string_view token, const ParsedInvite& invite,
                                            const std::vector<std::string>& mine,
                                            const nlohmann::json& reminders) const;
    // Writes the answer into every attendee entry of the user and PATCHes the list; false,
    // with no request, when the user is not an attendee. `notify` sends updates to all.
    Result<bool> set_event_response(std::string_view token, const nlohmann::json& event,
                                    std::string_view response, const std::vector<std::string>& mine,
                                    bool notify) const;

private:
    const gmail::GmailApi& gmail_;
    std::string events_url_;
};

} // namespace brindlet::calendar
