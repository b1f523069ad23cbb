// The calendar view's commands: the window listing with its cache, and the single-event changes.
#pragma once

#include "cmd/invites/calendar_env.h"
#include "records/calendar.h"
#include "records/inputs.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace brindlet::cmd::invites {

// Without refresh: the cached events of [from, to), no token needed. With refresh: up to 20
// pages from Google, then the window's cache replaced in one transaction; any failure leaves
// the cache as it was.
Result<nlohmann::json> cal_events(const CalendarEnv& env, std::int64_t from, std::int64_t to,
                                  bool refresh);

// The new event's htmlLink ("" when Google gives none); nothing cached.
Result<std::string> create_calendar_event(const CalendarEnv& env, const records::NewEvent& input);

// Creates (no id, or "") or changes an event; the result is cached, a failed cache write
// ignored.
Result<records::CalEvent> cal_save(const CalendarEnv& env, const std::optional<std::string>& id,
                                   const records::NewEvent& input);
Result<records::CalEvent> cal_rsvp(const CalendarEnv& env, const std::string& id,
                                   const std::string& response);
// The event is gone from Google before the cached row is removed; a failed removal is
// reported all the same.
Status cal_delete(const CalendarEnv& env, const std::string& id, bool notify);
Result<records::CalEvent> cal_set_color(const CalendarEnv& env, const std::string& id,
                                        const std::string& color, const std::string& category);

// "2024-04-29T00:00:00+00:00", with ".mmm" only when the milliseconds are not zero.
std::string rfc3339_utc(std::int64_t ms);
// "bq" and 16 lower-case hex digits from the random source.
std::string meet_request_id(const gmail::RandomFill& random);
// The colour text itself when it names 1 to 11 ("+3", "007" too), else null.
nlohmann::json color_id(const std::string& color);

} // namespace brindlet::cmd::invites
