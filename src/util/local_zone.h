// The computer's time zone, from the system's tz database.
#pragma once

namespace date {
class time_zone;
}

namespace brindlet::util {

// The zone TZ names when the database knows it, else the system's current zone, else UTC;
// nullptr only when the database itself cannot be read.
const date::time_zone* local_zone();

// The named zone of the loaded database, or nullptr. Names only: never a
// path into zoneinfo.
const date::time_zone* find_zone(const char* name);

} // namespace brindlet::util
