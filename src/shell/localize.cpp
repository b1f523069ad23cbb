/*
 * Picks the text for the stored interface language and fills in its arguments. Lithuanian comes
 * straight from the caller, while other languages go through the table with the English text as
 * the key and as the fallback. The setting is read again on each call, so a changed language takes
 * effect at once.
 */
#include "shell/localize.h"

#include "db/settings.h"
#include "shell/notification_table.h"
#include "state/app_state.h"

#include <algorithm>
#include <fmt/format.h>

namespace brindlet::shell {
namespace {

std::string ui_lang(state::AppState& state) {
    // Without a database the language is empty, which callers treat as Lithuanian.
    if (!state.main_db)
        return {};
    return db::db_get_setting(*state.main_db, "ui_lang").value_or(std::string());
}

std::string_view translation(std::string_view lang, std::string_view english) {
    // Codes match exactly, so "de-AT" gets the English text.
    auto code = std::find(kTableLanguages.begin(), kTableLanguages.end(), lang);
    if (code == kTableLanguages.end())
        return english;
    const auto& rows = text_rows();
    auto row = std::find_if(rows.begin(), rows.end(),
                            [english](const TextRow& r) { return r.english == english; });
    if (row == rows.end())
        return english;
    // The position of the code is the column: "es" is at 2, so translations[2].
    return row->translations[static_cast<std::size_t>(code - kTableLanguages.begin())];
}

} // namespace

std::string fill_placeholders(std::string text, const TextArgs& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The doubled braces are literal ones: i = 0 gives "{0}".
        const std::string placeholder = fmt::format("{{{}}}", i);
        std::string out;
        std::size_t from = 0;
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, from)) {
            out.append(text, from, at - from).append(args[i]);
            // The search resumes after the inserted argument, so an argument holding its own
            // placeholder cannot loop. A later index is still filled inside it: "{0}" with "{1}"
            // and "x" ends as "x".
            from = at + placeholder.size();
        }
        out.append(text, from);
        text = std::move(out);
    }
    return text;
}

std::string notification_texts(std::string_view lang, std::string_view english,
                               const TextArgs& args) {
    return fill_placeholders(std::string(translation(lang, english)), args);
}

std::string localize(state::AppState& state, std::string_view lithuanian, std::string_view english,
                     const TextArgs& args) {
    const std::string lang = ui_lang(state);
    if (lang.empty() || lang == "lt")
        return fill_placeholders(std::string(lithuanian), args);
    return notification_texts(lang, english, args);
}

bool ui_lang_not_lithuanian(state::AppState& state) {
    const std::string lang = ui_lang(state);
    return !lang.empty() && lang != "lt";
}

} // namespace brindlet::shell
