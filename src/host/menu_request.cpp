/*
 * Checks the JSON arguments of a menu request, turns them into a MenuRequest and encodes the
 * answer. Nothing is returned in part: the first bad entry fails the whole request.
 */
#include "host/menu_request.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlet::host {

namespace {
// The limit is inclusive: 50 entries pass and 51 are refused, as is an empty list.
constexpr std::size_t kMaxEntries = 50;
constexpr const char* kShape = "invalid args: value is {items: [{id, text}], x, y}";

bool nonempty_string(const nlohmann::json& entry, const char* key) {
    const auto field = entry.find(key);
    return field != entry.end() && field->is_string() &&
           !field->get_ref<const std::string&>().empty();
}
} // namespace

Result<MenuRequest> read_menu_request(const nlohmann::json& args) {
    if (!args.is_object())
        return fail(kShape);
    const auto items = args.find("items");
    // Both coordinates must be JSON integers; 10 passes, while 10.0 and "10" fail.
    const auto x = args.find("x");
    const auto y = args.find("y");
    if (items == args.end() || !items->is_array() || items->empty() ||
        items->size() > kMaxEntries || x == args.end() || !x->is_number_integer() ||
        y == args.end() || !y->is_number_integer())
        return fail(kShape);
    MenuRequest request;
    request.x = x->get<int>();
    request.y = y->get<int>();
    for (const auto& item : *items) {
        if (!item.is_object() || !nonempty_string(item, "id") || !nonempty_string(item, "text"))
            return fail(kShape);
        MenuEntry entry{item["id"].get<std::string>(), item["text"].get<std::string>()};
        // The answer consists of the id alone, so two entries sharing one could not be told apart.
        // With at most 50 entries a plain scan is enough.
        if (std::any_of(request.entries.begin(), request.entries.end(),
                        [&](const MenuEntry& e) { return e.id == entry.id; }))
            return fail("invalid args: menu ids repeat");
        request.entries.push_back(std::move(entry));
    }
    return request;
}

// Null means that nothing was chosen and gives the JSON null. An id is quoted, so one that reads
// null comes out as "null" in quotes and stays distinct.
std::string menu_answer(const std::string* chosen_id) {
    return chosen_id ? nlohmann::json(*chosen_id).dump() : "null";
}

} // namespace brindlet::host
