// How large and what a value the page sends may be, by what the value is: refused at the
// argument reader before anything is built of it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::cmd {

enum class ValueKind {
    name, // labels, projects, account names, closed sets: characters, no control or bidi controls
    id,   // message, thread, draft and account ids, addresses, tokens, file names of mail
    path, // a file on this machine: no NUL or line break
    url,  // an address handed to a browser or a client: no NUL or line break
    text, // a message text, a question, a search, HTML
    data, // Base64 of a file or an attachment
};

// The largest message the outgoing path takes, and so the largest text of one value.
inline constexpr std::size_t kLargestText = 25u << 20;
inline constexpr std::size_t kLargestData = (kLargestText + 2) / 3 * 4;
// The whole argument text of one call: a draft at its largest with room for its other fields.
inline constexpr std::size_t kLargestRequest = 48u << 20;
inline constexpr std::size_t kLargestName = 256; // characters
inline constexpr std::size_t kLargestId = 4096;
inline constexpr std::size_t kLargestPath = PATH_MAX - 1; // PATH_MAX counts the final NUL
inline constexpr std::size_t kLargestUrl = 65'536;

// The kind of the value under `key`, in the page's camel case or a record's snake case; a key
// not listed is a text.
ValueKind value_kind(std::string_view key);

// The longest undo delay of a send: it is added to the clock, and a longer one is no undo.
inline constexpr std::int64_t kLongestDelayMs = 86'400'000;

// The reader's detail for a string of that kind it refuses, or none.
std::optional<std::string> refused_string(ValueKind kind, std::string_view value);

// refused_string over every string in `value`: an array's items have its key's kind, an
// object's members their own keys' kinds. A delay outside 0 to kLongestDelayMs is refused too.
std::optional<std::string> refused_value(std::string_view key, const nlohmann::json& value);

// The detail for a whole argument text past kLargestRequest, or none.
std::optional<std::string> refused_request(std::string_view args_text);

} // namespace brindlet::cmd
