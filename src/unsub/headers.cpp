/*
 * Reads unsubscribe offers out of raw header text and turns a mailto offer into the mail it asks
 * for. header_value gives the text that parse_list_unsubscribe works on, and the mailto target
 * found there is in the form parse_mailto_unsubscribe takes. The functions share no state. Input
 * that cannot be used gives an empty result, not an error.
 */
#include "unsub/headers.h"

#include "util/text.h"
#include "util/url.h"

#include <cctype>
#include <vector>

namespace brindlet::unsub {

namespace {

// The views point into `text`, which must outlive them. The loop also runs when `start` equals the
// size, so an empty text gives one empty line and "a\n" gives "a" and "".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1); // a CR LF line end
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string without_white_space(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// `prefix` must already be lower case, since only `text` is lowered for the comparison.
bool starts_with_lower(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// One address and nothing that could make it several or change the header it lands in.
bool is_single_address(std::string_view address) {
    // Exactly one "@" with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c" do not.
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    // The unsigned type matters: as a signed char a byte from 0x80 up would be negative and fall
    // under the 0x21 test for blanks and controls.
    for (unsigned char c : address)
        if (c < 0x21 || c == 0x7f ||
            std::string_view(",;<>\"()[]\\").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

// Text that is not blank comes back untrimmed.
std::string or_unsubscribe(std::string text) {
    return text::trim(text).empty() ? std::string("unsubscribe") : text;
}

} // namespace

std::string header_value(std::string_view raw_headers, std::string_view name) {
    // A blank line does not end the search, so the text must be the header block alone.
    const auto lines = lines_of(raw_headers);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos ||
            !text::iequals_ascii(text::trim(lines[i].substr(0, colon)), name))
            continue;
        std::string value(text::trim(lines[i].substr(colon + 1)));
        // Lines that begin with a blank or tab continue the value: "<a>,\r\n <b>" becomes "<a>,
        // <b>". Moving `i` here cannot skip a header, as the function returns right after.
        for (++i; i < lines.size() && !lines[i].empty() &&
                  (lines[i].front() == ' ' || lines[i].front() == '\t');
             ++i)
            value += " " + std::string(text::trim(lines[i]));
        return value;
    }
    return {};
}

records::UnsubMethod parse_list_unsubscribe(std::string_view list_unsubscribe,
                                            std::string_view list_unsubscribe_post) {
    records::UnsubMethod method;
    std::size_t at = 0;
    while (true) {
        const auto open = list_unsubscribe.find('<', at);
        if (open == std::string_view::npos)
            break;
        const auto close = list_unsubscribe.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        std::string target =
            without_white_space(list_unsubscribe.substr(open + 1, close - open - 1));
        // Going on behind the ">" means that commas and comments between targets need no parsing.
        at = close + 1;
        if (starts_with_lower(target, "https://") || starts_with_lower(target, "http://")) {
            if (!method.web)
                method.web = std::move(target);
        } else if (starts_with_lower(target, "mailto:") && !method.mailto) {
            method.mailto = std::move(target);
        }
    }
    std::string post;
    for (char c : text::ascii_lower(list_unsubscribe_post))
        if (c != ' ')
            post += c;
    // Judged on the first web target: an http one listed first rules one-click out even when an
    // https one follows.
    method.one_click = post.find("list-unsubscribe=one-click") != std::string::npos && method.web &&
                       starts_with_lower(*method.web, "https://");
    return method;
}

std::optional<MailtoUnsubscribe> parse_mailto_unsubscribe(std::string_view target) {
    auto parsed = url::parse(target);
    if (!parsed || parsed->scheme != "mailto")
        return std::nullopt;
    // The path is not a form: a "+" in it is a plus, not a blank.
    std::string path;
    for (char c : parsed->path)
        path += c == '+' ? std::string("%2B") : std::string(1, c);
    std::string to = url::percent_decode(path);
    if (to.empty())
        to = parsed->path;
    // Checked after decoding, so that an escaped separator counts: "a%2Cb@c" is refused for its
    // comma.
    if (!is_single_address(to))
        return std::nullopt;
    MailtoUnsubscribe mail{std::move(to), "", ""};
    for (auto& [key, value] : url::form_parse(parsed->query.value_or(""))) {
        if (text::iequals_ascii(key, "subject")) {
            // The subject becomes one header line, so line breaks turn into blanks; the body keeps
            // its own. When a key repeats, the last value wins, and keys other than these two are
            // ignored.
            for (char& c : value)
                if (c == '\r' || c == '\n')
                    c = ' ';
            mail.subject = std::move(value);
        } else if (text::iequals_ascii(key, "body")) {
            mail.body = std::move(value);
        }
    }
    mail.subject = or_unsubscribe(std::move(mail.subject));
    mail.body = or_unsubscribe(std::move(mail.body));
    return mail;
}

} // namespace brindlet::unsub
