// A page's pop-up menu request, read from its arguments without a desktop: the entries and where
// the menu opens.
#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace brindlet::host {

struct MenuEntry {
    std::string id;
    std::string text;
};

struct MenuRequest {
    std::vector<MenuEntry> entries;
    // The menu's top-left corner in the page's pixels, from the web view's top-left corner.
    int x = 0;
    int y = 0;
};

// `args` is {"items": [{"id", "text"}...], "x", "y"}: at least one and at most 50 entries, each
// with a non-empty id and text, distinct ids, and integer coordinates.
Result<MenuRequest> read_menu_request(const nlohmann::json& args);

// The answer's JSON: the chosen entry's id, or null when the menu was dismissed.
std::string menu_answer(const std::string* chosen_id);

} // namespace brindlet::host
