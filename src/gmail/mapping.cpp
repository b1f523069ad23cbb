/*
 * Turns a Gmail API message in JSON into a MessageView. One recursive walk over the payload does
 * most of the work: it returns the text that shows and collects attachments, a reaction and the
 * ids of text still to be fetched in a PartWalk. The overload that takes a fetch function walks
 * once to find those ids, writes the fetched data into the JSON, and then hands it to the plain
 * overload, which walks again and fills the view. JSON is read through tolerant lookups, so a
 * missing or mistyped field becomes an empty value. The bulk mail rule is shared with IMAP through
 * a header lookup.
 */
#include "gmail/mapping.h"

#include "gmail/html.h"
#include "gmail/inline_text.h"
#include "util/base64.h"
#include "util/charset.h"
#include "util/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <limits>
#include <map>

namespace brindlet::gmail {
namespace {

using nlohmann::json;

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

// Yields a shared null value when the object or key is missing, so lookups can be chained without
// checks. The result is a reference, and the object passed in must outlive it.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string string_of(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string without_object_replacement(std::string text) {
    // The search resumes at the erased position, since the text behind it has moved up to there.
    for (std::size_t pos = text.find(kObjectReplacement); pos != std::string::npos;
         pos = text.find(kObjectReplacement, pos))
        text.erase(pos, kObjectReplacement.size());
    return text;
}

// Optional sign, then decimal digits only; anything else, or an overflow, is 0.
std::int64_t parse_internal_date(const json& value) {
    if (!value.is_string())
        return 0;
    std::string_view text = value.get_ref<const std::string&>();
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    // Accumulate towards the sign so the most negative value fits.
    std::int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        int digit = c - '0';
        if (negative) {
            // The limit is checked before multiplying, as signed overflow is undefined. With
            // result -922337203685477580, digit 8 passes and gives exactly the minimum, while
            // digit 9 makes the limit -922337203685477579 and the value is refused.
            if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return 0;
            result = result * 10 - digit;
        } else {
            // The same check upwards: after 922337203685477580 a 7 still fits, an 8 does not.
            if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return 0;
            result = result * 10 + digit;
        }
    }
    return result;
}

// An unsigned size too large for the signed result counts as 0, as does a size that is no integer.
// A negative integer is passed through.
std::int64_t body_size(const json& body) {
    const json& size = member(body, "size");
    if (size.is_number_unsigned())
        return size.get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? size.get<std::int64_t>()
                   : 0;
    return size.is_number_integer() ? size.get<std::int64_t>() : 0;
}

// Strips the angle brackets, so "<logo@x>" becomes "logo@x". A missing header and a bare "<>" both
// give no id.
std::optional<std::string> content_id_of(const json& headers) {
    std::string header = gmail_header_value(headers, "Content-ID");
    std::string_view id = text::trim(header);
    while (!id.empty() && id.front() == '<')
        id.remove_prefix(1);
    while (!id.empty() && id.back() == '>')
        id.remove_suffix(1);
    if (id.empty())
        return std::nullopt;
    return std::string(id);
}

std::optional<std::string> charset_label(const json& headers) {
    std::string type = gmail_header_value(headers, "Content-Type");
    std::size_t start = 0;
    // A trailing ";" leaves start equal to the size; that last round sees an empty piece and ends
    // the loop.
    while (start <= type.size()) {
        std::size_t end = type.find(';', start);
        std::string_view piece = text::trim(
            std::string_view(type).substr(start, end == std::string::npos ? end : end - start));
        if (!piece.empty() && text::ascii_lower(piece).starts_with("charset=")) {
            // Skips the 8 characters of "charset=". The name matches in any case, but the label
            // keeps its own: "text/html; Charset=\"UTF-8\"" gives "UTF-8". An empty label is
            // returned as an empty string, not as a missing one.
            std::string_view label = piece.substr(8);
            auto quote_or_space = [](char c) {
                return c == ' ' || c == '"' || c == '\'';
            };
            while (!label.empty() && quote_or_space(label.front()))
                label.remove_prefix(1);
            while (!label.empty() && quote_or_space(label.back()))
                label.remove_suffix(1);
            return std::string(label);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

// Data that is no string and data that fails to decode give the same empty result, so callers then
// fall back on the attachment id if there is one.
std::optional<std::string> decoded_data(const json& body) {
    const json& data = member(body, "data");
    if (!data.is_string())
        return std::nullopt;
    Result<std::string> bytes = base64::decode_url(data.get_ref<const std::string&>());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

bool is_reaction_type(const std::string& mime_type) {
    return text::iequals_ascii(mime_type, "text/vnd.google.email-reaction+json");
}

// Compares only the token before the first ";", so "inline; filename=a.txt" counts. A missing
// header does not.
bool declared_inline(const json& headers) {
    std::string disposition = gmail_header_value(headers, "Content-Disposition");
    std::string_view value =
        text::trim(std::string_view(disposition)
                       .substr(0, std::min(disposition.find(';'), disposition.size())));
    return text::iequals_ascii(value, "inline");
}

// The id of a part's bytes: Gmail's attachment id, or the inline data itself.
std::optional<std::string> bytes_id_for(const json& body,
                                        const std::optional<std::string>& attachment_id) {
    // The attachment id wins, which also saves decoding; only without it are the bytes themselves
    // put into the id.
    if (attachment_id)
        return attachment_id;
    if (std::optional<std::string> bytes = decoded_data(body))
        return inline_data_id(*bytes);
    return std::nullopt;
}

void list_attachment(PartWalk& walk, std::optional<std::string> id, std::string filename,
                     std::string mime_type, const json& body, const json& headers) {
    // Two things keep a part off the list: it has no id to read its bytes by, or the walk is
    // inside a nested message.
    if (walk.list_attachments && id)
        walk.attachments.push_back({std::move(*id), std::move(filename), std::move(mime_type),
                                    body_size(body), content_id_of(headers)});
}

bool is_shown_text(const std::string& mime_type) {
    return mime_type == "text/plain" || mime_type == "text/html" || mime_type == "text/enriched";
}

// The text of a part that shows; a part whose bytes are only by id waits for them.
std::optional<std::string>
shown_body(const json& part, const std::optional<std::string>& attachment_id, PartWalk& walk) {
    std::optional<std::string> text = decode_part_body(part);
    // Queued only while the text is absent. Once the data has been put beside the id, a second
    // walk decodes it here and queues nothing.
    if (!text && attachment_id)
        walk.text_by_id.push_back(*attachment_id);
    return text;
}

// An unnamed part of a text type: the body kinds show, calendar and reaction parts have
// readers of their own, any other is listed under a generated name.
InlineText take_body(const json& part, const std::string& mime_type,
                     const std::optional<std::string>& attachment_id, PartWalk& walk) {
    const json& body = member(part, "body");
    InlineText shown;
    if (mime_type == "text/html") {
        shown.html = shown_body(part, attachment_id, walk);
    } else if (mime_type == "text/plain") {
        shown.plain = shown_body(part, attachment_id, walk);
    } else if (mime_type == "text/enriched") {
        if (std::optional<std::string> enriched = shown_body(part, attachment_id, walk))
            shown.plain = enriched_to_plain(*enriched);
    } else if (mime_type == "text/calendar") {
        std::optional<std::string> id = bytes_id_for(body, attachment_id);
        // Built directly and not through list_attachment, because the name is fixed and no content
        // id is recorded. Nothing is added to the shown text.
        if (walk.list_attachments && id)
            walk.attachments.push_back(
                {*id, "invite.ics", "text/calendar", body_size(body), std::nullopt});
    } else if (is_reaction_type(mime_type)) {
        // The first valid reaction wins. One that fails to parse leaves the field empty, so a
        // later part can still fill it.
        if (walk.list_attachments && !walk.reaction) {
            if (std::optional<std::string> text = decode_part_body(part))
                walk.reaction = parse_reaction(*text);
        }
    } else if (mime_type.starts_with("text/")) {
        list_attachment(walk, bytes_id_for(body, attachment_id), generated_filename(mime_type),
                        mime_type, body, member(part, "headers"));
    }
    return shown;
}

// The subject of a nested message is in the headers of the part Gmail gives as its child.
InlineText take_nested_message(const json& part, const std::string& filename,
                               const std::optional<std::string>& attachment_id, PartWalk& walk) {
    const json& body = member(part, "body");
    const json& parts = member(part, "parts");
    const json* inner = parts.is_array() && !parts.empty() ? &parts.front() : nullptr;
    std::string name =
        !filename.empty()
            ? filename
            : nested_message_filename(
                  inner ? gmail_header_value(member(*inner, "headers"), "Subject") : "");
    list_attachment(walk, bytes_id_for(body, attachment_id), std::move(name), "message/rfc822",
                    body, member(part, "headers"));
    // A message with a file name is listed but not shown; an unnamed one with a child is listed
    // and also read into the body.
    if (!filename.empty() || inner == nullptr)
        return {};
    // Its text joins the body (search finds it); its own parts are no attachments of this one.
    const bool listing = walk.list_attachments;
    // The old value is saved and put back instead of set to true: in a message within a message,
    // the outer one has already turned listing off and must keep it off.
    walk.list_attachments = false;
    InlineText shown = walk_payload_parts(*inner, walk);
    walk.list_attachments = listing;
    return shown;
}

// Each part whose body is by one of these ids gets that id's data beside it.
void put_part_data(json& part, const std::map<std::string, std::string, std::less<>>& data) {
    if (!part.is_object())
        return;
    // The data lands in the field that decoded_data reads, so it has to be base64url text, not raw
    // bytes. Data already there is replaced.
    if (auto body = part.find("body"); body != part.end() && body->is_object()) {
        const json& id = member(*body, "attachmentId");
        if (id.is_string())
            if (auto it = data.find(id.get_ref<const std::string&>()); it != data.end())
                (*body)["data"] = it->second;
    }
    if (auto parts = part.find("parts"); parts != part.end() && parts->is_array())
        for (json& child : *parts)
            put_part_data(child, data);
}

// The order of the tests sets the rank: list signs come before automatic ones. A message with both
// List-Id and "Auto-Submitted: auto-replied" is "list". Header values that are absent or only
// white space count as empty.
std::string bulk_rule(const HeaderLookup& lookup, bool trim_precedence) {
    auto trimmed = [&](std::string_view name) {
        return std::string(text::trim(lookup(name).value_or("")));
    };
    std::string precedence = lookup("Precedence").value_or("");
    if (trim_precedence)
        precedence = std::string(text::trim(precedence));
    precedence = text::to_lower(precedence);
    if (!trimmed("List-Unsubscribe").empty() || !trimmed("List-Id").empty())
        return "list";
    if (precedence == "bulk" || precedence == "list")
        return "list";
    std::string auto_submitted = text::to_lower(trimmed("Auto-Submitted"));
    // Every value but "no" marks the message as automatic, while a missing header says nothing.
    if (!auto_submitted.empty() && auto_submitted != "no")
        return "auto";
    if (precedence == "junk" || !trimmed("X-Autoreply").empty())
        return "auto";
    return "none";
}

} // namespace

// Names compare without regard to ASCII case and the first match decides, even when its value is
// no string and so gives "". Callers cannot tell an empty header from a missing one.
std::string gmail_header_value(const json& headers, std::string_view name) {
    if (!headers.is_array())
        return {};
    for (const json& header : headers) {
        const json& header_name = member(header, "name");
        if (header_name.is_string() &&
            text::iequals_ascii(header_name.get_ref<const std::string&>(), name))
            return string_of(member(header, "value"));
    }
    return {};
}

std::optional<std::string> decode_part_body(const json& part) {
    std::optional<std::string> bytes = decoded_data(member(part, "body"));
    if (!bytes)
        return std::nullopt;
    std::optional<std::string> label = charset_label(member(part, "headers"));
    // An escape-based 7-bit charset is valid UTF-8 byte for byte; only its label tells.
    const bool escape_based = label && text::ascii_lower(*label).starts_with("iso-2022-");
    // Valid UTF-8 is kept even if the label names another charset, so a wrong label does no harm
    // to it. Only other bytes, and the escape-based charsets, go through the decoder.
    if (!escape_based && utf8::is_valid(*bytes))
        return bytes;
    return charset::decode_to_utf8(*bytes, label.value_or(""), "windows-1257");
}

InlineText walk_payload_parts(const json& part, PartWalk& walk) {
    const json& headers = member(part, "headers");
    std::string mime_type = string_of(member(part, "mimeType"));
    // The Content-Type header can overrule mimeType: with "text; charset=utf-8" in the header, a
    // part given as application/octet-stream is still read as plain text. This has to come before
    // the type tests below.
    if (mime_type == "text" || bare_text_type(gmail_header_value(headers, "Content-Type")))
        mime_type = "text/plain";
    std::string filename = string_of(member(part, "filename"));
    const json& body = member(part, "body");
    const json& attachment_member = member(body, "attachmentId");
    const std::optional<std::string> attachment_id =
        attachment_member.is_string()
            ? std::optional<std::string>(attachment_member.get<std::string>())
            : std::nullopt;

    // Every child is walked, also those whose text an alternative then passes over, so their
    // attachments are still listed and their text ids still queued.
    if (mime_type.starts_with("multipart/")) {
        std::vector<InlineText> children;
        const json& parts = member(part, "parts");
        if (parts.is_array())
            for (const json& child : parts)
                children.push_back(walk_payload_parts(child, walk));
        return mime_type == "multipart/alternative" ? alternative_text(children)
                                                    : sequence_text(children);
    }
    if (text::iequals_ascii(mime_type, "message/rfc822"))
        return take_nested_message(part, filename, attachment_id, walk);
    // An unnamed part with an attachment id goes to take_body only if it is text; an unnamed image
    // with an id falls through and is listed under a generated name. Without an id every unnamed
    // type goes there, and take_body gives nothing for those that are not text.
    if (filename.empty() && (attachment_id ? mime_type.starts_with("text/") : true))
        return take_body(part, mime_type, attachment_id, walk);
    // The shown types are not listed by take_body, so the part appears in the list once.
    if (is_shown_text(mime_type) && declared_inline(headers)) {
        // Named inline text is both shown and listed.
        list_attachment(walk, bytes_id_for(body, attachment_id), filename, mime_type, body,
                        headers);
        return take_body(part, mime_type, attachment_id, walk);
    }
    if (attachment_id)
        list_attachment(walk, attachment_id,
                        filename.empty() ? generated_filename(mime_type) : filename, mime_type,
                        body, headers);
    return {};
}

// Takes the message by value because the fetched data is written into it. The first walk serves
// only to collect ids; its text and attachments are thrown away.
Result<records::MessageView> message_from_gmail(json message, const PartData& fetch) {
    PartWalk walk;
    walk_payload_parts(member(message, "payload"), walk);
    if (walk.text_by_id.empty())
        return message_from_gmail(message);
    std::map<std::string, std::string, std::less<>> data;
    for (const std::string& id : walk.text_by_id) {
        // Several parts may name the same id. It is fetched once, and put_part_data gives the data
        // to each of them.
        if (data.contains(id))
            continue;
        BRINDLET_TRY_ASSIGN(std::string fetched, fetch(id));
        data.emplace(id, std::move(fetched));
    }
    if (message.is_object() && message.contains("payload"))
        put_part_data(message["payload"], data);
    return message_from_gmail(message);
}

// Expects text held by id to be in the JSON already. Without it that part adds no text, and the
// queued ids of this walk are not looked at.
records::MessageView message_from_gmail(const json& message) {
    const json& payload = member(message, "payload");
    const json& headers = member(payload, "headers");
    PartWalk walk;
    InlineText shown = walk_payload_parts(payload, walk);
    keep_one_calendar_attachment(walk.attachments);

    records::MessageView view;
    view.body_html = shown.html.value_or("");
    // Plain text is preferred whenever it is set, even if empty; HTML is converted only when no
    // plain form exists. This relies on body_html being filled first.
    view.body_text =
        without_object_replacement(shown.plain ? *shown.plain : html_to_plain(view.body_html));

    std::vector<std::string> labels;
    const json& label_ids = member(message, "labelIds");
    if (label_ids.is_array()) {
        for (const json& label : label_ids) {
            if (label.is_string())
                labels.push_back(label.get<std::string>());
        }
    }
    // Joins the labels with commas in their given order, such as "INBOX,UNREAD". Only a label
    // exactly equal to "UNREAD" marks the message unread.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        view.labels += (i > 0 ? "," : "") + labels[i];
        view.is_unread = view.is_unread || labels[i] == "UNREAD";
    }

    view.id = string_of(member(message, "id"));
    view.thread_id = string_of(member(message, "threadId"));
    view.from_addr = gmail_header_value(headers, "From");
    view.reply_to = gmail_header_value(headers, "Reply-To");
    view.to_addr = gmail_header_value(headers, "To");
    view.cc = gmail_header_value(headers, "Cc");
    view.subject = gmail_header_value(headers, "Subject");
    view.date = gmail_header_value(headers, "Date");
    view.snippet = without_object_replacement(unescape_html(string_of(member(message, "snippet"))));
    view.internal_date = parse_internal_date(member(message, "internalDate"));
    view.message_id_header = gmail_header_value(headers, "Message-ID");
    view.references = gmail_header_value(headers, "References");
    view.attachments = std::move(walk.attachments);
    view.reaction = walk.reaction.value_or("");
    view.in_reply_to = std::string(text::trim(gmail_header_value(headers, "In-Reply-To")));
    view.bulk = bulk_kind(headers);
    return view;
}

// Either the type or the name is enough, so "Invite.ICS" sent as application/octet-stream counts
// too.
bool is_calendar_attachment(const records::Attachment& attachment) {
    std::string type = text::to_lower(attachment.mime_type);
    if (type == "application/ics" || type == "text/calendar")
        return true;
    return text::to_lower(attachment.filename).ends_with(".ics");
}

// An invitation often comes twice, as a calendar part and as an attached file. One entry stays, by
// preference the first of type text/calendar, else the first calendar found: application/ics
// followed by text/calendar keeps the second. Other attachments keep their order.
void keep_one_calendar_attachment(std::vector<records::Attachment>& attachments) {
    std::vector<std::size_t> calendars;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        if (is_calendar_attachment(attachments[i]))
            calendars.push_back(i);
    }
    if (calendars.size() < 2)
        return;
    std::size_t kept = calendars.front();
    for (std::size_t index : calendars) {
        if (text::iequals_ascii(attachments[index].mime_type, "text/calendar")) {
            kept = index;
            break;
        }
    }
    std::vector<records::Attachment> out;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        // Each entry is tested before it is moved from and never read again afterwards.
        if (i == kept || !is_calendar_attachment(attachments[i]))
            out.push_back(std::move(attachments[i]));
    }
    attachments = std::move(out);
}

// Precedence is compared untrimmed here, so a value with a space around "bulk" does not match; the
// other headers are trimmed in both variants.
std::string bulk_kind(const json& headers) {
    return bulk_rule(
        [&](std::string_view name) -> std::optional<std::string> {
            return gmail_header_value(headers, name);
        },
        false);
}

std::string bulk_kind_imap(const HeaderLookup& lookup) {
    return bulk_rule(lookup, true);
}

std::optional<std::string> parse_reaction(std::string_view text) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is no object and
    // is refused by the next test.
    json value = json::parse(text::trim(text), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    const json& version = member(value, "version");
    // The number must be an integer: 1 passes, while 1.0 and "1" are refused.
    if (!version.is_number_integer() || version.get<std::int64_t>() != 1)
        return std::nullopt;
    const json& emoji = member(value, "emoji");
    if (!emoji.is_string())
        return std::nullopt;
    std::string_view trimmed = text::trim(emoji.get_ref<const std::string&>());
    // The limit counts Unicode scalars, not bytes, since one visible emoji may be a sequence: a
    // family of four joined by three zero-width joiners is 7.
    if (trimmed.empty() || text::scalar_length(trimmed) > 12)
        return std::nullopt;
    // Refuses ordinary words. Checking single bytes is enough, as no byte of a multi-byte UTF-8
    // character falls in the ASCII ranges.
    for (char c : trimmed) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return std::nullopt;
    }
    return std::string(trimmed);
}

// The id holds the whole content, so it grows with the part and equal bytes give equal ids: "Hey"
// becomes "data:SGV5".
std::string inline_data_id(std::string_view bytes) {
    return "data:" + base64::encode(bytes);
}

} // namespace brindlet::gmail
