/*
 * Parses the raw bytes of a mail into a ParsedMessage with GMime, making up for input GMime reads
 * badly. parse_message parses once, learns the declared boundaries and charset from that tree, and
 * parses again only if a part's header block lacks its end or the head holds undeclared 8-bit
 * text. read_message then copies out the headers and sends Walk through the MIME tree. Walk
 * returns the readable text upwards and appends attachments, the invitation and the reaction to
 * the result as it goes. What cannot be parsed at all comes back as a single attachment.
 */
#include "imap_acc/mime_parse.h"

#include "gmail/inline_text.h"
#include "util/base64.h"
#include "util/charset.h"
#include "util/text.h"
#include "util/utf8.h"

#include <gmime/gmime.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace brindlet::imap_acc {
namespace {

// GMime must be initialised before its first use; call_once lets several threads parse at the same
// time without doing it twice.
void init_gmime_once() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Deleter for references we own, such as streams, parsers and messages we created. Pointers from
// GMime's plain getters are borrowed from their parent and stay raw; putting one in a GPtr would
// release it twice.
template <class T> struct GUnref {
    void operator()(T* p) const {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

std::string valid_text(const char* raw) {
    return raw ? utf8::replace_invalid(raw) : std::string{};
}

// Works on memory streams only. The copy goes by length, so zero bytes in binary content survive.
std::string stream_bytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// Base64 is decoded here rather than by GMime, which drops a final group that lacks its padding.
std::string part_content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (wrapper == nullptr)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_BASE64) {
        GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
        // The wrapper's stream keeps its position between reads; without the reset a second read
        // of the same part could start at the end and give nothing.
        g_mime_stream_reset(raw);
        g_mime_stream_write_to_stream(raw, out.get());
        return base64::decode_lenient(stream_bytes(out.get()));
    }
    // Writing through the wrapper undoes the transfer encoding, unlike the raw copy made for
    // base64 above.
    g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    return stream_bytes(out.get());
}

// With CR LF line ends, as the message came from the server (GMime writes bare LF otherwise).
std::string object_bytes(GMimeObject* object) {
    std::unique_ptr<GMimeFormatOptions, void (*)(GMimeFormatOptions*)> format(
        g_mime_format_options_new(), g_mime_format_options_free);
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, format.get(), out.get());
    return stream_bytes(out.get());
}

// A declared charset decides; without one valid UTF-8 stays and anything else is windows-1257.
std::string body_text(GMimeObject* object, const std::string& bytes) {
    const char* label = g_mime_object_get_content_type_parameter(object, "charset");
    // An empty charset parameter counts as none. Plain ASCII is valid UTF-8 and so returns here
    // unchanged.
    if ((label == nullptr || *label == '\0') && utf8::is_valid(bytes))
        return bytes;
    return charset::decode_to_utf8(bytes, label ? label : "", "windows-1257");
}

std::string filename_of(GMimeObject* object) {
    const char* name = nullptr;
    // The disposition's filename has priority; the older "name" parameter of Content-Type is used
    // only if that is missing or empty.
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object))
        name = g_mime_content_disposition_get_parameter(disposition, "filename");
    if (name == nullptr || *name == '\0')
        name = g_mime_object_get_content_type_parameter(object, "name");
    return valid_text(name);
}

bool declared_inline(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    const char* value =
        disposition ? g_mime_content_disposition_get_disposition(disposition) : nullptr;
    return value != nullptr && text::iequals_ascii(value, "inline");
}

std::pair<std::string, std::string> media_type(GMimeObject* object) {
    // The raw header is looked at before GMime's reading of it, so a value that bare_text_type
    // accepts is treated as text/plain whatever GMime made of it.
    if (const char* raw = g_mime_object_get_header(object, "Content-Type");
        raw && gmail::bare_text_type(raw))
        return {"text", "plain"};
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    if (ct == nullptr)
        return {};
    // Lower-cased here once, which lets the walk compare types with plain equality.
    return {text::ascii_lower(valid_text(g_mime_content_type_get_media_type(ct))),
            text::ascii_lower(valid_text(g_mime_content_type_get_media_subtype(ct)))};
}

void add_addresses(InternetAddressList* list, std::vector<MailAddress>& out) {
    if (list == nullptr)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* entry = internet_address_list_get_address(list, i);
        // A group is replaced by its members, at any depth; the group's own name is dropped.
        if (INTERNET_ADDRESS_IS_GROUP(entry)) {
            add_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
            out.push_back(
                {valid_text(internet_address_get_name(entry)),
                 valid_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)))});
        }
    }
}

std::vector<std::string> id_list(GMimeObject* object, const char* header) {
    std::vector<std::string> out;
    const char* value = g_mime_object_get_header(object, header);
    if (value == nullptr)
        return out;
    GMimeReferences* refs = g_mime_references_parse(nullptr, value);
    if (refs == nullptr)
        return out;
    // GMime strips the angle brackets, so they are put back to give each id the form it has in the
    // header.
    for (int i = 0; i < g_mime_references_length(refs); ++i)
        if (const char* id = g_mime_references_get_message_id(refs, i))
            out.push_back("<" + valid_text(id) + ">");
    g_mime_references_free(refs);
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// GMime takes a zone written against the time ("00:01+0000") for part of the time and loses
// the minutes; a space in between reads as the sender meant.
std::string spaced_zone(std::string_view date) {
    std::string out(date);
    // The test looks back four characters, hence the start at 4. In "00:01+0000" the plus is at 5,
    // with digits at 4 and 3, a colon at 2 and a digit at 1, so the text becomes "00:01 +0000".
    // With seconds, as in "10:52:37+0200", the same pattern fits the last two fields.
    for (std::size_t i = 4; i < out.size(); ++i) {
        const char c = out[i];
        const bool zone_start =
            c == '+' || c == '-' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (zone_start && is_digit(out[i - 1]) && is_digit(out[i - 2]) && out[i - 3] == ':' &&
            is_digit(out[i - 4])) {
            out.insert(i, 1, ' ');
            break;
        }
    }
    return out;
}

std::optional<ParsedDate> date_of(GMimeMessage* message) {
    const char* raw = g_mime_object_get_header(GMIME_OBJECT(message), "Date");
    if (raw == nullptr)
        return std::nullopt;
    GDateTime* date = g_mime_utils_header_decode_date(spaced_zone(raw).c_str());
    if (date == nullptr)
        return std::nullopt;
    ParsedDate out;
    out.unix_seconds = g_date_time_to_unix(date);
    // GLib gives the offset in microseconds: +0200 is 7,200,000,000, which divided by 60,000,000
    // leaves 120 minutes.
    out.offset_minutes = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
    // These fields are the clock time in the sender's own offset, while unix_seconds is the same
    // instant in UTC; a header text built from them must therefore carry offset_minutes.
    out.year = g_date_time_get_year(date);
    out.month = g_date_time_get_month(date);
    out.day = g_date_time_get_day_of_month(date);
    out.hour = g_date_time_get_hour(date);
    out.minute = g_date_time_get_minute(date);
    out.second = g_date_time_get_second(date);
    // GLib counts from Monday as 1 to Sunday as 7, which format_date_header relies on.
    out.weekday = g_date_time_get_day_of_week(date);
    g_date_time_unref(date);
    return out;
}

// One depth-first walk over a message's parts. Text to be shown is the return value, combined by
// each multipart on the way up; everything else goes straight into `out`, so its order is the
// order of the parts in the message.
struct Walk {
    ParsedMessage& out;
    // Off inside a nested message: its text joins the body, its parts are no attachments of
    // their own (the message is one).
    bool list_attachments = true;

    // Sorts one node into multipart, nested message or leaf. A leaf can end up as shown text, as
    // an attachment, as both, or as neither when it is an unnamed calendar or reaction part.
    gmail::InlineText visit(GMimeObject* object) {
        if (GMIME_IS_MULTIPART(object))
            return visit_multipart(GMIME_MULTIPART(object));
        const auto [type, subtype] = media_type(object);
        const std::string filename = filename_of(object);
        if (GMIME_IS_MESSAGE_PART(object))
            return visit_nested(object, filename, type, subtype);
        if (!GMIME_IS_PART(object))
            return {};
        std::string content = part_content(GMIME_PART(object));
        const std::string full_type = type + "/" + subtype;
        // A nested message's invitation or reaction is not this message's.
        if (list_attachments && full_type == "text/calendar" && !out.calendar)
            out.calendar = content;
        // Only the first reaction counts. It is made valid UTF-8 because it is read as text later,
        // whereas the calendar bytes are kept as they came.
        if (list_attachments && full_type == "text/vnd.google.email-reaction+json" && !out.reaction)
            out.reaction = utf8::replace_invalid(content);
        // The content is moved away here, so the copies for the invitation and the reaction have
        // to be taken before.
        if (type != "text") {
            add_attachment(object, filename, type, subtype, std::move(content));
            return {};
        }
        // Text is decoded from `content` before any add_attachment below moves it. The attachment
        // keeps the undecoded bytes, only the shown text is converted to UTF-8.
        gmail::InlineText shown;
        if (subtype == "plain")
            shown.plain = body_text(object, content);
        else if (subtype == "html")
            shown.html = body_text(object, content);
        else if (subtype == "enriched")
            shown.plain = gmail::enriched_to_plain(body_text(object, content));
        // True even for an empty plain or HTML part, since the text is then present but empty.
        // Other subtypes, such as text/csv, leave both unset and are listed as attachments.
        const bool body = shown.plain || shown.html;
        // A named text part is always offered as an attachment, and its text joins the body only
        // if it is declared inline: "notes.txt" sent as an attachment does not show up in the
        // message text.
        if (!filename.empty()) {
            add_attachment(object, filename, type, subtype, std::move(content));
            return declared_inline(object) ? shown : gmail::InlineText{};
        }
        // Unnamed calendar and reaction parts have readers of their own.
        if (!body && full_type != "text/calendar" &&
            full_type != "text/vnd.google.email-reaction+json")
            add_attachment(object, gmail::generated_filename(full_type), type, subtype,
                           std::move(content));
        return shown;
    }

    // No part found (no boundary, or not the one used): the raw body is the text.
    gmail::InlineText visit_multipart(GMimeMultipart* multipart) {
        // With no parts, GMime keeps whatever stood in the body as the prologue, the text before a
        // first boundary.
        const int count = g_mime_multipart_get_count(multipart);
        if (count == 0) {
            const char* prologue = g_mime_multipart_get_prologue(multipart);
            return {body_text(GMIME_OBJECT(multipart), prologue ? prologue : ""), std::nullopt};
        }
        std::vector<gmail::InlineText> children;
        // Each child is visited, including alternatives whose text will not be chosen, so that
        // their attachments are not lost.
        for (int i = 0; i < count; ++i)
            children.push_back(visit(g_mime_multipart_get_part(multipart, i)));
        const auto [type, subtype] = media_type(GMIME_OBJECT(multipart));
        // Alternatives are versions of the same content and must not be strung together; the
        // children of other multiparts are read one after another.
        return subtype == "alternative" ? gmail::alternative_text(children)
                                        : gmail::sequence_text(children);
    }

    // An unnamed nested message (a forward sent whole, a digest entry, a returned message) is
    // listed under its subject, and its text is shown, so search finds it.
    gmail::InlineText visit_nested(GMimeObject* object, const std::string& filename,
                                   const std::string& type, const std::string& subtype) {
        // The inner message can be null; the part is then still listed, with empty content, and
        // shows no text.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        const std::string name =
            !filename.empty()
                ? filename
                : gmail::nested_message_filename(
                      inner ? valid_text(g_mime_message_get_subject(inner)) : std::string{});
        // Listed before the walk goes inside, while list_attachments still has the outer value. A
        // message nested in another nested one therefore adds no entry of its own.
        add_attachment(object, name, type, subtype,
                       inner ? object_bytes(GMIME_OBJECT(inner)) : std::string{});
        GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
        if (!filename.empty() || body == nullptr)
            return {};
        // The old value is restored rather than set to true: after a message two levels deep, the
        // rest of the first nested one must still run with listing off.
        const bool listing = list_attachments;
        list_attachments = false;
        gmail::InlineText shown = visit(body);
        list_attachments = listing;
        return shown;
    }

    // The one place that appends for the walk, so the check of list_attachments here covers all
    // its callers.
    void add_attachment(GMimeObject* object, const std::string& filename, const std::string& type,
                        const std::string& subtype, std::string content) {
        if (!list_attachments)
            return;
        MimeAttachment a;
        a.filename = filename;
        // GMime supplies a default type when the header is missing, so its presence is recorded
        // separately; attachments_of uses it to tell a declared type from a default.
        a.has_content_type = g_mime_object_get_header(object, "Content-Type") != nullptr;
        a.type = type;
        a.subtype = subtype;
        a.content = std::move(content);
        if (const char* id = g_mime_object_get_content_id(object))
            a.content_id = valid_text(id);
        out.attachments.push_back(std::move(a));
    }
};

std::map<std::string, std::string, std::less<>> raw_headers(GMimeObject* object) {
    std::map<std::string, std::string, std::less<>> out;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    for (int i = 0; list && i < g_mime_header_list_get_count(list); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(header);
        const char* raw = g_mime_header_get_raw_value(header);
        if (name == nullptr)
            continue;
        // Names are stored in lower case, matching the lookup in read_message. For a repeated
        // header the later value replaces the earlier one.
        std::string key = text::ascii_lower(name);
        if (raw == nullptr || !utf8::is_valid(raw))
            out.erase(key); // the last one counts, and it is unreadable
        else
            out.insert_or_assign(std::move(key), std::string(text::trim(raw)));
    }
    return out;
}

// Gives a null pointer when GMime finds no message in the bytes. Null options mean GMime's
// defaults; the second parse passes its own fallback charsets.
GPtr<GMimeMessage> construct(std::string_view bytes, GMimeParserOptions* options) {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), options));
}

// The boundaries the multiparts declare, and the first charset any part declares.
void collect(GMimeObject* object, std::set<std::string>& boundaries, std::string& charset) {
    // Outer parts are seen before inner ones, so a charset on the multipart itself comes ahead of
    // those of its children.
    if (charset.empty())
        if (const char* label = g_mime_object_get_content_type_parameter(object, "charset"))
            charset = label;
    // Nested messages are not multiparts, so the walk stops at them and their boundaries stay
    // unknown to with_header_ends.
    if (!GMIME_IS_MULTIPART(object))
        return;
    if (const char* boundary = g_mime_object_get_content_type_parameter(object, "boundary"))
        boundaries.insert(boundary);
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
        collect(g_mime_multipart_get_part(multipart, i), boundaries, charset);
}

// Accepts a folded continuation or a name of printable ASCII followed by a colon. "Hello world: x"
// is refused for the space in the name, "Hello: x" passes as a header.
bool header_line(std::string_view line) {
    if (line.starts_with(' ') || line.starts_with('\t'))
        return true;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (char c : line.substr(0, colon))
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
            return false;
    return true;
}

// A part whose header block ends without a blank line loses its body in GMime: the blank line
// goes before the first line after a boundary that is no header line. Nothing when no part
// needs it.
std::optional<std::string> with_header_ends(std::string_view bytes,
                                            const std::set<std::string>& boundaries) {
    std::string out;
    // Starts false, so the message's own header block is left alone; only lines after a known
    // boundary are examined.
    bool in_headers = false;
    bool changed = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // `end` lies just past the line feed, so each line is copied with its own ending, and a
        // last line without one is still handled.
        std::size_t end = bytes.find('\n', at);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        std::string_view line = bytes.substr(at, end - at);
        std::string_view bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.remove_suffix(1);
        // Trimming allows for white space after the delimiter. The closing form "--b--" leaves
        // "b--", which is not the declared "b", so no headers are expected after it.
        const bool boundary =
            bare.starts_with("--") && boundaries.contains(std::string(text::trim(bare.substr(2))));
        if (boundary) {
            in_headers = true;
        } else if (in_headers && bare.empty()) {
            in_headers = false;
        } else if (in_headers && !header_line(bare)) {
            // For "--b", "Content-Type: text/plain", "Hello", the blank line goes in before
            // "Hello". It copies that line's own ending, so a CR LF message stays in CR LF.
            out += line.ends_with("\r\n") ? "\r\n" : "\n";
            in_headers = false;
            changed = true;
        }
        out += line;
        at = end;
    }
    return changed ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

// The head up to its first blank line, in either line-end style; empty when the message starts
// with a blank line, and the whole text when there is none.
std::string_view header_block(std::string_view bytes) {
    if (bytes.starts_with("\r\n") || bytes.starts_with("\n"))
        return {};
    std::size_t end = bytes.find("\n\r\n");
    std::size_t lf_end = bytes.find("\n\n");
    // npos is the largest value of its type, so the minimum picks the earlier match, or the only
    // one.
    end = std::min(end, lf_end);
    return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// Keeps the mail reachable when GMime gives no message: the whole text becomes one "message.eml",
// and raw_header finds nothing whatever name is asked for.
ParsedMessage unreadable(std::string_view bytes) {
    ParsedMessage out;
    MimeAttachment raw;
    raw.filename = "message.eml";
    raw.has_content_type = true;
    raw.type = "message";
    raw.subtype = "rfc822";
    raw.content = std::string(bytes);
    out.attachments.push_back(std::move(raw));
    out.raw_header = [](std::string_view) {
        return std::optional<std::string>();
    };
    out.unreadable = true;
    return out;
}

// Copies all it needs into the result, which may therefore outlive the GMime message; the caller
// still owns `message`.
ParsedMessage read_message(GMimeMessage* message) {
    GMimeObject* object = GMIME_OBJECT(message);
    ParsedMessage out;
    out.subject = valid_text(g_mime_message_get_subject(message));
    out.date = date_of(message);
    out.message_id = valid_text(g_mime_message_get_message_id(message));
    add_addresses(g_mime_message_get_from(message), out.from);
    add_addresses(g_mime_message_get_reply_to(message), out.reply_to);
    add_addresses(g_mime_message_get_to(message), out.to);
    add_addresses(g_mime_message_get_cc(message), out.cc);
    out.in_reply_to = id_list(object, "In-Reply-To");
    out.references = id_list(object, "References");
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) {
        gmail::InlineText shown = Walk{out}.visit(body);
        out.text = std::move(shown.plain);
        out.html = std::move(shown.html);
    }
    // The map is shared, so copies of raw_header, and of the ParsedMessage holding it, use one set
    // of headers that lives as long as the last of them.
    auto headers =
        std::make_shared<std::map<std::string, std::string, std::less<>>>(raw_headers(object));
    out.raw_header = [headers](std::string_view name) -> std::optional<std::string> {
        auto it = headers->find(text::ascii_lower(name));
        if (it == headers->end())
            return std::nullopt;
        return it->second;
    };
    return out;
}

} // namespace

// The first parse serves both as the result for ordinary mail and as the source of the boundaries
// and charset a second parse needs.
ParsedMessage parse_message(std::string_view bytes) {
    init_gmime_once();
    GPtr<GMimeMessage> message = construct(bytes, nullptr);
    std::string with_blank_head;
    if (!message) {
        // No header block: the whole text is the body.
        with_blank_head = "\r\n" + std::string(bytes);
        // `bytes` now points into with_blank_head, which is declared outside the block because the
        // view is used down to the last parse.
        bytes = with_blank_head;
        message = construct(bytes, nullptr);
    }
    // Skips the two bytes put in front above, so the attachment holds exactly what was received.
    if (!message)
        return unreadable(bytes.substr(with_blank_head.empty() ? 0 : 2));
    std::set<std::string> boundaries;
    std::string charset;
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get()))
        collect(body, boundaries, charset);
    // Works on `bytes` after the possible change above, so that the text searched is the one the
    // boundaries came from.
    std::optional<std::string> repaired = with_header_ends(bytes, boundaries);
    const bool eight_bit_head = !utf8::is_valid(header_block(bytes));
    // Ordinary mail ends here after one parse; the second is paid for only when a header end was
    // added or the head is not valid UTF-8.
    if (!repaired && !eight_bit_head)
        return read_message(message.get());
    // Undeclared 8-bit header text takes the order bodies take: UTF-8, the declared charset,
    // then the Lithuanian default.
    std::unique_ptr<GMimeParserOptions, void (*)(GMimeParserOptions*)> options(
        g_mime_parser_options_new(), g_mime_parser_options_free);
    // The array holds bare pointers, so `charset` must outlive it, and GMime needs the null at the
    // end to know where the list stops.
    std::vector<const char*> charsets{"utf-8"};
    if (!charset.empty())
        charsets.push_back(charset.c_str());
    charsets.push_back("windows-1257");
    charsets.push_back(nullptr);
    g_mime_parser_options_set_fallback_charsets(options.get(), charsets.data());
    GPtr<GMimeMessage> again = construct(repaired ? *repaired : bytes, options.get());
    // Should the second parse fail, the first tree is still good enough to be read.
    return read_message(again ? again.get() : message.get());
}

} // namespace brindlet::imap_acc
