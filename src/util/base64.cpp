#include "util/base64.h"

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

std::string decode_lenient(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        return c == '/' ? 63 : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    // Two symbols carry one byte, three carry two; a lone symbol carries none.
    auto flush = [&] {
        if (held >= 2) {
            bits <<= 6 * (4 - held);
            out += static_cast<char>((bits >> 16) & 0xFF);
            if (held == 3)
                out += static_cast<char>((bits >> 8) & 0xFF);
        }
        bits = 0;
        held = 0;
    };
    for (char c : text) {
        if (c == '=') {
            flush(); // padding ends a group; joined encodings go on after it
            continue;
        }
        const int v = value(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++held == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            held = 0;
        }
    }
    flush();
    return out;
}

} // namespace brindlet::base64
