// Small hand-written scanners between HTML and plain text. They match tag names by ASCII
// case-insensitive prefix; none of them is an HTML parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {

std::string html_to_plain(std::string_view html);
// Links web and mail addresses; white space, line feeds included, is kept as it is.
std::string text_to_html(std::string_view text);
// Appends the HTML form of one word (no white space inside) to `out`.
void linkify(std::string_view word, std::string& out);
std::string escape_html_text(std::string_view text);
std::string unescape_html(std::string_view text);

struct ImgSource {
    std::size_t start; // byte positions of the value inside the HTML
    std::size_t end;
    std::string value;
};
std::vector<ImgSource> find_img_sources(std::string_view html);

// What is worth quoting of a document: the head's style blocks, then the body's content.
std::string html_body_fragment(std::string_view html);
std::string remove_element(std::string_view html, std::string_view tag);
// `needle` is given in lower case.
std::optional<std::size_t> find_ignore_case(std::string_view text, std::string_view needle,
                                            std::size_t start);
// The text without the quoted original message below it.
std::string cut_quoted_original(std::string_view text);

} // namespace brindlet::gmail
