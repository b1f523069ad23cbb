/*
 * Converts between mail HTML and plain text and picks pieces out of HTML, by scanning for tags
 * rather than building a tree. Searches run on an ASCII-lowered copy while the text is taken from
 * the original, so offsets in the two must agree. text_to_html hands each run of characters
 * between white space to linkify, which escapes it and wraps web and mail addresses in links.
 * html_to_plain and cut_quoted_original both finish in tidy_lines. html_body_fragment reduces a
 * document to its head styles and body content.
 */
#include "gmail/html.h"

#include "util/text.h"

#include <array>

namespace brindlet::gmail {
namespace {

// `from` must not be empty, as an empty text is found at every position and the loop would not
// end. The search goes on after the inserted text, so a replacement is not itself replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// `at` may equal the text's size but not pass it, or substr throws. Callers pass at most one past
// an index inside the text.
bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// Tells a whole tag name from the start of a longer one: after "head", the "e" of "header" is no
// end. The end of the input counts as one.
bool ends_tag_name(std::string_view lower, std::size_t at) {
    if (at >= lower.size())
        return true;
    char c = lower[at];
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>';
}

// Split at line feeds, dropping the carriage return of a CR LF.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = text.find('\n', start);
        // Without a line feed the length is npos, which takes the rest. The last line is added
        // even when empty, so the result has at least one line.
        std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            return lines;
        start = lf + 1;
    }
}

// Non-empty lines each with a line feed; a run of blank lines becomes one line feed.
std::string tidy_lines(std::string_view text, bool trim_start) {
    std::string out;
    bool in_blank_run = false;
    for (std::string_view line : split_lines(text)) {
        line = trim_start ? text::trim(line) : text::trim_end(line);
        if (!text::trim(line).empty()) {
            out.append(line);
            out += '\n';
            in_blank_run = false;
        } else if (!in_blank_run) {
            out += '\n';
            in_blank_run = true;
        }
    }
    return std::string(text::trim(out));
}

bool is_trailing_punct(char32_t cp) {
    switch (cp) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ')':
    case ']':
    case '}':
    case 0xBB:
    case '"':
    case '\'':
    // U+201C is in both sets, since it closes a quotation in some languages and opens it in
    // others. The straight quotes are in both for the same reason.
    case 0x201C:
    case 0x201D:
        return true;
    default:
        return false;
    }
}

bool is_leading_punct(char32_t cp) {
    switch (cp) {
    case '(':
    case '[':
    case '{':
    case 0xAB:
    case '"':
    case '\'':
    case 0x201E:
    case 0x201C:
        return true;
    default:
        return false;
    }
}

bool is_mail_char(char32_t cp) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))
        return true;
    if (cp == '%' || cp == '+' || cp == '-' || cp == '.' || cp == '@' || cp == '_')
        return true;
    // Below 178 the only letters or digits past ASCII are letters (from 170 on).
    return cp >= 170 && text::is_letter_or_digit(cp);
}

// Needs something before the "@", a dot after it and no dot at the end, so "a@b" is refused. The
// check of back() comes after the search for "@", which has by then shown that the text is not
// empty.
bool is_mail_address(std::string_view core) {
    std::size_t at = core.find('@');
    if (at == std::string_view::npos || at == 0 ||
        core.find('.', at + 1) == std::string_view::npos || core.back() == '.')
        return false;
    for (std::size_t i = 0, length = 0; i < core.size(); i += length) {
        if (!is_mail_char(text::decode_at(core, i, length)))
            return false;
    }
    return true;
}

std::optional<std::string> link_target(std::string_view core) {
    std::string lower = text::to_lower(core);
    if ((lower.starts_with("http://") || lower.starts_with("https://")) && core.size() > 8)
        return std::string(core);
    if (lower.starts_with("www.") && core.size() > 4 && core.find('.', 4) != std::string_view::npos)
        return "https://" + std::string(core);
    if (is_mail_address(core))
        return "mailto:" + std::string(core);
    return std::nullopt;
}

} // namespace

// A single quote passes unchanged, so an attribute built from the result must stand in double
// quotes, as in linkify.
std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape_html(std::string_view text) {
    std::string out(text);
    replace_all(out, "&#39;", "'");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&nbsp;", " ");
    // The ampersand comes last: "&amp;lt;" has to end as the text "&lt;", and decoding "&amp;"
    // first would turn it into "<".
    replace_all(out, "&amp;", "&");
    return out;
}

std::string html_to_plain(std::string_view html) {
    static constexpr std::array<std::string_view, 3> skipped = {"style", "script", "head"};
    static constexpr std::array<std::string_view, 5> breaking = {"<br", "<p", "<div", "<tr", "<li"};
    std::string lower = text::ascii_lower(html);
    std::string out;
    std::size_t i = 0;
    bool stopped = false;
    // Each round either copies the text up to the next "<", jumps over a whole skipped element, or
    // passes one tag. In "a<br>b" that gives "a", a line feed and "b".
    while (i < html.size() && !stopped) {
        if (html[i] != '<') {
            std::size_t next = html.find('<', i);
            out.append(html.substr(i, next == std::string_view::npos ? next : next - i));
            i = next == std::string_view::npos ? html.size() : next;
            continue;
        }
        bool skipped_element = false;
        for (std::string_view name : skipped) {
            if (!starts_with(lower, i + 1, name) || !ends_tag_name(lower, i + 1 + name.size()))
                continue;
            std::string closing = "</" + std::string(name) + ">";
            std::size_t close = lower.find(closing, i);
            // Without its closing tag the element is taken to run to the end, so the rest of the
            // input is dropped.
            if (close == std::string::npos) {
                stopped = true;
            } else {
                i = close + closing.size();
            }
            skipped_element = true;
            break;
        }
        if (skipped_element)
            continue;
        // These are prefixes without a check of the name's end, and opening tags only: a closing
        // tag adds no line feed.
        for (std::string_view prefix : breaking) {
            if (starts_with(lower, i, prefix)) {
                out += '\n';
                break;
            }
        }
        std::size_t gt = html.find('>', i);
        // A tag that never closes ends the text; what was gathered before it is kept.
        if (gt == std::string_view::npos)
            break;
        i = gt + 1;
    }
    // Entities are decoded only after the tags are gone, so "&lt;b&gt;" stays in the text as "<b>"
    // and is not stripped as a tag.
    return tidy_lines(unescape_html(out), true);
}

// Splits the word into leading marks, core and trailing marks, and writes all three escaped, so no
// character is lost. "(abc)," gives "(", "abc" and "),". The trailing side is peeled first, so a
// word such as "..." is all trailing and has an empty core.
void linkify(std::string_view word, std::string& out) {
    if (word.empty())
        return;
    std::string_view rest = word;
    while (!rest.empty()) {
        // Steps back by whole characters, since marks such as U+201D take three bytes in UTF-8.
        std::size_t start = text::last_char_start(rest);
        std::size_t length = 0;
        if (!is_trailing_punct(text::decode_at(rest, start, length)))
            break;
        rest = rest.substr(0, start);
    }
    std::string_view trailing = word.substr(rest.size());
    std::size_t lead_end = 0;
    while (lead_end < rest.size()) {
        std::size_t length = 0;
        if (!is_leading_punct(text::decode_at(rest, lead_end, length)))
            break;
        lead_end += length;
    }
    std::string_view leading = rest.substr(0, lead_end);
    std::string_view core = rest.substr(lead_end);

    out += escape_html_text(leading);
    std::optional<std::string> target = core.empty() ? std::nullopt : link_target(core);
    if (target) {
        out += "<a href=\"" + escape_html_text(*target) + "\">" + escape_html_text(core) + "</a>";
    } else {
        out += escape_html_text(core);
    }
    out += escape_html_text(trailing);
}

std::string text_to_html(std::string_view text) {
    std::string out;
    std::size_t word_start = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        char32_t cp = text::decode_at(text, i, length);
        if (!text::is_white_space(cp))
            continue;
        // Two white space characters in a row give an empty word here, which linkify ignores. The
        // white space itself is copied unchanged, line feeds included.
        linkify(text.substr(word_start, i - word_start), out);
        out.append(text.substr(i, length));
        word_start = i + length;
    }
    // The last word has no white space after it and is written here.
    linkify(text.substr(word_start), out);
    return out;
}

// Each entry holds the start and end offsets of the value in `html`, the end being the closing
// quote, and the value in its original case. With "src=" at 5, the quote is at 9 and the value
// starts at 10. Sources without quotes are passed over.
std::vector<ImgSource> find_img_sources(std::string_view html) {
    std::string lower = text::ascii_lower(html);
    std::vector<ImgSource> sources;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = lower.find("<img", pos);
        if (open == std::string::npos)
            return sources;
        std::size_t tag_end = lower.find('>', open);
        if (tag_end == std::string::npos)
            tag_end = lower.size();
        // The view is cut only at the end, so its offsets are still those of the whole document,
        // and neither search runs into the next tag.
        std::string_view tag = std::string_view(lower).substr(0, tag_end);
        std::size_t src = tag.find("src=", open);
        // The bound also makes sure that there is a character after "src=" to read.
        if (src != std::string_view::npos && src + 4 < tag_end) {
            char quote = html[src + 4];
            if (quote == '"' || quote == '\'') {
                std::size_t close = tag.find(quote, src + 5);
                if (close != std::string_view::npos)
                    sources.push_back(
                        {src + 5, close, std::string(html.substr(src + 5, close - src - 5))});
            }
        }
        pos = std::max(tag_end, open + 4);
    }
}

// `needle` must already be in lower case, as only the text is lowered. The answer is an offset
// into the whole text, not into the part searched.
std::optional<std::size_t> find_ignore_case(std::string_view text, std::string_view needle,
                                            std::size_t start) {
    if (start > text.size())
        return std::nullopt;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a start inside a character finds
    // nothing.
    if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        return std::nullopt;
    std::size_t found = text::ascii_lower(text.substr(start)).find(needle);
    if (found == std::string::npos)
        return std::nullopt;
    return start + found;
}

std::string remove_element(std::string_view html, std::string_view tag) {
    std::string text(html);
    std::string opening = "<" + std::string(tag);
    std::string closing = "</" + std::string(tag) + ">";
    // The search starts at 0 again after each erase, so it also meets an opening that the erase
    // has just joined together. Each round removes at least the opening, which ends the loop.
    while (std::optional<std::size_t> open = find_ignore_case(text, opening, 0)) {
        std::optional<std::size_t> close = find_ignore_case(text, closing, *open);
        // An element without its closing tag is removed to the end of the text.
        std::size_t end = close ? *close + closing.size() : text.size();
        text.erase(*open, end - *open);
    }
    return text;
}

std::string html_body_fragment(std::string_view html) {
    std::string text = remove_element(html, "script");
    std::string styles;
    std::optional<std::size_t> head = find_ignore_case(text, "<head", 0);
    std::optional<std::size_t> head_end =
        head ? find_ignore_case(text, "</head>", *head) : std::nullopt;
    if (head && head_end) {
        // A view into `text`, so `text` must not change until the styles are copied out; the head
        // is removed only after this block.
        std::string_view inside = std::string_view(text).substr(*head, *head_end - *head);
        std::size_t pos = 0;
        while (std::optional<std::size_t> style = find_ignore_case(inside, "<style", pos)) {
            std::optional<std::size_t> style_end = find_ignore_case(inside, "</style>", *style);
            if (!style_end)
                break;
            // 8 is the length of "</style>", so the copied piece includes its closing tag.
            pos = *style_end + 8;
            styles.append(inside.substr(*style, pos - *style));
        }
    }
    text = remove_element(text, "head");

    std::string content = text;
    // Without a body tag the whole remaining text is the content. Without a closing tag the
    // content runs to the end, which is why "</html>" may still be in it below.
    if (std::optional<std::size_t> body = find_ignore_case(text, "<body", 0)) {
        std::size_t gt = text.find('>', *body);
        std::size_t start = gt == std::string::npos ? *body : gt + 1;
        std::optional<std::size_t> end = find_ignore_case(text, "</body>", start);
        content = text.substr(start, end ? *end - start : std::string::npos);
    }
    replace_all(content, "</html>", "");
    replace_all(content, "</HTML>", "");
    if (std::optional<std::size_t> open = find_ignore_case(content, "<html", 0)) {
        std::size_t gt = content.find('>', *open);
        if (gt != std::string::npos)
            content.erase(*open, gt + 1 - *open);
    }
    return styles + std::string(text::trim(content));
}

// Walks the lines until one looks like the head of a quoted original and drops everything from
// there on. Lines starting with ">" are left out one by one, so an answer written between quoted
// lines is kept.
std::string cut_quoted_original(std::string_view text) {
    std::vector<std::string_view> kept;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view trimmed = text::trim(lines[index]);
        std::string lower = text::to_lower(trimmed);
        bool reply_header =
            lower.ends_with("wrote:") || lower.ends_with("rašė:") || lower.ends_with("rase:");
        bool original_marker = lower.starts_with("-----original message");
        // A line of underscores alone gives npos, which also passes ">= 16", so the size test is
        // what refuses a short one: 10 underscores fail, 20 pass.
        bool underscores = trimmed.size() >= 16 && trimmed.find_first_not_of('_') >= 16;
        // The blank line is looked for among the kept lines, so quoted lines dropped in between do
        // not count. A "From: " in the middle of a paragraph does not cut the text.
        bool from_after_blank = index > 0 &&
                                (lower.starts_with("from: ") || lower.starts_with("nuo: ")) &&
                                !kept.empty() && text::trim(kept.back()).empty();
        if (reply_header || original_marker || underscores || from_after_blank)
            break;
        if (trimmed.starts_with('>'))
            continue;
        kept.push_back(lines[index]);
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined.append(kept[i]);
    }
    return tidy_lines(joined, false);
}

} // namespace brindlet::gmail
