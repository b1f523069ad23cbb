// Scheduled actions, stored invitations, reminder items and the calendar
// access state, as the front end gets them.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlet::records {

// One scheduled action; it carries more than the front end sees, because the row's claim columns
// travel with it.
struct ScheduledItem {
    std::int64_t id = 0;
    std::string kind;
    std::int64_t run_at = 0;
    std::string payload; // written as a JSON string, never parsed here
    std::string label;
    // The claim columns: read from the row, never written to the front end.
    std::int64_t state = 0;
    std::int64_t attempts = 0;
    // Compares the claim columns too, so two items that look the same to the front end can be
    // unequal here.
    bool operator==(const ScheduledItem&) const = default;
};

// `state` and `attempts` have no entry, and that alone keeps them from the front end; adding one
// would publish it.
template <> struct RecordDef<ScheduledItem> {
    using S = ScheduledItem;
    static constexpr std::string_view name = "ScheduledItem";
    static constexpr auto fields = std::tuple{
        required("id", &S::id), required("kind", &S::kind), required("run_at", &S::run_at),
        required("payload", &S::payload), required("label", &S::label)};
};

// One stored invitation, used alone and as the `invite` part of InviteView.
struct InviteRow {
    std::string message_id;
    std::string uid;
    std::string method;
    std::string summary;
    std::string location;
    std::string organizer;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool all_day = false;
    std::string status;
    std::string gcal_id;
    bool imported = false;
    // Not optional, so the absence of an error can only show as an empty text.
    std::string error;
    std::int64_t internal_date = 0;
    bool reminded = false;
    std::string ics; // the calendar text: kept, never written
    bool operator==(const InviteRow&) const = default;
};

// Leaving out `ics` keeps the calendar text from being written. InviteView flattens this list, so
// a key added, renamed or removed here changes the invitation card as well.
template <> struct RecordDef<InviteRow> {
    using I = InviteRow;
    static constexpr std::string_view name = "InviteRow";
    static constexpr auto fields = std::tuple{
        required("message_id", &I::message_id), required("uid", &I::uid),
        required("method", &I::method),         required("summary", &I::summary),
        required("location", &I::location),     required("organizer", &I::organizer),
        required("start_ms", &I::start_ms),     required("end_ms", &I::end_ms),
        required("all_day", &I::all_day),       required("status", &I::status),
        required("gcal_id", &I::gcal_id),       required("imported", &I::imported),
        required("error", &I::error),           required("internal_date", &I::internal_date),
        required("reminded", &I::reminded)};
};

struct CalendarItem {
    std::string id;
    std::string title;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string location;
    // The one member that can be absent; the others fall back to an empty text or 0.
    std::optional<std::string> link;
    std::int64_t due = 0;
    bool operator==(const CalendarItem&) const = default;
};

// `link` is required although its type is optional, so its key belongs to the record even without
// a link.
template <> struct RecordDef<CalendarItem> {
    using C = CalendarItem;
    static constexpr std::string_view name = "CalendarItem";
    static constexpr auto fields = std::tuple{
        required("id", &C::id),   required("title", &C::title),       required("start", &C::start),
        required("end", &C::end), required("location", &C::location), required("link", &C::link),
        required("due", &C::due)};
};

// All members are free texts: the compiler does not hold `state` to a fixed set, so a misspelled
// value goes unnoticed.
struct CalendarStatus {
    std::string state;
    std::string email;
    std::string message;
    bool operator==(const CalendarStatus&) const = default;
};

template <> struct RecordDef<CalendarStatus> {
    static constexpr std::string_view name = "CalendarStatus";
    static constexpr auto fields = std::tuple{required("state", &CalendarStatus::state),
                                              required("email", &CalendarStatus::email),
                                              required("message", &CalendarStatus::message)};
};

} // namespace brindlet::records
