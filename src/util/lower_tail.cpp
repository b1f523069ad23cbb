#include "util/lower_tail.h"

#include "util/text.h"
#include "util/utf8.h"

namespace brindlet::text {

namespace {

std::string_view last_code_points(std::string_view s, std::size_t n) {
    std::size_t at = s.size();
    for (std::size_t count = 0; count < n && at > 0; ++count)
        at = last_char_start(s.substr(0, at));
    return s.substr(at);
}

} // namespace

std::string to_lower_tail(std::string_view s, std::size_t n) {
    // Root-locale lower-casing looks at neighbours only for a capital sigma and never maps a
    // code point to none, so the end of a valid text lowers alone to the end of the whole; the
    // margin keeps the last n inside it.
    constexpr std::size_t kMargin = 16;
    const std::string_view end = last_code_points(s, n + kMargin);
    const bool alone =
        end.size() < s.size() && utf8::is_valid(s) && end.find("\u03a3") == std::string_view::npos;
    return std::string(last_code_points(to_lower(alone ? end : s), n));
}

} // namespace brindlet::text
