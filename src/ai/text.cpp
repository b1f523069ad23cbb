/*
 * Prepares mail text for AI prompts and tidies the replies. Bodies are split into lines, stripped
 * of quoted history and shortened by characters rather than bytes, so a cut never splits a UTF-8
 * sequence; thread_lines and style_samples build on those steps. Replies go the other way, through
 * the JSON span finder or the Markdown stripper. The functions share no state, and the line views
 * they pass around point into the caller's text.
 */
#include "ai/text.h"

#include "gmail/html.h"
#include "util/text.h"

#include <array>
#include <ctime>

namespace brindlet::ai {
namespace {

// Lines at "\n", each without the "\r" just before it.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views are valid only as long as the text behind them. Empty text gives one empty line,
    // and a final "\n" gives a last empty line: "a\r\nb\n" becomes "a", "b", "".
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t cut = text.find('\n');
        std::string_view line = text.substr(0, cut);
        if (cut != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (cut == std::string_view::npos)
            return lines;
        text.remove_prefix(cut + 1);
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Expects a trimmed line, since the tests look at its very start and end. Lower-casing makes "On
// Monday Ona wrote:" match "on " and "wrote:".
bool history_header(std::string_view trimmed_line) {
    const std::string lower = text::to_lower(trimmed_line);
    return (lower.starts_with("on ") && lower.ends_with("wrote:")) || lower.ends_with("rašė:") ||
           lower.starts_with("-----original message") ||
           lower.starts_with("---------- persiųstas") || lower.starts_with("---------- forwarded");
}

// Steps by whole code points, so white space that takes several bytes in UTF-8 is skipped as one
// unit.
std::string_view skip_leading_blanks(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t length = 0;
        if (!text::is_white_space(text::decode_at(line, i, length)))
            break;
        i += length;
    }
    return line.substr(i);
}

// The search resumes where the erased text stood, so marks that meet after an erase go too: "****"
// with "**" becomes empty.
void erase_all(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

Result<std::string> parse_ai_json(std::string_view text, char open, char close) {
    const std::size_t first = text.find(open);
    const std::size_t last = text.rfind(close);
    // An opening mark that comes only after the last closing one, as in "} {", is no span either.
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last)
        return fail("AI grąžino netinkamą atsakymą");
    return std::string(text.substr(first, last - first + 1));
}

std::string truncate_chars(std::string_view text, std::size_t n) {
    const std::string_view head = text::first_chars(text, n);
    if (head.size() == text.size())
        return std::string(text);
    return std::string(head) + std::string(kCutMarker);
}

std::string ai_body_text(std::string_view text) {
    std::string cut = gmail::cut_quoted_original(text);
    // A message that consists of nothing but a quoted original would otherwise reach the AI empty.
    if (text::trim(cut).empty())
        return std::string(text);
    return cut;
}

std::string cut_quoted_history(std::string_view text) {
    std::vector<std::string> kept;
    for (std::string_view line : lines_of(text)) {
        const std::string_view trimmed = text::trim(line);
        // A quoted line is skipped on its own, so answers written between quotes stay; a history
        // header ends the text. "Taip\n> Ar tinka?\nGerai" becomes "Taip\nGerai".
        if (trimmed.starts_with('>'))
            continue;
        if (history_header(trimmed))
            break;
        kept.emplace_back(line);
    }
    return std::string(text::trim(joined(kept)));
}

std::string strip_markdown(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : lines_of(text)) {
        std::string cleaned(line);
        if (std::string_view rest = skip_leading_blanks(line); rest.starts_with('#')) {
            // A line of only "#" has no other character to find; the min turns npos into the
            // line's size and leaves it empty.
            rest.remove_prefix(std::min(rest.find_first_not_of('#'), rest.size()));
            cleaned = std::string(skip_leading_blanks(rest));
        }
        if (std::string_view rest = skip_leading_blanks(cleaned); rest.starts_with("* "))
            cleaned = "- " + std::string(rest.substr(2));
        for (std::string_view mark : {"**", "__", "`"})
            erase_all(cleaned, mark);
        out.push_back(std::move(cleaned));
    }
    return std::string(text::trim(joined(out)));
}

std::vector<std::string> thread_lines(const std::vector<records::MessageView>& messages,
                                      std::size_t n) {
    std::vector<std::string> lines;
    for (const auto& m : messages) {
        const std::string body = cut_quoted_history(m.body_text);
        std::string head(text::first_chars(body, n));
        // Each line break becomes one space, which keeps the entry on a single line and its length
        // within n characters.
        for (char& c : head)
            if (c == '\n' || c == '\r')
                c = ' ';
        lines.push_back(m.thread_id + " | Nuo: " + m.from_addr + " | Kam: " + m.to_addr +
                        " | Tema: " + m.subject + " | " + head);
    }
    return lines;
}

std::vector<records::MessageView>
visible_thread_messages(std::vector<records::MessageView> messages) {
    std::erase_if(messages, [](const records::MessageView& m) {
        std::string_view rest = m.labels;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            // Labels are compared whole between commas, so "INBOX,DRAFT" is dropped while a longer
            // label that merely contains the word is kept.
            if (piece == "DRAFT" || piece == "TRASH")
                return true;
            if (comma == std::string_view::npos)
                return false;
            rest.remove_prefix(comma + 1);
        }
    });
    return messages;
}

std::vector<std::string> style_samples(const std::vector<records::MessageView>& messages,
                                       std::size_t n) {
    std::vector<std::string> samples;
    for (const auto& m : messages) {
        if (samples.size() >= n)
            break;
        // The length test runs on the text without history, so a short answer above a long quote
        // does not count as a sample.
        const std::string own = cut_quoted_history(m.body_text);
        if (text::scalar_length(own) <= 20)
            continue;
        samples.push_back("<laiskas>\n" + truncate_chars(own, 1500) + "\n</laiskas>");
    }
    return samples;
}

std::string local_time_text(std::int64_t ms, const char* format) {
    // Division rounds toward zero, so a negative remainder takes one more second off to round
    // down: -1500 ms gives -1 - 1 = -2 s.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm parts{};
    if (!::localtime_r(&seconds, &parts))
        return {};
    char out[64];
    // strftime returns 0 when the result does not fit the buffer, which makes the text empty.
    const std::size_t n = std::strftime(out, sizeof out, format, &parts);
    return std::string(out, n);
}

std::string today() {
    return local_time_text(std::time(nullptr) * 1000LL, "%Y-%m-%d");
}

} // namespace brindlet::ai
