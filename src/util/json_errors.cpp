/*
 * Builds the wording of JSON reading errors as plain strings, with no state kept between calls. A
 * json value goes through unexpected, which picks a phrase by the stored type, and invalid_type or
 * invalid_value joins that phrase to what was expected. A caller holding a raw value can build the
 * phrase with a typed variant and pass it on as text; with_position then adds the place to a
 * finished detail. Refused strings are cut by echoed before they are quoted, while field names and
 * expected variants are printed whole.
 */
#include "util/json_errors.h"

#include "util/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::json_errors {

std::string format_float(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // Zero is settled early, and its sign comes from signbit because -0.0 < 0 is false.
    if (v == 0)
        return std::signbit(v) ? "-0.0" : "0.0";
    // Shortest digits and decimal exponent, then lay them out the way the
    // reference reader prints floats: plain between 1e-5 and 1e16, else d.ddde±x.
    char buf[64];
    // Only the magnitude is converted; out puts the sign back below. 12.5 gives 1.25e+01, which
    // splits into the digits 125 and exp10 1.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    int exp10 = std::stoi(sci.substr(e_pos + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    int length = static_cast<int>(digits.size());
    int kk = exp10 + 1; // position of the decimal point relative to the digits
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on chains of +.
    std::string out = v < 0 ? "-" : "";
    // Wraps to a huge number when kk is negative, so use it only where 0 < kk has been checked.
    auto k = static_cast<std::size_t>(kk);
    // All digits lie left of the point and zeros fill the gap: 1000 has the digit 1 and kk 4, so
    // three zeros and ".0" follow.
    if (0 <= exp10 - (length - 1) && kk <= 16) {
        out.append(digits).append(static_cast<std::size_t>(kk - length), '0').append(".0");
    } else if (0 < kk && kk <= 16) {
        // The point falls inside the digits: 125 with kk 2 becomes 12.5.
        out.append(digits, 0, k).append(".").append(digits, k);
    } else if (-5 < kk && kk <= 0) {
        // 0.00001 has kk -4, so four zeros stand between the point and the 1; 1.5e-7 has kk -6 and
        // takes the exponent form below.
        out.append("0.").append(static_cast<std::size_t>(-kk), '0').append(digits);
    } else {
        out.append(digits, 0, 1);
        if (length > 1)
            out.append(".").append(digits, 1);
        out.append("e").append(std::to_string(exp10));
    }
    return out;
}

std::string unexpected_float(double v) {
    return fmt::format("floating point `{}`", format_float(v));
}
std::string unexpected_signed(std::int64_t v) {
    return fmt::format("integer `{}`", v);
}
std::string unexpected_unsigned(std::uint64_t v) {
    return fmt::format("integer `{}`", v);
}
std::string unexpected_bool(bool b) {
    return fmt::format("boolean `{}`", b ? "true" : "false");
}

namespace {

// An error quotes at most this much of the value it refuses; the value may be megabytes.
constexpr std::size_t kEchoedChars = 200;

// The size comparison tells whether anything was cut, so a value that fits carries no ellipsis.
std::string echoed(std::string_view value) {
    std::string_view kept = utf8::first_scalars(value, kEchoedChars);
    return kept.size() < value.size() ? std::string(kept) + "…" : std::string(kept);
}

} // namespace

// Cutting comes before escaping, so an escape is never split, though the quoted text can grow
// longer than the kept part.
std::string unexpected_string(std::string_view value) {
    const std::string s = echoed(value);
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string unexpected(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null:
        return "null";
    case T::boolean:
        return unexpected_bool(v.get<bool>());
    case T::number_integer:
        return unexpected_signed(v.get<std::int64_t>());
    case T::number_unsigned:
        return unexpected_unsigned(v.get<std::uint64_t>());
    case T::number_float:
        return unexpected_float(v.get<double>());
    case T::string:
        // Taken by reference, so a huge string is not copied just to quote its start.
        return unexpected_string(v.get_ref<const std::string&>());
    case T::array:
        return "sequence";
    case T::object:
        return "map";
    // Reached by the library's remaining types, binary and discarded.
    default:
        return "value";
    }
}

std::string invalid_type(std::string_view unexpected_text, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text, expected);
}
std::string invalid_type(const nlohmann::json& got, std::string_view expected) {
    // The explicit view selects the text overload, since a std::string could also convert to json.
    // The temporary string lives until the call returns.
    return invalid_type(std::string_view(unexpected(got)), expected);
}
std::string invalid_value(std::string_view unexpected_text, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected_text, expected);
}
std::string invalid_value(const nlohmann::json& got, std::string_view expected) {
    return invalid_value(std::string_view(unexpected(got)), expected);
}

std::string with_position(std::string_view detail, std::size_t line, std::size_t column) {
    return fmt::format("{} at line {} column {}", detail, line, column);
}

std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields) {
    return fmt::format("invalid length {}, expected struct {} with {} elements", length, record,
                       fields);
}

std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}
std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}

std::string unknown_variant(std::string_view value,
                            std::initializer_list<std::string_view> expected) {
    const std::string got = echoed(value);
    std::string list;
    size_t i = 0;
    for (auto e : expected) {
        // Two names read "`a` or `b`"; three or more are separated by commas and introduced by
        // "one of" below.
        if (i > 0)
            list += expected.size() == 2 ? " or " : ", ";
        list += fmt::format("`{}`", e);
        ++i;
    }
    if (expected.size() == 0)
        return fmt::format("unknown variant `{}`, there are no variants", got);
    if (expected.size() == 1)
        return fmt::format("unknown variant `{}`, expected {}", got, list);
    if (expected.size() == 2)
        return fmt::format("unknown variant `{}`, expected {}", got, list);
    return fmt::format("unknown variant `{}`, expected one of {}", got, list);
}

} // namespace brindlet::json_errors
