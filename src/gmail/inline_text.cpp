/*
 * Builds the readable body of a message from its parts and makes safe-to-store names for parts
 * that carry none. A caller walking a MIME tree turns each leaf into an InlineText, then folds the
 * children of a multipart with alternative_text or sequence_text, so results travel from the
 * leaves up to the root. An unset member means that form does not exist, which differs from an
 * empty string. The functions share no state.
 */
#include "gmail/inline_text.h"

#include "gmail/html.h"
#include "util/text.h"

namespace brindlet::gmail {
namespace {

bool blank(const std::optional<std::string>& text) {
    return !text || text::trim(*text).empty();
}

void append_piece(std::string& out, std::string_view piece) {
    // Pieces end up one blank line apart: "a" then "b" gives "a\n\nb", and "a\n" then "b" gives
    // the same.
    if (!out.empty())
        out += out.ends_with('\n') ? "\n" : "\n\n";
    out += piece;
}

} // namespace

InlineText alternative_text(const std::vector<InlineText>& children) {
    InlineText out;
    for (const InlineText& child : children) {
        // The two forms are chosen independently, so they may come from different children.
        if (!out.plain && child.plain)
            out.plain = child.plain;
        if (!out.html && child.html)
            out.html = child.html;
    }
    return out;
}

InlineText sequence_text(const std::vector<InlineText>& children) {
    bool any_plain = false;
    bool any_html = false;
    for (const InlineText& child : children) {
        any_plain = any_plain || child.plain;
        any_html = any_html || child.html;
    }
    InlineText out;
    // A lone child is passed on untouched; the joining below would turn a plain text of only white
    // space into an empty one.
    if (children.size() == 1)
        return children.front();
    if (any_plain) {
        std::string plain;
        for (const InlineText& child : children) {
            if (!blank(child.plain))
                append_piece(plain, *child.plain);
            else if (!blank(child.html))
                append_piece(plain, html_to_plain(*child.html));
        }
        out.plain = std::move(plain);
    }
    // Without HTML in any child the member stays unset. An HTML child is taken even if empty.
    if (any_html) {
        std::string html;
        for (const InlineText& child : children) {
            if (child.html)
                html += *child.html;
            else if (!blank(child.plain))
                html += "<pre style=\"white-space: pre-wrap\">" + escape_html_text(*child.plain) +
                        "</pre>";
        }
        out.html = std::move(html);
    }
    return out;
}

std::string enriched_to_plain(std::string_view enriched) {
    std::string out;
    std::size_t breaks = 0;
    int param = 0; // inside <param>, whose text is no content
    // Breaks are held back until content follows, and commands do not flush them, so
    // "a\n<bold>\nb" counts two breaks and gives "a\nb".
    auto flush_breaks = [&] {
        if (breaks == 1)
            out += ' ';
        else if (breaks > 1)
            out.append(breaks - 1, '\n');
        breaks = 0;
    };
    for (std::size_t i = 0; i < enriched.size(); ++i) {
        const char c = enriched[i];
        if (c == '\r')
            continue;
        if (c == '\n') {
            ++breaks;
            continue;
        }
        // Must be tested before the single "<", or the pair would be read as the start of a
        // command.
        if (c == '<' && i + 1 < enriched.size() && enriched[i + 1] == '<') {
            flush_breaks();
            if (param == 0)
                out += '<';
            ++i;
            continue;
        }
        if (c == '<') {
            const std::size_t close = enriched.find('>', i);
            if (close == std::string_view::npos)
                break;
            const std::string command = text::ascii_lower(enriched.substr(i + 1, close - i - 1));
            if (command == "param")
                ++param;
            else if (command == "/param" && param > 0)
                --param;
            i = close;
            continue;
        }
        flush_breaks();
        if (param == 0)
            out += c;
    }
    // Trailing breaks, however many, become one line feed.
    if (breaks > 0)
        out += '\n';
    return out;
}

bool bare_text_type(std::string_view content_type) {
    return text::ascii_lower(text::trim(content_type.substr(0, content_type.find(';')))) == "text";
}

std::string generated_filename(std::string_view mime_type) {
    const std::size_t slash = mime_type.rfind('/');
    return "priedas." +
           std::string(slash == std::string_view::npos ? mime_type : mime_type.substr(slash + 1));
}

std::string nested_message_filename(std::string_view subject) {
    std::string name;
    for (char c : text::trim(subject)) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte keeps UTF-8 text intact: as a signed char, bytes from 0x80 up would be
        // negative and count as controls.
        name += c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    return (name.empty() ? std::string("message") : name) + ".eml";
}

} // namespace brindlet::gmail
