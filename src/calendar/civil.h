// Fixed-width decimal fields of the calendar's date texts.
#pragma once

#include <chrono>
#include <date/date.h>
#include <optional>
#include <string_view>

namespace brindlet::calendar {

inline bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

// The value of a text that all_digits accepts; short fields only.
inline int decimal(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// A valid date from year, month and day fields, each all digits.
inline std::optional<date::year_month_day> civil_day(std::string_view y, std::string_view m,
                                                     std::string_view d) {
    if (!all_digits(y) || !all_digits(m) || !all_digits(d))
        return std::nullopt;
    const date::year_month_day day{date::year{decimal(y)},
                                   date::month{static_cast<unsigned>(decimal(m))},
                                   date::day{static_cast<unsigned>(decimal(d))}};
    return day.ok() ? std::optional(day) : std::nullopt;
}

// Hours, minutes and seconds fields as the time since midnight; second 60 is a leap second.
inline std::optional<std::chrono::seconds> time_of_day(std::string_view h, std::string_view m,
                                                       std::string_view s) {
    if (!all_digits(h) || !all_digits(m) || !all_digits(s) || decimal(h) > 23 || decimal(m) > 59 ||
        decimal(s) > 60)
        return std::nullopt;
    return std::chrono::hours{decimal(h)} + std::chrono::minutes{decimal(m)} +
           std::chrono::seconds{decimal(s)};
}

} // namespace brindlet::calendar
