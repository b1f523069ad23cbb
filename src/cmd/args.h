// Strict reading of a command's JSON arguments, driven by its table row.
#pragma once

#include "cmd/command_table.h"
#include "util/result.h"

#include <any>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brindlet::cmd {

// Reads one record argument (an object) into its typed form; the error is the reader's detail,
// such as "missing field `cc`".
using RecordReader = std::function<Result<std::any>(const nlohmann::json& value)>;

// One reader per record name. Without one, a record argument is handed on as its raw json.
void register_record_reader(std::string_view record, RecordReader reader);

// A decoded argument: none (an optional one absent or null) or the value of its kind.
using ArgValue =
    std::variant<std::monostate, std::string, std::int64_t, bool, std::uint32_t,
                 std::vector<std::string>, nlohmann::json, std::any, std::vector<std::any>>;

// The decoded arguments of one call, looked up by key. Asking for a key the command does not
// have, or as another kind, is a programming error.
class Args {
public:
    const std::string& str(std::string_view key) const { return get<std::string>(key); }
    std::optional<std::string> opt_str(std::string_view key) const {
        return optional<std::string>(key);
    }
    std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
    std::optional<std::int64_t> opt_i64(std::string_view key) const {
        return optional<std::int64_t>(key);
    }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::optional<bool> opt_bool(std::string_view key) const { return optional<bool>(key); }
    std::optional<std::uint32_t> count(std::string_view key) const {
        return optional<std::uint32_t>(key);
    }
    const std::vector<std::string>& strings(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    const nlohmann::json& any(std::string_view key) const { return get<nlohmann::json>(key); }

    // The record as its reader made it (or the raw json when no reader is registered).
    template <class T> const T& record(std::string_view key) const {
        return std::any_cast<const T&>(get<std::any>(key));
    }
    template <class T> std::vector<T> records(std::string_view key) const {
        std::vector<T> out;
        for (const auto& item : get<std::vector<std::any>>(key))
            out.push_back(std::any_cast<const T&>(item));
        return out;
    }

private:
    friend Result<Args> read_args(const CommandSpec& spec, std::string_view args_text);

    const ArgValue& value(std::string_view key) const;
    template <class T> const T& get(std::string_view key) const { return std::get<T>(value(key)); }
    template <class T> std::optional<T> optional(std::string_view key) const {
        const auto& v = value(key);
        if (std::holds_alternative<std::monostate>(v))
            return std::nullopt;
        return std::get<T>(v);
    }

    std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// Reads the arguments in table order from the request's args text. The first failing argument
// ends the reading; its error is the complete text for the page.
Result<Args> read_args(const CommandSpec& spec, std::string_view args_text);

} // namespace brindlet::cmd
