/*
 * Measures the strings and delays in a request against limits chosen by what each value is.
 * refused_value walks a JSON value; value_kind maps the nearest key to a kind, and refused_string
 * applies that kind's length and forbidden characters. An answer is either none, meaning accepted,
 * or the detail text for the first thing refused. Nothing here changes the value, so the caller
 * can go on to move it.
 */
#include "cmd/args_limits.h"

#include "util/json_errors.h"
#include "util/utf8.h"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <utility>

namespace brindlet::cmd {
namespace {

namespace je = brindlet::json_errors;

// Keys match exactly, case included, so a key used in both spellings needs two rows. The size in
// the type must equal the number of rows: too many do not compile, and too few leave entries with
// an empty key of kind `name`.
constexpr std::array<std::pair<std::string_view, ValueKind>, 44> kKinds = {{
    {"name", ValueKind::name},
    {"label", ValueKind::name},
    {"color", ValueKind::name},
    {"category", ValueKind::name},
    {"lang", ValueKind::name},
    {"langs", ValueKind::name},
    {"tone", ValueKind::name},
    {"response", ValueKind::name},
    {"how", ValueKind::name},
    {"action", ValueKind::name},
    {"kind", ValueKind::name},
    {"level", ValueKind::name},
    {"provider", ValueKind::name},
    {"emoji", ValueKind::name},
    {"id", ValueKind::id},
    {"ids", ValueKind::id},
    {"messageId", ValueKind::id},
    {"message_id", ValueKind::id},
    {"threadId", ValueKind::id},
    {"thread_id", ValueKind::id},
    {"threadIds", ValueKind::id},
    {"threads", ValueKind::id},
    {"draftId", ValueKind::id},
    {"draft_id", ValueKind::id},
    {"reply_to_message_id", ValueKind::id},
    {"forward_from", ValueKind::id},
    {"account", ValueKind::id},
    {"folder", ValueKind::id},
    {"page", ValueKind::id},
    {"email", ValueKind::id},
    {"add", ValueKind::id},
    {"remove", ValueKind::id},
    {"token", ValueKind::id},
    {"filename", ValueKind::id},
    {"path", ValueKind::path},
    {"paths", ValueKind::path},
    {"attachments", ValueKind::path},
    {"url", ValueKind::url},
    {"baseUrl", ValueKind::url},
    {"custom_base_url", ValueKind::url},
    {"attachmentId", ValueKind::data},
    {"attachment_id", ValueKind::data},
    {"dataB64", ValueKind::data},
    {"data", ValueKind::data},
}};

// `most` counts characters when `characters` is true, bytes otherwise.
struct Limit {
    std::size_t most;
    bool characters;
};

Limit limit_of(ValueKind kind) {
    switch (kind) {
    case ValueKind::name:
        return {kLargestName, true};
    case ValueKind::id:
        return {kLargestId, false};
    case ValueKind::path:
        return {kLargestPath, false};
    case ValueKind::url:
        return {kLargestUrl, false};
    case ValueKind::data:
        return {kLargestData, false};
    case ValueKind::text:
        break;
    }
    return {kLargestText, false};
}

std::string bad_characters(std::string_view value, std::string_view expected) {
    const std::string shown = je::unexpected_string(value);
    // The explicit string_view selects the overload for ready text; a std::string would also
    // convert to a json value.
    return je::invalid_value(std::string_view(shown), expected);
}

std::string too_long(std::size_t length, std::size_t most, std::string_view unit) {
    return fmt::format("invalid length {}, expected at most {} {}", length, most, unit);
}

// Decodes the UTF-8 sequence of `length` bytes at `i`, which the caller must already know to be
// valid. The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
// 0x07 for four. For E2 80 AE it keeps 2, then shifts in 0x00 and 0x2E, giving U+202E.
char32_t scalar_at(std::string_view s, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) {
        // Goes through unsigned char first, because a plain char may be signed and 0xE2 would then
        // widen with its high bits set.
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    if (length == 1)
        return byte(0);
    char32_t cp = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        cp = cp << 6 | (byte(k) & 0x3F);
    return cp;
}

// Control characters, and the embeddings, overrides and isolates that reorder what follows.
bool refused_in_name(char32_t cp) {
    // The second range is DEL with the C1 controls. The plain direction marks U+200E and U+200F
    // lie outside these ranges and pass.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// A name's scalars counted, or the detail for the first one refused.
std::optional<std::string> refused_name(std::string_view value) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < value.size(); ++count) {
        const utf8::Step step = utf8::step(value, i);
        // An invalid step is not decoded, since scalar_at relies on the length, but it still
        // counts as one character.
        if (step.valid && refused_in_name(scalar_at(value, i, step.length)))
            return bad_characters(value, "a name without control characters");
        i += step.length;
    }
    // Checked after the scan, so a name that is both too long and holds a refused character is
    // reported for the character.
    if (count > kLargestName)
        return too_long(count, kLargestName, "characters");
    return std::nullopt;
}

} // namespace

ValueKind value_kind(std::string_view key) {
    for (const auto& [name, kind] : kKinds)
        if (name == key)
            return kind;
    return ValueKind::text;
}

std::optional<std::string> refused_string(ValueKind kind, std::string_view value) {
    const Limit limit = limit_of(kind);
    if (limit.characters) {
        // A name of more bytes than four per character is too long whatever it holds.
        if (value.size() > 4 * limit.most)
            return too_long(value.size(), limit.most, "characters");
        return refused_name(value);
    }
    if (value.size() > limit.most)
        return too_long(value.size(), limit.most, "bytes");
    // The length 3 is needed because the literal starts with a NUL; without it the view would be
    // empty and nothing would ever match.
    if ((kind == ValueKind::path || kind == ValueKind::url) &&
        value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return bad_characters(value, kind == ValueKind::path ? "a path without NUL or line breaks"
                                                             : "a URL without NUL or line breaks");
    return std::nullopt;
}

std::optional<std::string> refused_value(std::string_view key, const nlohmann::json& value) {
    // 0 and 86400000 pass, -1 and 86400001 are refused. Signed and unsigned numbers are compared
    // in their own type. A delay that is not an integer falls through and is left to the
    // argument's reader.
    if (key == "delayMs" && value.is_number_integer() &&
        (value.is_number_unsigned()
             ? value.get<std::uint64_t>() > kLongestDelayMs
             : value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kLongestDelayMs))
        return je::invalid_value(value, fmt::format("0 to {} milliseconds", kLongestDelayMs));
    if (value.is_string())
        return refused_string(value_kind(key), value.get_ref<const std::string&>());
    if (value.is_array()) {
        // Items keep the array's key, so each string in "ids" is measured as an id. The walk
        // recurses once per level; read_args turns away arguments nested too deep before they get
        // here.
        for (const auto& item : value)
            if (auto refused = refused_value(key, item))
                return refused;
    } else if (value.is_object()) {
        // Members are judged by their own names and the outer key is dropped, so a "url" inside a
        // record has the limit of a url.
        for (const auto& [member, item] : value.items())
            if (auto refused = refused_value(member, item))
                return refused;
    }
    return std::nullopt;
}

std::optional<std::string> refused_request(std::string_view args_text) {
    if (args_text.size() > kLargestRequest)
        return too_long(args_text.size(), kLargestRequest, "bytes");
    return std::nullopt;
}

} // namespace brindlet::cmd
