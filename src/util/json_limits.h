// Outside JSON read with a bound on its nesting. Copying, comparing and writing a value recurse
// once per level, so a value nested far deeper than any page sends would overflow the stack.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

namespace brindlet::json {

// Levels of arrays and objects one top-level value may hold.
inline constexpr int kMaxNesting = 512;

// The detail of a value refused for its nesting.
inline constexpr std::string_view kTooDeepText = "recursion limit exceeded";

struct BoundedJson {
    nlohmann::json value; // discarded when the text is not JSON
    // Top-level keys whose value nests deeper than kMaxNesting ("" for a top level that is not
    // an object); what lies beyond the limit was dropped, not read.
    std::set<std::string, std::less<>> too_deep;
};

BoundedJson parse_bounded(std::string_view text);

} // namespace brindlet::json
