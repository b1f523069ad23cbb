/*
 * Turns version texts into lists of numbers and compares them piece by piece; changelog_since()
 * applies the same comparison to headings to choose the sections it keeps. No text is an error: an
 * unreadable piece counts 0, so an empty version equals "0".
 */
#include "update/version.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace brindlet::update {
namespace {

constexpr std::string_view kBlank = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
    const auto start = text.find_first_not_of(kBlank);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

std::uint64_t piece_value(std::string_view piece) {
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    // This check precedes from_chars(), which would accept the leading 1 of "1-beta". A number too
    // large for 64 bits passes it but reports an error below and also gives 0.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

std::vector<std::uint64_t> numbers(std::string_view version) {
    version = trim(version);
    while (version.starts_with('v'))
        version.remove_prefix(1);
    std::vector<std::uint64_t> out;
    // "v1.10.2" gives 1, 10, 2 and ranks above "1.9.9", since pieces compare as numbers, not as
    // text.
    while (true) {
        const auto dot = version.find('.');
        out.push_back(piece_value(version.substr(0, dot)));
        if (dot == std::string_view::npos)
            return out;
        version.remove_prefix(dot + 1);
    }
}

} // namespace

bool is_newer_version(std::string_view a, std::string_view b) {
    return numbers(a) > numbers(b);
}

std::string changelog_since(std::string_view text, std::string_view version) {
    std::string kept;
    bool keep = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("## ")) {
            const std::string_view rest = line.substr(3);
            const auto start = rest.find_first_not_of(kBlank);
            // Only the first word after "## " is compared, so "## 1.4.0 (stable)" is read as
            // "1.4.0". A heading such as "## Unreleased" counts 0 and ends the section being kept.
            keep = start != std::string_view::npos &&
                   is_newer_version(rest.substr(start, rest.find_first_of(kBlank, start) - start),
                                    version);
        }
        if (keep)
            kept.append(line).push_back('\n');
    }
    return std::string(trim(kept));
}

} // namespace brindlet::update
