// The core's own user-facing texts in the language the front end chose (`ui_lang`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::shell {

using TextArgs = std::vector<std::string>;

// The Lithuanian text when `ui_lang` is missing, empty, unreadable or exactly "lt", else
// notification_texts(ui_lang, english, args). Placeholders are filled on both paths.
std::string localize(state::AppState& state, std::string_view lithuanian, std::string_view english,
                     const TextArgs& args = {});

// The table's translation of `english` into `lang`, or `english` itself, with "{0}", "{1}", ...
// replaced index by index over the whole current text.
std::string notification_texts(std::string_view lang, std::string_view english,
                               const TextArgs& args = {});

// Fills "{i}" with args[i] for i = 0, 1, ... in order.
std::string fill_placeholders(std::string text, const TextArgs& args);

// The product's web site, as the build names it (BRINDLET_SITE_URL); empty for none.
std::string_view site_url();

// True when `ui_lang` reads, is non-empty and is not exactly "lt".
bool ui_lang_not_lithuanian(state::AppState& state);

} // namespace brindlet::shell
