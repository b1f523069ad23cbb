// Time-zone names of invitations and the reading of wall-clock times in a zone.
#pragma once

#include <cstdint>
#include <date/tz.h>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::calendar {

struct WindowsZone {
    std::string_view windows;
    std::string_view iana;
};
// The Windows names that invitations carry, mapped to their IANA zones.
extern const WindowsZone kWindowsZones[25];

// An IANA zone for a TZID text: the database's own name, the last two "/" segments of a
// vendor path, the table above, then ICU's Windows mapping; nothing otherwise.
std::optional<std::string> windows_zone_to_iana(std::string_view tzid);

// The instant of a wall-clock time in `zone` (a null zone reads as UTC). Of two readings the
// earlier wins; a time in a gap takes the offset in force before the gap.
std::int64_t zoned_time_to_ms(date::local_seconds time, const date::time_zone* zone);

// zoned_time_to_ms in the computer's zone.
std::int64_t local_time_to_ms(date::local_seconds time);

} // namespace brindlet::calendar
