// The faster scans of fetched bodies give what the plain forms gave: the white-space test
// against ICU's property for every code point, the lenient base64 decoding against its
// byte-by-byte form.
#include "util/base64.h"
#include "util/text.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unicode/uchar.h>

namespace brindlet {
namespace {

TEST(WhiteSpace, MatchesTheUnicodePropertyForEveryCodePoint) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
        ASSERT_EQ(text::is_white_space(cp), u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0)
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
}

// The decoding as mail parsing did it before, one appended byte at a time.
std::string literal_decode_lenient(std::string_view text) {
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
    std::uint32_t bits = 0;
    int held = 0;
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
            flush();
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

TEST(LenientBase64, DecodesAsTheByteByByteForm) {
    const std::string cases[] = {
        "",
        "=",
        "Q",
        "QQ",
        "QUI",
        "QUJD",
        "QUJDRA",
        "QQ==QkM=",                        // joined encodings
        "QUJD\r\nREVG\r\nRw==\r\n",        // lines
        "Q U\tJ\nD",                       // skipped white space
        "QU-_JD",                          // URL-safe symbols are no symbols here
        std::string("QU\0JD\xff\x80=", 9), // NUL and high bytes
        "====QUJD====",
        "A=A=A=A=",
        "QUJDRA=x",
    };
    for (const auto& text : cases)
        EXPECT_EQ(base64::decode_lenient(text), literal_decode_lenient(text)) << text;

    // Random texts over symbols, padding and junk, of every length up to a few groups.
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/==== \r\n-_.\x80\xff";
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (std::size_t length = 0; length < 40; ++length)
        for (int round = 0; round < 200; ++round) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i)
                text += alphabet[pick(random)];
            ASSERT_EQ(base64::decode_lenient(text), literal_decode_lenient(text)) << text;
        }
}

} // namespace
} // namespace brindlet
