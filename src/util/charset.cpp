/*
 * Turns bytes in a labelled character set into UTF-8. A static table ties the accepted labels to
 * an encoding name and an ICU converter, and lookups go by label for input from outside or by name
 * for values the code picks itself. Decoding first looks for a byte-order mark, then tries the
 * label, then the fallback name, and ends at windows-1252, so some encoding is found in the end.
 * Two encodings are decoded by hand and the others go through ICU, by way of UTF-16. The table is
 * built on first use and not changed afterwards, so pointers and names taken from it stay valid.
 */
#include "util/charset.h"

#include "util/utf8.h"

#include <array>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <vector>

namespace brindlet::charset {
namespace {

struct Encoding {
    std::string_view name;     // WHATWG name
    // ICU has its own converter names, so this can differ from `name`: Big5 opens Big5-HKSCS,
    // EUC-KR opens windows-949, and ISO-8859-8-I shares the ISO-8859-8 converter.
    const char* icu_converter; // null for the encodings decoded by hand
    // Must be written in lower case, because the wanted label is lowered before an exact
    // comparison and an entry with a capital would never match.
    std::vector<std::string_view> labels;
};

// ICU's own aliases disagree with browsers and mail readers ("latin1" is windows-1252
// there), so labels are matched against the WHATWG Encoding table.
const std::vector<Encoding>& encodings() {
    // Built once, on the first call. Callers keep pointers to its elements, so it has to stay
    // constant. An entry with a null converter also needs its own branch in `decode_with`.
    static const std::vector<Encoding> table = {
        {"UTF-8",
         "UTF-8",
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
          "x-unicode20utf8"}},
        {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2",
         "ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
          "iso_8859-2:1987", "l2", "latin2"}},
        {"ISO-8859-3",
         "ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
          "iso_8859-3:1988", "l3", "latin3"}},
        {"ISO-8859-4",
         "ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
          "iso_8859-4:1988", "l4", "latin4"}},
        {"ISO-8859-5",
         "ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
          "iso_8859-5", "iso_8859-5:1988"}},
        {"ISO-8859-6",
         "ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
          "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
          "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7",
         "ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8",
         "ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10",
         "ISO-8859-10",
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15",
         "ISO-8859-15",
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874",
         "windows-874",
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252",
         "windows-1252",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
          "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
          "us-ascii", "windows-1252", "x-cp1252"}},
        {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254",
         "windows-1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
          "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK",
         "GBK",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
          "iso-ir-58", "x-gbk"}},
        {"gb18030", "gb18030", {"gb18030"}},
        {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS",
         "Shift_JIS",
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
          "x-sjis"}},
        {"EUC-KR",
         "windows-949",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
          "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
        {"replacement",
         nullptr,
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
          "replacement"}},
        {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE",
         "UTF-16LE",
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", nullptr, {"x-user-defined"}},
    };
    return table;
}

bool is_label_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Trims white space at both ends and lowers ASCII letters: " Latin1\r\n" becomes "latin1", which
// the table lists under windows-1252. White space inside the label stays and makes the lookup
// fail.
std::string normalized_label(std::string_view label) {
    while (!label.empty() && is_label_space(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && is_label_space(label.back()))
        label.remove_suffix(1);
    std::string out(label);
    for (char& c : out) {
        // Only A to Z change. Doing it by hand keeps the result independent of the process locale.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Gives null for an empty or unknown label; the callers choose what that means.
const Encoding* find_by_label(std::string_view label) {
    std::string wanted = normalized_label(label);
    for (const Encoding& encoding : encodings()) {
        for (std::string_view candidate : encoding.labels) {
            if (candidate == wanted)
                return &encoding;
        }
    }
    return nullptr;
}

// Unlike the label lookup this is an exact, case-sensitive match on the table's spelling: "GBK" is
// found, "gbk" is not.
const Encoding* find_by_name(std::string_view name) {
    for (const Encoding& encoding : encodings()) {
        if (encoding.name == name)
            return &encoding;
    }
    return nullptr;
}

// ICU calls this for input it cannot convert. It writes one U+FFFD in place of the bad sequence
// and lets the conversion go on.
void to_u_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* status) {
    // Reasons above UCNV_IRREGULAR are reset, close and clone notices, not bad input, so nothing
    // may be written for them.
    if (reason > UCNV_IRREGULAR)
        return;
    // ICU enters the callback with the error already in `status`. Unless it is cleared, the
    // conversion stops at the first bad sequence.
    static const UChar replacement[] = {0xFFFD};
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, replacement, 1, 0, status);
}

// Converts to UTF-16 first and then to UTF-8. If the converter cannot be opened or the conversion
// fails, the input bytes come back unchanged, so the result is then not necessarily UTF-8.
std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converter_name, &status);
    if (U_FAILURE(status))
        return std::string(bytes);
    ucnv_setToUCallBack(converter, &to_u_replacement, nullptr, nullptr, nullptr, &status);
    // A first guess with room to spare, so that one pass is normally enough; 10 input bytes get 36
    // units.
    std::u16string wide(bytes.size() * 2 + 16, u'\0');
    int32_t length = ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()),
                                   bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // On overflow ICU still returns the full length needed. The status must be cleared before the
    // second call, since ICU functions do nothing when handed a failure; the extra unit holds the
    // terminating NUL.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        wide.assign(static_cast<std::size_t>(length) + 1, u'\0');
        length = ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()),
                               bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    }
    // Closed before the status is examined, so the early return below does not leak the converter.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return std::string(bytes);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so this always has room; the last byte is for the NUL.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    // An unpaired surrogate has no UTF-8 form and would be an error; the substitution character
    // keeps the rest of the text.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &out_length, wide.data(),
                       length, 0xFFFD, nullptr, &status);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

// The hand-decoded encodings must be handled before the ICU call, because their converter name is
// null.
std::string decode_with(std::string_view bytes, const Encoding& encoding) {
    // The content is not decoded at all: input of whatever length, if not empty, becomes a single
    // U+FFFD.
    if (encoding.name == "replacement")
        return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    if (encoding.name == "x-user-defined") {
        icu::UnicodeString wide;
        // ASCII bytes stay as they are and the upper half moves to the private use area: 0x80
        // becomes U+F780 and 0xFF becomes U+F7FF. The loop variable is unsigned so that bytes from
        // 0x80 up do not turn negative.
        for (unsigned char b : bytes)
            wide.append(static_cast<UChar32>(b < 0x80 ? b : 0xF780u + (b - 0x80u)));
        std::string out;
        wide.toUTF8String(out);
        return out;
    }
    return decode_with_icu(bytes, encoding.icu_converter);
}

} // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
    const Encoding* encoding = find_by_label(label);
    if (encoding == nullptr)
        return std::nullopt;
    // The view points at a string literal in the table, so it stays valid after the call.
    return encoding->name;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view label,
                           std::string_view fallback) {
    struct Bom {
        std::string_view mark;
        std::string_view encoding;
    };
    static constexpr std::array<Bom, 3> boms = {
        {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}}};
    for (const Bom& bom : boms) {
        // `substr` clips to the input, so text shorter than the mark just compares unequal. FF FE
        // 41 00 loses its first two bytes and decodes as UTF-16LE to "A". The lookup is
        // dereferenced unchecked, so each encoding named in `boms` must exist in the table.
        if (bytes.substr(0, bom.mark.size()) == bom.mark)
            return decode_with(bytes.substr(bom.mark.size()), *find_by_name(bom.encoding));
    }
    const Encoding* encoding = find_by_label(label);
    // The fallback is looked up by name, not by label, so "latin1" passed here is not found and
    // ends at windows-1252.
    if (encoding == nullptr)
        encoding = find_by_name(fallback);
    if (encoding == nullptr)
        encoding = find_by_name("windows-1252");
    return decode_with(bytes, *encoding);
}

} // namespace brindlet::charset
