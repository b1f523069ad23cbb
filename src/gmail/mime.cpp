/*
 * Turns message fields into the raw text of an outgoing mail. build_mime writes the header lines,
 * and body_block builds the body from the inside out: inline images go into the HTML, signature
 * and quote are appended, data: images move into parts of their own, and the result becomes
 * multipart/alternative, then multipart/related if needed. Attachments add an outer
 * multipart/mixed. Body blocks begin with their own Content-Type line, so they belong straight
 * after a header line or a delimiter. Reactions take a separate path with three fixed parts, and
 * the iCalendar folding at the end stands apart.
 */
#include "gmail/mime.h"

#include "gmail/html.h"
#include "util/address.h"
#include "util/base64.h"
#include "util/text.h"
#include "util/utf8.h"

#include <array>
#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace brindlet::gmail {
namespace {

constexpr std::string_view kCrlf = "\r\n";

bool is_ascii(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool blank(std::string_view text) {
    return text::trim(text).empty();
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(lines[i]);
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text, such as CR LF for LF, is not matched again and the loop ends.
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::uint64_t random_u64(const RandomFill& random) {
    std::array<unsigned char, 8> bytes{};
    random(bytes.data(), bytes.size());
    std::uint64_t value = 0;
    // The bytes are taken in the machine's own order, which makes no difference for random bits.
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

std::uint32_t random_u32(const RandomFill& random) {
    std::array<unsigned char, 4> bytes{};
    random(bytes.data(), bytes.size());
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

// in_reply_to goes last, behind the earlier ids: references "r1 r2" with in_reply_to "r3" give "r1
// r2 r3". Without references it stands alone.
std::string references_line(std::string_view references, std::string_view in_reply_to) {
    if (references.empty())
        return fmt::format("References: {}", header_safe(in_reply_to));
    return fmt::format("References: {} {}", header_safe(references), header_safe(in_reply_to));
}

// Cleans the caller's header lines one by one: a line break inside an entry becomes spaces, so one
// entry stays one header line.
std::vector<std::string> safe_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines)
        out.push_back(header_safe(line));
    return out;
}

// A parameter value between double quotes, with " and \ as quoted pairs.
std::string quoted_parameter(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A simple ASCII name goes between quotes unchanged, so the caller has to run header_safe first. A
// quote, a backslash or a byte beyond ASCII switches to the extended form, where percent codes
// leave nothing to escape: ą.pdf becomes filename*=UTF-8''%C4%85.pdf.
std::string filename_parameter(std::string_view filename) {
    if (is_ascii(filename) && filename.find_first_of("\"\\") == std::string_view::npos)
        return fmt::format("filename=\"{}\"", filename);
    return fmt::format("filename*=UTF-8''{}", percent_encode(filename));
}

// An image on its way from a data: source to a part of its own. The bytes are already decoded;
// content_id stays empty until embed_images assigns it.
struct RelatedPart {
    std::string content_id;
    std::string media_type;
    std::string bytes;
};

// The bytes of a "data:<type>;base64,<payload>" source, or nothing.
std::optional<RelatedPart> embedded_image(std::string_view source) {
    if (!source.starts_with("data:"))
        return std::nullopt;
    std::size_t comma = source.find(',', 5);
    constexpr std::string_view kMarker = ";base64";
    // The length test comes before the subtraction, which could otherwise wrap below zero or let
    // the marker overlap the "data:" prefix. For data:image/png;base64, the comma is at 21, the
    // marker starts at 14, and the type is the 9 characters from 5.
    if (comma == std::string_view::npos || comma < 5 + kMarker.size() ||
        source.substr(comma - kMarker.size(), kMarker.size()) != kMarker)
        return std::nullopt;
    // A payload that does not decode yields nothing, and embed_images then leaves that source in
    // the HTML as it was.
    Result<std::string> bytes = base64::decode_strict(text::trim(source.substr(comma + 1)));
    if (!bytes)
        return std::nullopt;
    return RelatedPart{
        {}, std::string(source.substr(5, comma - kMarker.size() - 5)), std::move(bytes).value()};
}

// Replaces the data: images of the HTML by cid: references, last image first.
std::vector<RelatedPart> embed_images(std::string& html, const RandomFill& random) {
    std::vector<ImgSource> sources = find_img_sources(html);
    std::vector<RelatedPart> parts;
    for (std::size_t n = 0; n < sources.size(); ++n) {
        // Walking backwards keeps the offsets of the remaining sources valid, since a replacement
        // shifts just the text behind it. This relies on find_img_sources returning them in
        // document order.
        const ImgSource& source = sources[sources.size() - 1 - n];
        std::optional<RelatedPart> part = embedded_image(source.value);
        if (!part)
            continue;
        // n also counts skipped sources, so the numbers may have gaps, but it keeps the ids of one
        // message distinct even if two random values are equal.
        part->content_id = fmt::format("sig{}.{:08x}@brindlet", n, random_u32(random));
        html.replace(source.start, source.end - source.start, "cid:" + part->content_id);
        parts.push_back(std::move(*part));
    }
    return parts;
}

// Reads the signature back from the assembled HTML to get its plain text. It searches for the
// exact wrapper tags that body_block writes, so both places must change together.
std::string signature_text(std::string_view html) {
    constexpr std::string_view kSignature = "<div class=\"gmail_signature\">";
    constexpr std::string_view kQuote = "<div class=\"gmail_quote\">";
    std::size_t start = html.find(kSignature);
    if (start == std::string_view::npos)
        return {};
    start += kSignature.size();
    // npos is the largest value, so min picks the nearest marker found. If neither is found, npos
    // remains and the slice runs to the end of the HTML.
    std::size_t end = std::min(html.find(kSignature, start), html.find(kQuote, start));
    std::string_view inner = html.substr(start, end == std::string_view::npos ? end : end - start);
    return std::string(text::trim(html_to_plain(inner)));
}

// The HTML comes last because readers of multipart/alternative prefer the last form they can show.
// Each part ends in CR LF so that the next delimiter starts a line.
std::string alternative_block(std::string_view plain, std::string_view html,
                              const RandomFill& random) {
    std::string b = mime_boundary("=_vorlen_alt_", random);
    std::string out =
        fmt::format("Content-Type: multipart/alternative; boundary=\"{}\"\r\n\r\n", b);
    out += fmt::format("--{}\r\n", b);
    out += text_part(plain);
    out += fmt::format("--{}\r\n", b);
    out += "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(html);
    out += kCrlf;
    out += fmt::format("--{}--\r\n", b);
    return out;
}

// The alternative block comes first and is thereby the root of the multipart/related; the images
// behind it are what its cid: references point to.
std::string related_block(std::string_view alternative, const std::vector<RelatedPart>& parts,
                          const RandomFill& random) {
    std::string r = mime_boundary("=_vorlen_rel_", random);
    std::string out = fmt::format("Content-Type: multipart/related; boundary=\"{}\"\r\n\r\n", r);
    out += fmt::format("--{}\r\n", r);
    out += alternative;
    for (const RelatedPart& part : parts) {
        out += fmt::format("--{}\r\n", r);
        // The type was cut out of a data: source in the HTML, so it is cleaned before it enters a
        // header line.
        out += fmt::format("Content-Type: {}\r\n", header_safe(part.media_type));
        out += "Content-Transfer-Encoding: base64\r\n";
        // The angle brackets belong to the header; the cid: reference in the HTML carries the same
        // id without them.
        out += fmt::format("Content-ID: <{}>\r\n", part.content_id);
        out += "Content-Disposition: inline\r\n\r\n";
        out += base64_lines(part.bytes);
        out += kCrlf;
    }
    out += fmt::format("--{}--\r\n", r);
    return out;
}

// Writes the name twice, as name= (an encoded word if not ASCII) and as the filename parameter.
// header_safe runs before both encodings, because afterwards a control character would be hidden
// inside Base64 or percent codes.
std::string attachment_part(std::string_view mixed, const MimeAttachment& attachment) {
    std::string filename = header_safe(attachment.filename);
    std::string out = fmt::format("--{}\r\n", mixed);
    out += fmt::format("Content-Type: {}; name=\"{}\"\r\n", header_safe(attachment.mime_type),
                       quoted_parameter(encode_header_word(filename)));
    out += fmt::format("Content-Disposition: attachment; {}\r\n", filename_parameter(filename));
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(attachment.data);
    out += kCrlf;
    return out;
}

// The two forms of the text while body_block assembles them. html_given separates the caller's
// HTML from HTML made out of the plain text; images_placed makes body_block keep generated HTML
// that it might otherwise drop.
struct Bodies {
    std::string plain;
    std::string html;
    bool html_given = false;
    bool images_placed = false;
};

// Swaps each image's token for an img tag in the HTML and for its bracketed name in the plain
// text. The tags hold the whole data: URL for now; embed_images later moves the bytes out.
void place_inline_images(const MimeInput& input, Bodies& bodies) {
    for (const records::InlineImage& image : input.inline_images) {
        // The token must occur in the plain text even when HTML was given. An empty token is ruled
        // out first, because find would report it as present in any text.
        if (image.token.empty() || bodies.plain.find(image.token) == std::string::npos ||
            image.data_url.size() < 11 || !image.data_url.starts_with("data:image/"))
            continue;
        std::string width = image.width != 0 ? fmt::format(" width=\"{}\"", image.width) : "";
        std::string tag =
            fmt::format("<img src=\"{}\" alt=\"{}\"{} style=\"max-width:100%;height:auto\">",
                        image.data_url, escape_html_text(image.name), width);
        std::string escaped = escape_html_text(image.token);
        replace_all(bodies.html, escaped, tag);
        // Given HTML may spell the token with bare quotes where the escaped form has &quot;, so
        // that spelling is searched too.
        if (bodies.html_given) {
            std::string unquoted = escaped;
            replace_all(unquoted, "&quot;", "\"");
            replace_all(bodies.html, unquoted, tag);
        }
        replace_all(bodies.plain, image.token, fmt::format("[{}]", image.name));
        bodies.images_placed = true;
    }
}

// Picks the smallest form that carries the content: a lone text/plain part, an alternative block,
// or a related block around it when data: images were taken out.
std::string body_block(const MimeInput& input, const RandomFill& random) {
    Bodies bodies;
    bodies.plain = std::string(text::trim_end(input.text));
    bodies.html_given = !blank(input.html);
    bodies.html =
        bodies.html_given ? std::string(text::trim(input.html)) : text_to_html(bodies.plain);
    place_inline_images(input, bodies);

    bool has_signature = !blank(input.signature_html);
    bool has_quote = !blank(input.quote_html);
    if (bodies.html_given) {
        bodies.html = fmt::format("<div dir=\"ltr\">{}</div>", bodies.html);
    } else if (has_signature || has_quote || bodies.images_placed ||
               bodies.html.find("<a href=") != std::string::npos) {
        // Line feeds in the generated HTML would show as mere spaces. Given HTML skips this step,
        // as it brings its own markup for line breaks.
        replace_all(bodies.html, "\n", "<br>");
        bodies.html = fmt::format("<div dir=\"ltr\">{}</div>", bodies.html);
    } else {
        // With no given HTML, signature, quote, placed image or link, the HTML would add nothing
        // to the text and is dropped.
        return text_part(bodies.plain);
    }
    if (has_signature)
        bodies.html +=
            fmt::format("<br><div class=\"gmail_signature\">{}</div>", input.signature_html);
    if (has_quote)
        bodies.html += fmt::format("<br><div class=\"gmail_quote\">{}</div>", input.quote_html);

    // Runs after signature and quote are appended, so their data: images become parts too, and
    // before alternative_block encodes the HTML, when sources can still be replaced.
    std::vector<RelatedPart> related = embed_images(bodies.html, random);

    std::string plain = bodies.plain;
    if (has_signature)
        plain += "\n\n" + signature_text(bodies.html);
    // A quote without a text form of its own appears in the HTML alone.
    if (has_quote && !blank(input.quote_text))
        plain += "\n\n" + std::string(text::trim_end(input.quote_text));

    std::string alternative = alternative_block(plain, bodies.html, random);
    if (related.empty())
        return alternative;
    return related_block(alternative, related, random);
}

} // namespace

// The result is not compared with the content: Base64 lines cannot start with two hyphens. The
// prefixes of nested blocks differ at a letter that is no hex digit, so an outer boundary cannot
// be the beginning of an inner one.
std::string mime_boundary(std::string_view prefix, const RandomFill& random) {
    return fmt::format("{}{:016x}", prefix, random_u64(random));
}

const RandomFill& system_random() {
    // Built on first use and kept until the program ends, so the reference stays valid as a
    // default argument.
    static const RandomFill fill = [](void* buffer, std::size_t size) {
        randombytes_buf(buffer, size);
    };
    return fill;
}

// Works byte by byte and keeps the length, so CR LF becomes two spaces. Characters beyond ASCII
// consist of UTF-8 bytes from 0x80 up and pass unchanged.
std::string header_safe(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            c = ' ';
    }
    return out;
}

// Writes lines of 76 characters with no line end after the last; callers add it. 57 bytes fill one
// line exactly, while 58 bytes encode to 80 characters and give lines of 76 and 4.
std::string base64_lines(std::string_view bytes) {
    std::string encoded = base64::encode(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2);
    for (std::size_t pos = 0; pos < encoded.size(); pos += 76) {
        if (pos > 0)
            out.append(kCrlf);
        out.append(encoded, pos, 76);
    }
    return out;
}

std::string text_part(std::string_view text) {
    std::string body(text);
    // CR LF is reduced to LF first; otherwise the next step would turn it into CR CR LF.
    replace_all(body, "\r\n", "\n");
    replace_all(body, "\n", "\r\n");
    return "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64_lines(body) + std::string(kCrlf);
}

std::string encode_header_word(std::string_view text) {
    if (is_ascii(text))
        return std::string(text);
    return fmt::format("=?UTF-8?B?{}?=", base64::encode(text));
}

// A name with address punctuation is quoted, or the comma in Sales, EU would split the list. A
// non-ASCII name becomes an encoded word outside quotes, since readers do not decode one inside
// them. A blank name leaves the bare address.
std::string format_address(std::string_view name, std::string_view address) {
    std::string_view trimmed = text::trim(name);
    if (trimmed.empty())
        return std::string(address);
    std::string clean;
    for (char c : trimmed) {
        if (c != '"')
            clean += c;
    }
    std::string written;
    if (!is_ascii(clean))
        written = encode_header_word(clean);
    else if (clean.find_first_of("(),.:;<>@[\\]") != std::string::npos)
        written = fmt::format("\"{}\"", clean);
    else
        written = clean;
    return fmt::format("{} <{}>", written, address);
}

std::string normalize_address_list(std::string_view list) {
    std::vector<std::string> items = text::split_addresses(list);
    for (std::string& item : items) {
        std::size_t open = item.find('<');
        // An item that is pure ASCII or has no angle bracket is kept as split_addresses gave it.
        if (is_ascii(item) || open == std::string::npos)
            continue;
        std::string_view name = text::trim(std::string_view(item).substr(0, open));
        // The quotes go before encoding, or they would become part of the displayed name.
        while (!name.empty() && name.front() == '"')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '"')
            name.remove_suffix(1);
        item = encode_header_word(name) + " " + item.substr(open);
    }
    return join(items, ", ");
}

std::string mime_type_for_extension(std::string_view filename) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    // The size must match the rows: a spare empty entry would match a name ending in a dot and
    // return an empty type.
    static constexpr std::array<Entry, 23> table = {{
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"zip", "application/zip"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
    }};
    std::size_t dot = filename.rfind('.');
    // Without a dot the whole name counts as the extension, so "pdf" gives application/pdf;
    // "Report.PDF" matches through the lower-casing.
    std::string extension =
        text::ascii_lower(dot == std::string_view::npos ? filename : filename.substr(dot + 1));
    for (const Entry& entry : table) {
        if (entry.extension == extension)
            return std::string(entry.type);
    }
    return "application/octet-stream";
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                    (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                    byte == '~';
        if (kept)
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

std::string build_mime(const MimeInput& input, const std::vector<std::string>& lead_lines,
                       const RandomFill& random) {
    std::vector<std::string> headers = safe_lines(lead_lines);
    auto add_list = [&](std::string_view name, const std::string& field) {
        // A blank field produces no header line at all.
        if (!blank(field))
            headers.push_back(
                fmt::format("{}: {}", name, normalize_address_list(header_safe(field))));
    };
    add_list("To", input.to);
    add_list("Cc", input.cc);
    add_list("Bcc", input.bcc);
    // Cleaned before encoding, because header_safe could not see a control character inside an
    // encoded word.
    headers.push_back("Subject: " + encode_header_word(header_safe(input.subject)));
    headers.emplace_back("MIME-Version: 1.0");
    // Both threading headers depend on in_reply_to; references without it are not written.
    if (!input.in_reply_to.empty()) {
        headers.push_back("In-Reply-To: " + header_safe(input.in_reply_to));
        headers.push_back(references_line(input.references, input.in_reply_to));
    }

    std::string body = body_block(input, random);
    // The body opens with its own Content-Type line, so a single line end joins it to the headers.
    // The blank line that ends the header block comes from within the body.
    if (input.attachments.empty())
        return join(headers, kCrlf) + std::string(kCrlf) + body;

    std::string mixed = mime_boundary("=_vorlen_", random);
    headers.push_back(fmt::format("Content-Type: multipart/mixed; boundary=\"{}\"", mixed));
    // Here the blank line closes the headers first, and the body becomes the first part of the
    // mixed block, right under its delimiter.
    std::string out = join(headers, kCrlf) + "\r\n\r\n" + fmt::format("--{}\r\n", mixed) + body;
    for (const MimeAttachment& attachment : input.attachments)
        out += attachment_part(mixed, attachment);
    out += fmt::format("--{}--\r\n", mixed);
    return out;
}

std::string build_reaction_mime(const std::vector<std::string>& lead_lines, std::string_view to,
                                std::string_view subject, std::string_view in_reply_to,
                                std::string_view references, std::string_view emoji,
                                std::string_view fallback, const RandomFill& random) {
    std::vector<std::string> headers = safe_lines(lead_lines);
    headers.push_back("To: " + normalize_address_list(header_safe(to)));
    headers.push_back("Subject: " + encode_header_word(header_safe(subject)));
    headers.emplace_back("MIME-Version: 1.0");
    headers.push_back("In-Reply-To: " + header_safe(in_reply_to));
    headers.push_back(references_line(references, in_reply_to));
    std::string b = mime_boundary("=_bq_r_", random);
    headers.push_back(fmt::format("Content-Type: multipart/alternative; boundary=\"{}\"", b));

    // ordered_json keeps emoji ahead of version in the output; the default json type would sort by
    // key.
    nlohmann::ordered_json reaction = {{"emoji", std::string(emoji)}, {"version", 1}};
    // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
    // throw.
    std::string data = reaction.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    struct Part {
        std::string_view type;
        std::string content;
    };
    std::array<Part, 3> parts = {
        {{"text/plain", std::string(fallback)},
         {"text/vnd.google.email-reaction+json", data},
         {"text/html", fmt::format("<p>{}</p>", escape_html_text(fallback))}}};
    std::string out = join(headers, kCrlf) + "\r\n\r\n";
    for (const Part& part : parts) {
        out += fmt::format("--{}\r\nContent-Type: {}; charset=UTF-8\r\n", b, part.type);
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64_lines(part.content);
        out += kCrlf;
    }
    out += fmt::format("--{}--\r\n", b);
    return out;
}

std::string fold_ics_line(std::string_view line) {
    std::string out;
    std::size_t octets = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = utf8::step(line, i).length;
        // The leading space of a continuation line counts as its first octet. 100 ASCII characters
        // give a line of 74 and one of a space plus 26; a two-byte character at octet 74 moves
        // down whole.
        if (octets + length > 74) {
            out += "\r\n ";
            octets = 1;
        }
        out.append(line.substr(i, length));
        octets += length;
        i += length;
    }
    return out;
}

// An empty text gives one empty line, and a text ending in CR LF gives an empty last line. A lone
// LF does not cut.
std::vector<std::string> fold_ics_lines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        std::size_t start = 0;
        while (true) {
            std::size_t crlf = text.find(kCrlf, start);
            lines.push_back(fold_ics_line(std::string_view(text).substr(
                start, crlf == std::string::npos ? crlf : crlf - start)));
            if (crlf == std::string::npos)
                break;
            start = crlf + 2;
        }
    }
    return lines;
}

} // namespace brindlet::gmail
