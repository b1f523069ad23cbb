// Zone names and wall-clock readings; runs under TZ=Europe/Vilnius.
#include "calendar/ics.h"
#include "calendar/zones.h"
#include "util/local_zone.h"

#include <gtest/gtest.h>

namespace brindlet::calendar {
namespace {

// Adds the time of day to midnight of the given date. The result carries no zone, so the same
// reading can be resolved in Vilnius, New York or UTC.
date::local_seconds at(int y, unsigned m, unsigned d, int h, int min) {
    return date::local_days{date::year_month_day{date::year{y}, date::month{m}, date::day{d}}} +
           std::chrono::hours{h} + std::chrono::minutes{min};
}

TEST(Zones, EveryTableRowResolvesInTheDatabase) {
    for (const auto& row : kWindowsZones) {
        EXPECT_NE(util::find_zone(std::string(row.iana).c_str()), nullptr) << row.iana;
        std::string lower(row.windows);
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Windows names match whatever their case, while the next test has a lower-case IANA name
        // resolve to nothing.
        EXPECT_EQ(windows_zone_to_iana(lower), row.iana) << row.windows;
    }
}

TEST(Zones, NamesResolveInOrder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"FLE Standard Time", "Europe/Vilnius"}, // the table, though ICU says Kiev
        {" \"Europe/Vilnius\" ", "Europe/Vilnius"},
        {"/softwarestudio.org/Tzfile/Europe/Vilnius", "Europe/Vilnius"},
        {"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
        {"Pacific SA Standard Time", "America/Santiago"}, // off the table: ICU
        {"europe/vilnius", std::nullopt},
        {"Foo", std::nullopt},
        {"../../../etc/passwd", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, zone] : cases)
        EXPECT_EQ(windows_zone_to_iana(name), zone) << name;
}

TEST(Zones, VilniusInstants) {
    // Floating times and unknown zones use the local zone, so the instants below hold for Vilnius
    // alone and any other zone stops the test here.
    ASSERT_EQ(util::local_zone()->name(), "Europe/Vilnius");
    struct Case {
        date::local_seconds time;
        std::int64_t ms;
    };
    // July is UTC+3, so 10:00 is 07:00Z. In October 03:30 occurs at +3 and again at +2; the
    // earlier is 00:30Z. In March clocks jump from 03:00 to 04:00, so 03:30 takes the +2 before
    // the jump and gives 01:30Z.
    const std::vector<Case> cases{
        {at(2024, 7, 1, 10, 0), 1719817200000},
        {at(2024, 10, 27, 3, 30), 1729989000000}, // repeated hour: the earlier instant
        {at(2024, 3, 31, 3, 30), 1711848600000},  // in the gap: the offset before it
    };
    const auto* vilnius = util::find_zone("Europe/Vilnius");
    for (const auto& c : cases) {
        EXPECT_EQ(zoned_time_to_ms(c.time, vilnius), c.ms);
        EXPECT_EQ(local_time_to_ms(c.time), c.ms); // floating reads the same here
        const IcsTime fle = IcsDateTime{c.time, "Europe/Vilnius", false};
        EXPECT_EQ(ics_time_to_ms(fle), c.ms);
        const IcsTime floating = IcsDateTime{c.time, std::nullopt, false};
        EXPECT_EQ(ics_time_to_ms(floating), c.ms);
    }
    // Another zone's gap takes that zone's offset before it.
    EXPECT_EQ(zoned_time_to_ms(at(2024, 3, 10, 2, 30), util::find_zone("America/New_York")),
              zoned_time_to_ms(at(2024, 3, 10, 7, 30), nullptr));
    // An unknown name falls back to the local zone, giving 07:00Z as in the first case. A null
    // zone reads as UTC instead: 07:30 above equals 02:30 at New York's -5.
    const IcsTime unknown_zone = IcsDateTime{at(2024, 7, 1, 10, 0), "No/Such", false};
    EXPECT_EQ(ics_time_to_ms(unknown_zone), 1719817200000);
}

} // namespace
} // namespace brindlet::calendar
