// The reader of iCalendar invitations: one event, its times, people and the lines a reply echoes.
#pragma once

#include <chrono>
#include <cstdint>
#include <date/date.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brindlet::calendar {

struct IcsProperty {
    std::string name;                                        // upper-cased
    std::vector<std::pair<std::string, std::string>> params; // names upper-cased, values unquoted
    std::string value;                                       // as written
    std::string raw;                                         // the unfolded line
};

struct IcsDateTime {
    date::local_seconds date_time;
    std::optional<std::string> tzid; // an IANA name; never with utc
    bool utc = false;
    bool operator==(const IcsDateTime&) const = default;
};

// A whole day, or a wall-clock time.
using IcsTime = std::variant<date::year_month_day, IcsDateTime>;

struct IcsAttendee {
    std::string email; // always holds "@"
    std::string name;
    std::string partstat; // upper-cased, "NEEDS-ACTION" when absent
    bool operator==(const IcsAttendee&) const = default;
};

struct ParsedInvite {
    std::string method = "PUBLISH";
    std::string uid;
    std::string summary;
    std::string description;
    std::string location;
    std::string organizer_email;
    std::string organizer_name;
    std::vector<IcsAttendee> attendees;
    std::string status;
    std::vector<std::string> recurrence;
    std::vector<std::string> reply_lines;
    std::vector<std::string> vtimezones; // each block's lines joined with CR LF
    IcsTime start;
    IcsTime end;
    std::int64_t sequence = 0;
};

// Nothing when the text holds no closed event, or the chosen one lacks a UID or a usable start.
// Bytes that are not UTF-8 become U+FFFD after unfolding, so a fold never splits a character.
std::optional<ParsedInvite> parse_ics(std::string_view text);

// The text's lines unfolded, decoded as parse_ics decodes them, joined with CR LF: a text that
// is not UTF-8 kept in the form it is read in.
std::string unfolded_text(std::string_view text);

std::optional<IcsTime> parse_ics_time(const IcsProperty& property);

// A time moved by `span`; a date by its whole days, at least one. Nothing outside years
// 0000-9999.
std::optional<IcsTime> add_duration(const IcsTime& time, std::chrono::milliseconds span);

// The instant of a start or end: dates at local midnight, UTC as UTC, a zone through the
// database, floating times in the computer's zone.
std::int64_t ics_time_to_ms(const IcsTime& time);

std::string strip_mailto(std::string_view address);
std::string unescape_ics_text(std::string_view value);
std::optional<std::string> strip_angle_brackets(const std::optional<std::string>& mailbox);

} // namespace brindlet::calendar
