/*
 * Reads iCalendar text into a ParsedInvite and turns its times into epoch milliseconds. Text
 * passes through three stages: unfolded_lines rebuilds the logical lines, walk groups them into
 * events, time zone blocks and the method, and parse_ics picks one event and reads its fields.
 * parse_ics_time yields a plain day or a wall-clock time that is UTC, zoned or floating, and
 * ics_time_to_ms decides later which zone applies. Missing or unreadable parts give an empty
 * optional or a default.
 */
#include "calendar/ics.h"

#include "calendar/civil.h"
#include "calendar/zones.h"
#include "util/local_zone.h"
#include "util/text.h"
#include "util/utf8.h"

namespace brindlet::calendar {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kCrLf = "\r\n";

// CRLF, a lone CR and LF all end a line. A line starting with a blank or tab continues the one
// before and loses just that one character, so "SUMMARY:Te" followed by " am" gives
// "SUMMARY:Team".
std::vector<std::string> unfolded_lines(std::string_view text) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            normal += text[i];
        }
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= normal.size()) {
        auto to = normal.find('\n', from);
        if (to == std::string::npos)
            to = normal.size();
        std::string_view line(normal.data() + from, to - from);
        from = to + 1;
        if (line.empty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.emplace_back(line);
    }
    // Repaired only after joining: a fold may split a multi-byte UTF-8 character, and checking the
    // halves separately would destroy it.
    for (auto& line : lines)
        line = utf8::replace_invalid(line);
    return lines;
}

std::string upper_trimmed(std::string_view s) {
    return text::to_upper(text::trim(s));
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Cut points outside double quotes.
std::vector<std::string_view> split_unquoted(std::string_view s, char separator) {
    // The pieces are views into s, and there is at least one even for empty input, which lets
    // parse_property use pieces.front(). An unclosed quote keeps the rest in one piece.
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == separator && !quoted) {
            pieces.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

// Splits at the first colon outside quotes, so the colon in CN="Room: A" does not end the
// parameters. The name and parameter keys are trimmed and upper-cased; value keeps its spaces and
// escapes, and raw keeps the whole line for copying.
std::optional<IcsProperty> parse_property(const std::string& line) {
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos)
        return std::nullopt;
    IcsProperty property;
    const auto pieces = split_unquoted(std::string_view(line).substr(0, colon), ';');
    property.name = upper_trimmed(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const auto eq = pieces[i].find('=');
        if (eq == std::string_view::npos)
            continue;
        property.params.emplace_back(
            upper_trimmed(pieces[i].substr(0, eq)),
            std::string(strip_quotes(text::trim(pieces[i].substr(eq + 1)))));
    }
    property.value = line.substr(colon + 1);
    property.raw = line;
    return property;
}

const std::string* param(const IcsProperty& property, std::string_view name) {
    for (const auto& [key, value] : property.params)
        if (text::iequals_ascii(key, name))
            return &value;
    return nullptr;
}

using Event = std::vector<IcsProperty>;

// Compares exactly because parse_property has upper-cased the names. With duplicates the first
// wins, and the pointer lives only as long as event.
const IcsProperty* first(const Event& event, std::string_view name) {
    for (const auto& property : event)
        if (property.name == name)
            return &property;
    return nullptr;
}

struct Walk {
    std::vector<Event> events;
    std::vector<std::string> vtimezones;
    std::string method;
};

// An open time zone block takes lines before the other checks do, so its DTSTART and RRULE never
// reach an event. An event without END:VEVENT is dropped. METHOD counts only outside events, and
// the last one wins.
Walk walk(const std::vector<std::string>& lines) {
    Walk out;
    std::optional<std::vector<std::string>> block;
    std::optional<Event> event;
    long depth = 0;
    auto close_block = [&] {
        std::string joined;
        for (std::size_t i = 0; i < block->size(); ++i) {
            joined += (i == 0 ? std::string_view() : kCrLf);
            joined += (*block)[i];
        }
        out.vtimezones.push_back(std::move(joined));
        block.reset();
    };
    for (const auto& line : lines) {
        const std::string key = upper_trimmed(line);
        if (block) {
            block->push_back(line);
            if (key == "END:VTIMEZONE")
                close_block();
        } else if (key == "BEGIN:VTIMEZONE") {
            block.emplace(1, line);
        } else if (key == "BEGIN:VEVENT") {
            event.emplace();
        } else if (key == "END:VEVENT") {
            if (event) {
                out.events.push_back(std::move(*event));
                event.reset();
            }
        } else if (event && starts_with(key, "BEGIN:")) {
            // Counts components nested in the event, such as VALARM. Their properties are skipped
            // below; otherwise an alarm's DESCRIPTION could pass for the event's.
            ++depth;
        } else if (event && depth > 0 && starts_with(key, "END:")) {
            --depth;
        } else if (auto property = parse_property(line)) {
            if (!event) {
                if (property->name == "METHOD")
                    out.method = upper_trimmed(property->value);
            } else if (depth == 0) {
                event->push_back(std::move(*property));
            }
        }
    }
    return out;
}

std::optional<date::year_month_day> read_date(std::string_view s) {
    if (s.size() != 8)
        return std::nullopt;
    return civil_day(s.substr(0, 4), s.substr(4, 2), s.substr(6, 2));
}

// Exactly YYYYMMDDTHHMMSS.
std::optional<date::local_seconds> read_date_time(std::string_view s) {
    if (s.size() != 15 || s[8] != 'T')
        return std::nullopt;
    const auto day = read_date(s.substr(0, 8));
    const auto time = time_of_day(s.substr(9, 2), s.substr(11, 2), s.substr(13, 2));
    if (!day || !time)
        return std::nullopt;
    return date::local_days{*day} + *time;
}

// False on overflow, when total may already hold a wrapped value; parse_duration then gives up the
// whole result.
bool checked_add(std::int64_t& total, std::int64_t count, std::int64_t unit_ms) {
    std::int64_t part = 0;
    return !__builtin_mul_overflow(count, unit_ms, &part) &&
           !__builtin_add_overflow(total, part, &total);
}

// A DURATION value; a negative one counts forward, years and months are refused.
std::optional<milliseconds> parse_duration(std::string_view value) {
    std::string_view s = text::trim(value);
    while (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s.empty() || s.front() != 'P')
        return std::nullopt;
    bool time_part = false;
    std::string digits;
    std::int64_t total = 0;
    for (char c : s.substr(1)) {
        if (c == 'T') {
            time_part = true;
            continue;
        }
        if (c >= '0' && c <= '9') {
            digits += c;
            continue;
        }
        if (digits.empty())
            return std::nullopt;
        std::int64_t count = 0;
        for (char d : digits)
            if (__builtin_mul_overflow(count, 10, &count) ||
                __builtin_add_overflow(count, d - '0', &count))
                return std::nullopt;
        digits.clear();
        // M means minutes only after T; before it, it would be months, which have no fixed length.
        // P1DT2H30M adds up to 86400000 + 7200000 + 1800000 = 95400000 ms.
        std::int64_t unit = 0;
        if (c == 'W')
            unit = 604800000;
        else if (c == 'D')
            unit = 86400000;
        else if (time_part && c == 'H')
            unit = 3600000;
        else if (time_part && c == 'M')
            unit = 60000;
        else if (time_part && c == 'S')
            unit = 1000;
        else
            return std::nullopt;
        if (!checked_add(total, count, unit))
            return std::nullopt;
    }
    return milliseconds{total};
}

// A malformed or overflowing number gives 0. Negative values are built by subtracting, -12 as 0 -
// 1 and then -10 - 2, so the lowest 64-bit value fits too.
std::int64_t parse_sequence(std::string_view value) {
    std::string_view s = text::trim(value);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !all_digits(s))
        return 0;
    std::int64_t n = 0;
    for (char c : s)
        if (__builtin_mul_overflow(n, 10, &n) ||
            (negative ? __builtin_sub_overflow(n, c - '0', &n)
                      : __builtin_add_overflow(n, c - '0', &n)))
            return 0;
    return n;
}

// Lines go out as they came, except where the TZID maps to a different zone name, as a Windows
// name can; then the line is rebuilt around the new name. Values are not unescaped.
std::vector<std::string> recurrence_lines(const Event& event) {
    std::vector<std::string> lines;
    for (const auto& property : event) {
        if (property.name != "RRULE" && property.name != "EXDATE" && property.name != "RDATE")
            continue;
        const std::string* tzid = param(property, "TZID");
        const auto zone = tzid ? windows_zone_to_iana(*tzid) : std::nullopt;
        if (zone && *zone != *tzid)
            lines.push_back(property.name + ";TZID=" + *zone + ":" + property.value);
        else
            lines.push_back(property.raw);
    }
    return lines;
}

std::string text_of(const Event& event, std::string_view name) {
    const IcsProperty* property = first(event, name);
    return property ? unescape_ics_text(property->value) : std::string();
}

// Tries DTEND, then DURATION, then a default length: one day after a plain date, one hour after a
// time. An unreadable value falls through to the next choice, so the result is empty only when
// even the default end leaves the allowed years.
std::optional<IcsTime> event_end(const Event& event, const IcsTime& start) {
    if (const IcsProperty* dtend = first(event, "DTEND"))
        if (auto end = parse_ics_time(*dtend))
            return end;
    if (const IcsProperty* duration = first(event, "DURATION"))
        if (auto span = parse_duration(duration->value))
            if (auto end = add_duration(start, *span))
                return end;
    const bool is_date = std::holds_alternative<date::year_month_day>(start);
    return add_duration(start, is_date ? milliseconds{86400000} : milliseconds{3600000});
}

bool in_range(date::local_seconds t) {
    const auto day = date::year_month_day{date::floor<date::days>(t)};
    return day.year() >= date::year{0} && day.year() <= date::year{9999};
}

} // namespace

std::optional<IcsTime> parse_ics_time(const IcsProperty& property) {
    const std::string_view value = text::trim(property.value);
    for (const auto& [key, v] : property.params) {
        if (!text::iequals_ascii(key, "VALUE"))
            continue;
        if (text::iequals_ascii(v, "DATE")) {
            // The first eight characters are enough here, so 20240501T000000 with VALUE=DATE still
            // reads as 2024-05-01.
            if (auto day = read_date(value.substr(0, 8)))
                return IcsTime{*day};
            return std::nullopt;
        }
        break;
    }
    if (value.size() == 8 && value.find('T') == std::string_view::npos) {
        if (auto day = read_date(value))
            return IcsTime{*day};
        return std::nullopt;
    }
    std::string_view rest = value;
    const bool utc = !rest.empty() && (rest.back() == 'Z' || rest.back() == 'z');
    while (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z'))
        rest.remove_suffix(1);
    const auto time = read_date_time(rest);
    if (!time)
        return std::nullopt;
    IcsDateTime out{*time, std::nullopt, utc};
    // A UTC time ignores TZID; a time with neither stays floating.
    if (!utc)
        if (const std::string* tzid = param(property, "TZID"))
            out.tzid = windows_zone_to_iana(*tzid);
    return IcsTime{out};
}

std::optional<IcsTime> add_duration(const IcsTime& time, milliseconds span) {
    if (const auto* day = std::get_if<date::year_month_day>(&time)) {
        // Dates move by whole days and by at least one: 36 hours and 90 minutes both become one
        // day.
        const auto days = std::max<std::int64_t>(1, span.count() / 86400000);
        // Ten thousand years are about 3652425 days, so a larger count cannot end in range, and
        // refusing it here keeps the day arithmetic from overflowing.
        if (days > 3700000)
            return std::nullopt;
        const auto moved = date::year_month_day{date::sys_days{*day} + date::days{days}};
        if (moved.year() > date::year{9999})
            return std::nullopt;
        return IcsTime{moved};
    }
    IcsDateTime moved = std::get<IcsDateTime>(time);
    const auto span_seconds = std::chrono::duration_cast<seconds>(span);
    // Years 0000-9999 span about 3.2e11 seconds; anything beyond cannot land in range.
    if (span_seconds.count() > 400'000'000'000LL || span_seconds.count() < -400'000'000'000LL)
        return std::nullopt;
    // Added on the wall clock with no zone lookup: one day after 10:00 is 10:00, even if the
    // clocks change in between. The UTC flag and zone name carry over from the copy.
    moved.date_time += span_seconds;
    if (!in_range(moved.date_time))
        return std::nullopt;
    return IcsTime{moved};
}

std::int64_t ics_time_to_ms(const IcsTime& time) {
    if (const auto* day = std::get_if<date::year_month_day>(&time))
        return local_time_to_ms(date::local_seconds{date::local_days{*day}});
    const auto& t = std::get<IcsDateTime>(time);
    if (t.utc)
        return zoned_time_to_ms(t.date_time, nullptr);
    // A zone name that cannot be found falls through to the local zone, so the time is then read
    // as if it were floating.
    if (t.tzid)
        if (const date::time_zone* zone = util::find_zone(t.tzid->c_str()))
            return zoned_time_to_ms(t.date_time, zone);
    return local_time_to_ms(t.date_time);
}

// Each line, the last one included, ends with CRLF; blank lines are gone and invalid UTF-8 is
// replaced.
std::string unfolded_text(std::string_view text) {
    std::string out;
    for (const std::string& line : unfolded_lines(text)) {
        out += line;
        out += kCrLf;
    }
    return out;
}

std::optional<ParsedInvite> parse_ics(std::string_view text) {
    Walk walked = walk(unfolded_lines(text));
    if (walked.events.empty())
        return std::nullopt;
    // An event with RECURRENCE-ID changes a single occurrence of a series, so the first event
    // without it is preferred; if all carry one, the first is used. chosen points into
    // walked.events, which must stay in place until the fields are read.
    const Event* chosen = &walked.events.front();
    for (const auto& event : walked.events)
        if (!first(event, "RECURRENCE-ID")) {
            chosen = &event;
            break;
        }
    const Event& event = *chosen;
    const IcsProperty* uid = first(event, "UID");
    const IcsProperty* dtstart = first(event, "DTSTART");
    // Without a UID, a readable start and an end the whole invitation is refused; the fields read
    // further down are optional.
    if (!uid || !dtstart)
        return std::nullopt;
    auto start = parse_ics_time(*dtstart);
    if (!start)
        return std::nullopt;
    auto end = event_end(event, *start);
    if (!end)
        return std::nullopt;

    ParsedInvite out;
    out.start = *start;
    out.end = *end;
    out.uid = std::string(text::trim(uid->value));
    if (!walked.method.empty())
        out.method = walked.method;
    out.summary = text_of(event, "SUMMARY");
    out.description = text_of(event, "DESCRIPTION");
    out.location = text_of(event, "LOCATION");
    if (const IcsProperty* organizer = first(event, "ORGANIZER")) {
        out.organizer_email = strip_mailto(organizer->value);
        if (const std::string* cn = param(*organizer, "CN"))
            out.organizer_name = *cn;
    }
    for (const auto& property : event) {
        if (property.name == "ATTENDEE") {
            IcsAttendee attendee{strip_mailto(property.value), "", "NEEDS-ACTION"};
            // An entry without an @ is not a mail address, so it is left out of the list.
            if (attendee.email.find('@') == std::string::npos)
                continue;
            if (const std::string* cn = param(property, "CN"))
                attendee.name = *cn;
            if (const std::string* partstat = param(property, "PARTSTAT"))
                attendee.partstat = text::to_upper(*partstat);
            out.attendees.push_back(std::move(attendee));
        } else if (property.name == "DTSTART" || property.name == "DTEND" ||
                   property.name == "DURATION" || property.name == "ORGANIZER" ||
                   property.name == "RECURRENCE-ID") {
            // Kept as raw lines, in their original order, so that parameters such as TZID stay
            // with their values.
            out.reply_lines.push_back(property.raw);
        }
    }
    if (const IcsProperty* status = first(event, "STATUS"))
        out.status = upper_trimmed(status->value);
    if (const IcsProperty* sequence = first(event, "SEQUENCE"))
        out.sequence = parse_sequence(sequence->value);
    out.recurrence = recurrence_lines(event);
    out.vtimezones = std::move(walked.vtimezones);
    return out;
}

// The prefix is matched without case, and substr(7) is reached only after seven characters
// matched. Lower-casing gives one spelling per address.
std::string strip_mailto(std::string_view address) {
    std::string_view s = text::trim(address);
    if (text::iequals_ascii(s.substr(0, 7), "mailto:"))
        s = text::trim(s.substr(7));
    return text::to_lower(s);
}

// One pass, so each backslash takes just the next character: \\n turns into a backslash and an n,
// not a line break. A lone backslash at the end is dropped.
std::string unescape_ics_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
        } else if (i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? '\n' : next;
        }
    }
    return out;
}

// Takes what follows the last '<', so a '<' inside the display name does no harm; text without
// brackets is used whole. No mailbox gives nothing, while an empty string gives an empty string.
std::optional<std::string> strip_angle_brackets(const std::optional<std::string>& mailbox) {
    if (!mailbox)
        return std::nullopt;
    std::string_view s = *mailbox;
    if (const auto lt = s.rfind('<'); lt != std::string_view::npos)
        s = s.substr(lt + 1);
    while (!s.empty() && s.back() == '>')
        s.remove_suffix(1);
    return text::to_lower(text::trim(s));
}

} // namespace brindlet::calendar
