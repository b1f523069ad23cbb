/*
 * Reduces address texts to a comparable form, splits lists into entries and joins a name with an
 * address. The splitter scans once, holding its state in a few flags, and copies quotes, brackets
 * and backslashes unchanged, so a name quoted by parsed_address_text() stays within one entry.
 */
#include "util/address.h"

#include "util/text.h"

namespace brindlet::text {

std::string sender_address(std::string_view value) {
    auto s = trim(value);
    // The last "<" and ">" are used, so an earlier bracket in the name does not matter; without an
    // ordered pair the whole text is taken as the address.
    auto open = s.rfind('<');
    auto close = s.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        s = s.substr(open + 1, close - open - 1);
    s = trim(s);
    while (s.starts_with('"'))
        s.remove_prefix(1);
    while (s.ends_with('"'))
        s.remove_suffix(1);
    return to_lower(s);
}

std::vector<std::string> split_addresses(std::string_view list) {
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    bool escaped = false;
    bool bracket = false;
    bool group = false;
    // Nesting depth, as comments may contain comments: "(a (b) c)" goes 1, 2, 1, 0.
    int comment = 0;
    auto finish = [&] {
        std::string_view item = trim(current);
        if (!item.empty())
            items.emplace_back(item);
        current.clear();
    };
    for (char c : list) {
        // Tested before the other states, so the quote in \" does not end a quoted string.
        if (escaped) {
            escaped = false;
        } else if ((quoted || comment > 0) && c == '\\') {
            escaped = true;
        } else if (quoted) {
            quoted = c != '"';
        } else if (comment > 0) {
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
        } else if (bracket) {
            bracket = c != '>';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (c == '<') {
            bracket = true;
        } else if (c == ',' || c == ';') {
            finish();
            // A comma keeps an open group open and a semicolon closes it, after which a colon can
            // start another.
            group = group && c == ',';
            continue;
        } else if (c == ':' && !group && current.find('@') == std::string::npos) {
            // A group's name is no entry of its own.
            current.clear();
            group = true;
            continue;
        }
        current += c;
    }
    finish();
    return items;
}

std::string parsed_address_text(std::string_view name, std::string_view address) {
    std::string_view trimmed = trim(name);
    if (trimmed.empty())
        return std::string(address);
    if (trimmed.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos)
        return std::string(trimmed) + " <" + std::string(address) + ">";
    // Quotes and backslashes get a backslash, so the name A "B" is written as "A \"B\"".
    std::string out = "\"";
    for (char c : trimmed) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\" <" + std::string(address) + ">";
}

} // namespace brindlet::text
