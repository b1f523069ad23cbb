#include "util/address.h"

#include "util/text.h"

namespace brindlet::text {

std::string sender_address(std::string_view value) {
    auto s = trim(value);
    auto open = s.rfind('<');
    auto close = s.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        s = s.substr(open + 1, close - open - 1);
    s = trim(s);
    while (s.starts_with('"'))
        s.remove_prefix(1);
    while (s.ends_with('"'))
        s.remove_suffix(1);
    return to_lower(s);
}

} // namespace brindlet::text
