// The translation table behind localize, as constant data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace brindlet::shell {

inline constexpr std::array<std::string_view, 13> kTableLanguages{
    "de", "fr", "es", "pl", "lv", "et", "it", "pt", "nl", "sv", "da", "nb", "uk"};
inline constexpr std::size_t kTextRowCount = 37;

struct TextRow {
    std::string_view english; // the key, matched byte for byte
    std::array<std::string_view, kTableLanguages.size()> translations; // kTableLanguages order
};

const std::array<TextRow, kTextRowCount>& text_rows();

} // namespace brindlet::shell
