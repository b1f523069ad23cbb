// The self-contained page the browser shows at the end of a sign-in.
#pragma once

#include <string>
#include <string_view>

namespace brindlet::auth {

// The text in the page language: Lithuanian for "" and "lt", else the English one translated by
// the notification table.
std::string page_text(std::string_view lang, std::string_view lithuanian, std::string_view english);

// Every slot replaced in order, each everywhere; the title, detail (trimmed), sub-line and
// footer escaped, and the language too.
std::string render_sign_in_page(std::string_view lang, bool ok, std::string_view title,
                                std::string_view detail);
std::string render_failure_page(std::string_view lang, std::string_view lithuanian_title,
                                std::string_view english_title, std::string_view detail);

std::string escape_html(std::string_view text);

} // namespace brindlet::auth
