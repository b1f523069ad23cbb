// The detail texts of strict JSON reading, shared by the command boundary and
// the record codec so both describe a bad value in the same words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace brindlet::json_errors {

// Shortest round-trip form with a ".0" on integral values: 5.0, 1000.0, 1e20, 1.5e-7.
std::string format_float(double v);

// How an unexpected value is named: "floating point `5.0`", "integer `70000`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map".
std::string unexpected_float(double v);
std::string unexpected_signed(std::int64_t v);
std::string unexpected_unsigned(std::uint64_t v);
std::string unexpected_string(std::string_view s);
std::string unexpected_bool(bool b);
std::string unexpected(const nlohmann::json& v);

// "invalid type: <unexpected>, expected <what>"
std::string invalid_type(std::string_view unexpected_text, std::string_view expected);
std::string invalid_type(const nlohmann::json& got, std::string_view expected);
// "invalid value: <unexpected>, expected <what>"
std::string invalid_value(std::string_view unexpected_text, std::string_view expected);
std::string invalid_value(const nlohmann::json& got, std::string_view expected);

// "<detail> at line L column C": the position a reader of JSON text appends.
std::string with_position(std::string_view detail, std::size_t line, std::size_t column);
// invalid length 6, expected struct SendInput with 19 elements
std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields);

std::string missing_field(std::string_view name);   // missing field `name`
std::string duplicate_field(std::string_view name); // duplicate field `name`
// unknown variant `x`, expected `a` or `b` / expected one of `a`, `b`, `c`
std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> expected);

} // namespace brindlet::json_errors
