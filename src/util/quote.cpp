/*
 * Cuts a message at the first line that looks like quoted history and joins the lines above it
 * with LF. CRLF endings become LF and a final line break is dropped, unless the whole text is
 * returned.
 */
#include "util/quote.h"

#include "util/text.h"

#include <vector>

namespace brindlet::text {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto lf = text.find('\n');
        auto line = text.substr(0, lf);
        // A CR goes only when an LF follows it; one at the very end of the text stays.
        if (lf != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool is_history_start(std::string_view line) {
    auto trimmed = trim(line);
    if (trimmed.starts_with('>'))
        return true;
    auto lower = to_lower(trimmed);
    return (lower.starts_with("on ") && lower.ends_with("wrote:")) || lower.ends_with("rašė:") ||
           lower.starts_with("-----original message") || lower.starts_with("---------- forwarded");
}

} // namespace

std::string strip_quoted_history(std::string_view text) {
    std::string kept;
    bool first = true;
    for (auto line : split_lines(text)) {
        if (is_history_start(line))
            break;
        // Testing kept.empty() instead would lose leading blank lines: "\nHi" must stay "\nHi".
        if (!first)
            kept.push_back('\n');
        kept.append(line);
        first = false;
    }
    if (trim(kept).empty())
        return std::string(text);
    return kept;
}

} // namespace brindlet::text
