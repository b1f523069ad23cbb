// Small text routines the AI features share: cutting quoted history, shortening with a
// visible marker, one-line renderings, local times, the user's writing samples, finding the
// JSON in a reply and cleaning Markdown out of one.
#pragma once

#include "records/views.h"
#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::ai {

inline constexpr std::string_view kCutMarker = "\n[...sutrumpinta]";

// From the first `open` to the last `close`, both kept; "AI grąžino netinkamą atsakymą" when
// there is no such span. It does not parse.
Result<std::string> parse_ai_json(std::string_view text, char open, char close);

// The first n characters and the marker, or the text itself when it has at most n.
std::string truncate_chars(std::string_view text, std::size_t n);

// The body without its quoted original, or the whole body when nothing else is left.
std::string ai_body_text(std::string_view text);

// Without ">" lines and without everything from the first reply or forward header on; trimmed.
std::string cut_quoted_history(std::string_view text);

// Headings, "* " bullets (as "- "), "**", "__" and "`" removed; trimmed.
std::string strip_markdown(std::string_view text);

// "{thread} | Nuo: {from} | Kam: {to} | Tema: {subject} | {first n characters of the new text}".
std::vector<std::string> thread_lines(const std::vector<records::MessageView>& messages,
                                      std::size_t n);

// Without messages labelled exactly DRAFT or TRASH; order kept.
std::vector<records::MessageView>
visible_thread_messages(std::vector<records::MessageView> messages);

// Unix milliseconds as local time in a strftime format; "" when the time cannot be shown.
std::string local_time_text(std::int64_t ms, const char* format);

// Today's local date, "%Y-%m-%d".
std::string today();

// Up to n samples "<laiskas>\n…\n</laiskas>" of own text longer than 20 characters.
std::vector<std::string> style_samples(const std::vector<records::MessageView>& messages,
                                       std::size_t n);

} // namespace brindlet::ai
