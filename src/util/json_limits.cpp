#include "util/json_limits.h"

namespace brindlet::json {

BoundedJson parse_bounded(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    BoundedJson out;
    std::string key;
    auto keep = [&](int depth, Event event, nlohmann::json& parsed) {
        if (event == Event::key && depth == 1)
            key = parsed.get<std::string>();
        const bool opens = event == Event::array_start || event == Event::object_start;
        // A container opened at depth d is the d-th level of its top-level value.
        if (opens && depth > kMaxNesting) {
            out.too_deep.insert(key);
            return false;
        }
        return true;
    };
    out.value = nlohmann::json::parse(text, keep, /*allow_exceptions=*/false);
    return out;
}

} // namespace brindlet::json
