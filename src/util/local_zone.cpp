/*
 * Resolves time zones by name against the loaded tz database, turning the library's exceptions
 * into null pointers or a fallback zone.
 */
#include "util/local_zone.h"

#include <cstdlib>
#include <date/tz.h>
#include <exception>
#include <string_view>

namespace brindlet::util {

namespace {

// The library throws when the database cannot be read; that reads as "no zone" here.
const date::tzdb* database() {
    try {
        return &date::get_tzdb();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

const date::time_zone* find_zone(const char* name) {
    const date::tzdb* db = database();
    if (db == nullptr || name == nullptr)
        return nullptr;
    const std::string_view wanted(name);
    for (const auto& zone : db->zones)
        if (zone.name() == wanted)
            return &zone;
    return nullptr;
}

const date::time_zone* local_zone() {
    const char* tz = std::getenv("TZ");
    // POSIX allows a leading colon, so ":Europe/Vilnius" is looked up as "Europe/Vilnius".
    if (tz != nullptr && *tz == ':')
        ++tz;
    // tz may be null when the variable is unset; find_zone answers that with nullptr.
    if (const date::time_zone* named = find_zone(tz))
        return named;
    // Separates an unreadable database from a name that was merely unknown.
    if (database() == nullptr)
        return nullptr;
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return find_zone("UTC");
    }
}

} // namespace brindlet::util
