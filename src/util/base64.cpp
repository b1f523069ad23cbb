#include "util/base64.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <sodium.h>

namespace brindlet::base64 {
namespace {

std::string encode_with(std::string_view bytes, int variant) {
    if (bytes.empty())
        return {};
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

bool decode_with(std::string_view text, int variant, std::string& out) {
    out.assign(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                               text.data(), text.size(), nullptr, &length, &end, variant);
    if (rc != 0 || end != text.data() + text.size())
        return false;
    out.resize(length);
    return true;
}

bool is_url_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The fault of a URL-safe text that libsodium refused, for the user.
std::string describe_url_fault(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_url_symbol(text[i]))
            return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]),
                               i);
    }
    if (text.size() % 4 == 1)
        return "Invalid input length.";
    return fmt::format("Invalid last symbol {}, offset {}.",
                       static_cast<unsigned char>(text.back()), text.size() - 1);
}

} // namespace

std::string encode(std::string_view bytes) {
    return encode_with(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string encode_url(std::string_view bytes) {
    return encode_with(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

Result<std::string> decode_strict(std::string_view text) {
    std::string out;
    if (!decode_with(text, sodium_base64_VARIANT_ORIGINAL, out))
        return fail("Invalid Base64 text.");
    return out;
}

Result<std::string> decode_url(std::string_view text) {
    std::string_view unpadded = text;
    std::size_t pads = 0;
    while (!unpadded.empty() && unpadded.back() == '=' && pads < 2) {
        unpadded.remove_suffix(1);
        ++pads;
    }
    // Padding, when present, must complete the last group exactly.
    if (pads > 0 && (unpadded.size() + pads) % 4 != 0)
        return fail("Invalid padding.");
    std::string out;
    if (!decode_with(unpadded, sodium_base64_VARIANT_URLSAFE_NO_PADDING, out))
        return fail(describe_url_fault(unpadded));
    return out;
}

namespace {

constexpr std::int8_t kSkip = -1;
constexpr std::int8_t kPad = -2;

// Each byte's 6-bit value, or what it does instead.
constexpr std::array<std::int8_t, 256> kLenientValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(kSkip);
    constexpr std::string_view symbols =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < symbols.size(); ++i)
        values[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
    values['='] = kPad;
    return values;
}();

} // namespace

// Written through a pointer into room sized ahead: appending byte by byte was half of parsing a
// fetched message.
std::string decode_lenient(std::string_view text) {
    // Four symbols give three bytes, and the last two or three of a group one or two.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* next = out.data();
    std::uint32_t bits = 0;
    int held = 0;
    // Two symbols carry one byte, three carry two; a lone symbol carries none.
    auto flush = [&] {
        if (held >= 2) {
            bits <<= 6 * (4 - held);
            *next++ = static_cast<char>((bits >> 16) & 0xFF);
            if (held == 3)
                *next++ = static_cast<char>((bits >> 8) & 0xFF);
        }
        bits = 0;
        held = 0;
    };
    for (char c : text) {
        const int v = kLenientValues[static_cast<unsigned char>(c)];
        if (v >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            if (++held == 4) {
                next[0] = static_cast<char>((bits >> 16) & 0xFF);
                next[1] = static_cast<char>((bits >> 8) & 0xFF);
                next[2] = static_cast<char>(bits & 0xFF);
                next += 3;
                bits = 0;
                held = 0;
            }
        } else if (v == kPad) {
            flush(); // padding ends a group; joined encodings go on after it
        }
    }
    flush();
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

} // namespace brindlet::base64
