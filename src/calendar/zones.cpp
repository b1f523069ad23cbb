/*
 * Turns the zone names found in invitations into names the zone database knows, and wall-clock
 * times into epoch milliseconds. The lookup runs from the most exact reading to the loosest and
 * stops at the first hit. Names from the database and from ICU pass through known(), while table
 * rows are returned as written. The time functions take a zone already found, so resolving a name
 * comes before converting a time.
 */
#include "calendar/zones.h"

#include "util/local_zone.h"
#include "util/text.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

namespace brindlet::calendar {

// The size is repeated in the header and must change with the rows; with fewer rows the rest would
// be empty names, which an empty TZID would match.
const WindowsZone kWindowsZones[25] = {
    {"FLE Standard Time", "Europe/Vilnius"},
    {"GTB Standard Time", "Europe/Athens"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Romance Standard Time", "Europe/Paris"},
    {"GMT Standard Time", "Europe/London"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"UTC", "UTC"},
    {"Coordinated Universal Time", "UTC"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"India Standard Time", "Asia/Kolkata"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Eastern Standard Time", "America/New_York"},
    {"Central Standard Time", "America/Chicago"},
    {"Mountain Standard Time", "America/Denver"},
    {"Pacific Standard Time", "America/Los_Angeles"},
};

namespace {

// The copy gives find_zone a terminated string, which a view cut from a longer name does not.
std::optional<std::string> known(std::string_view name) {
    std::string owned(name);
    if (util::find_zone(owned.c_str()) == nullptr)
        return std::nullopt;
    return owned;
}

std::string_view last_two_segments(std::string_view name) {
    const auto last = name.rfind('/');
    // A lone leading slash is returned whole; without that test, last - 1 would wrap round.
    // "/x/y/Europe/Vilnius" gives "Europe/Vilnius", and a name with one slash stays as it is.
    if (last == std::string_view::npos || last == 0)
        return name;
    const auto before = name.rfind('/', last - 1);
    return before == std::string_view::npos ? name : name.substr(before + 1);
}

// ICU's CLDR mapping for Windows names off the table, kept only when the database has it.
std::optional<std::string> icu_windows_zone(std::string_view name) {
    // UTF-8 yields at most one UTF-16 unit per byte, so 200 bytes fit the 256 units below.
    if (name.empty() || name.size() > 200)
        return std::nullopt;
    UChar windows[256];
    int32_t windows_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(windows, 256, &windows_length, name.data(), static_cast<int32_t>(name.size()),
                  &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UChar iana[128];
    const int32_t iana_length =
        ucal_getTimeZoneIDForWindowsID(windows, windows_length, nullptr, iana, 128, &status);
    // ICU reports an unmapped name as length 0 without an error, so both are tested.
    if (U_FAILURE(status) || iana_length <= 0)
        return std::nullopt;
    // At most 128 units of up to three bytes each make 384 bytes, which fit.
    char utf8[512];
    int32_t utf8_length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8_length, iana, iana_length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return known(std::string_view(utf8, static_cast<std::size_t>(utf8_length)));
}

} // namespace

std::optional<std::string> windows_zone_to_iana(std::string_view tzid) {
    std::string_view name = text::trim(tzid);
    while (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    // The full name is tried before its tail, or "America/Argentina/Buenos_Aires" would be cut to
    // "Argentina/Buenos_Aires".
    if (auto exact = known(name))
        return exact;
    if (auto tail = known(last_two_segments(name)))
        return tail;
    // Asked before ICU, so "FLE Standard Time" gives Europe/Vilnius whatever region ICU prefers.
    for (const auto& row : kWindowsZones)
        if (text::iequals_ascii(row.windows, name))
            return std::string(row.iana);
    return icu_windows_zone(name);
}

std::int64_t zoned_time_to_ms(date::local_seconds time, const date::time_zone* zone) {
    std::chrono::seconds offset{0};
    if (zone != nullptr) {
        try {
            // unique, ambiguous (first is the earlier instant) and nonexistent (first is the
            // rule before the gap) all read with the first offset.
            offset = zone->get_info(time).first.offset;
        } catch (const std::exception&) {
            offset = std::chrono::seconds{0};
        }
    }
    // Local time minus offset is UTC: 12:00 at +3 h is 09:00. In a spring gap from 03:00 to 04:00,
    // 03:30 takes the old +2 h and becomes 01:30 UTC, which clocks there show as 04:30.
    const auto since_epoch = time.time_since_epoch() - offset;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::int64_t local_time_to_ms(date::local_seconds time) {
    return zoned_time_to_ms(time, util::local_zone());
}

} // namespace brindlet::calendar
