/*
 * Parses a message with GMime and builds the JSON tree that the Gmail API gives for it.
 * eml_to_gmail starts part_json at the root part; that function calls itself for the children of
 * multiparts and for attached messages. One Walk goes through the whole recursion and gathers the
 * attachment data and the first plain text, so the snippet and the attachment list can be taken
 * only after the tree is built.
 */
#include "fake_cloud/eml_to_gmail.h"

#include "support/gmime_reader.h"
#include "util/base64.h"
#include "util/utf8.h"

#include <algorithm>

namespace brindlet::fake {
namespace {

using nlohmann::json;

json headers_of(GMimeObject* object) {
    // An array of name and value pairs, not an object, keeps the order and repeated headers such
    // as Received.
    json headers = json::array();
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* value = g_mime_header_get_value(header);
        // The API's JSON is UTF-8 whatever bytes the header held.
        headers.push_back({{"name", g_mime_header_get_name(header)},
                           {"value", utf8::replace_invalid(value ? value : "")}});
    }
    return headers;
}

// Gmail lists a message's headers with those of its root part (Content-Type and the like),
// which GMime keeps apart.
json message_headers(GMimeMessage* message) {
    // The message's own headers come first, then those of the root part. The message must have a
    // root part; part_json checks this for a nested one before it calls.
    json headers = headers_of(GMIME_OBJECT(message));
    for (const json& header : headers_of(g_mime_message_get_mime_part(message)))
        headers.push_back(header);
    return headers;
}

// The bytes of a part that is neither a multipart nor a leaf (an attached message), with the
// CR LF line ends Gmail serves.
std::string written(GMimeObject* object) {
    GMimeFormatOptions* format = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_object_write_content_to_stream(object, format, out);
    g_mime_format_options_free(format);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The byte array belongs to the stream, so the bytes are copied before the unref.
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return text;
}

// Gmail decodes Base64 as lenient readers do: a last group without its padding still counts.
std::string decoded(GMimeObject* object) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
    // Parts in other encodings, and parts without content, go through the ordinary reader.
    if (wrapper == nullptr ||
        g_mime_data_wrapper_get_encoding(wrapper) != GMIME_CONTENT_ENCODING_BASE64)
        return gmime::content_of(object);
    GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
    // An earlier read may have left the stream at its end, and the copy starts from the current
    // position. The wrapper still owns this stream, so only the new one is released below.
    g_mime_stream_reset(raw);
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_stream_write_to_stream(raw, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return base64::decode_lenient(text);
}

// The name of an attached message, which is not a GMimePart and so cannot use
// g_mime_part_get_filename. The disposition's "filename" wins over the content type's "name"; with
// neither the result is empty.
std::string filename_of(GMimeObject* object) {
    const char* name = nullptr;
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object))
        name = g_mime_content_disposition_get_parameter(disposition, "filename");
    if (name == nullptr)
        name = g_mime_object_get_content_type_parameter(object, "name");
    return name ? name : "";
}

// Shared by one whole recursion. The attachments stand in the order they were met, and their count
// gives the next id, so ids stay unique across nested messages.
struct Walk {
    std::vector<std::pair<std::string, std::string>> attachments;
    std::optional<std::string> first_text;
};

// Builds one node and, through recursion, what lies below it. The caller passes the headers
// because they differ by place: a child has its own, while the root of a message also carries the
// message's.
json part_json(GMimeObject* object, const std::string& part_id, json headers, Walk& walk) {
    const std::string type = gmime::type_of(object);
    json part = {{"partId", part_id}, {"mimeType", type}, {"filename", ""}, {"headers", headers}};
    if (GMIME_IS_MULTIPART(object)) {
        part["body"] = {{"size", 0}};
        json children = json::array();
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            // The root has an empty id, so its children are "0" and "1", and the first child of
            // "1" is "1.0".
            const std::string child_id = (part_id.empty() ? "" : part_id + ".") + std::to_string(i);
            children.push_back(part_json(child, child_id, headers_of(child), walk));
        }
        part["parts"] = children;
        return part;
    }
    const char* filename =
        GMIME_IS_PART(object) ? g_mime_part_get_filename(GMIME_PART(object)) : nullptr;
    const std::string bytes = GMIME_IS_PART(object) ? decoded(object) : written(object);
    if (GMIME_IS_MESSAGE_PART(object)) {
        // Gmail serves an attached message by id and shows its tree as the part's child, the
        // nested message's headers on the child.
        const std::string attachment_id = "att" + std::to_string(walk.attachments.size() + 1);
        // Stored before the nested tree is walked, so the message takes the lower number: a
        // message with one PDF inside gives "att1" for the message and "att2" for the PDF.
        walk.attachments.emplace_back(attachment_id, base64::encode_url(bytes));
        part["filename"] = filename_of(object);
        part["body"] = {{"attachmentId", attachment_id}, {"size", bytes.size()}};
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner != nullptr && g_mime_message_get_mime_part(inner) != nullptr)
            part["parts"] = json::array({part_json(g_mime_message_get_mime_part(inner),
                                                   part_id + ".0", message_headers(inner), walk)});
        return part;
    }
    // A named part returns here, so an attached .txt file never becomes the snippet. An empty name
    // counts as no name and the part stays inline.
    if (filename != nullptr && *filename != '\0') {
        const std::string attachment_id = "att" + std::to_string(walk.attachments.size() + 1);
        walk.attachments.emplace_back(attachment_id, base64::encode_url(bytes));
        part["filename"] = filename;
        part["body"] = {{"attachmentId", attachment_id}, {"size", bytes.size()}};
        return part;
    }
    if (type == "text/plain" && !walk.first_text)
        walk.first_text = bytes;
    // The size is that of the decoded bytes, not of the Base64 text: 3 bytes give size 3 and 4
    // characters of data.
    part["body"] = {{"size", bytes.size()}, {"data", base64::encode_url(bytes)}};
    return part;
}

// The first text part on one line, cut to at most 100 bytes between two characters.
std::string snippet_of(const std::optional<std::string>& text) {
    std::string line;
    // Each run of white space becomes one space and leading space is dropped: "\r\nHi\r\n\r\n
    // there" gives "Hi there".
    for (char c : utf8::replace_invalid(text.value_or(""))) {
        const bool space = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (!space)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    std::size_t cut = std::min<std::size_t>(line.size(), 100);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character sits at 99
    // and 100, the cut moves from 100 to 99 and drops it whole. A line of 100 bytes or fewer skips
    // the loop.
    while (cut > 0 && cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    line.resize(cut);
    // Comes after the cut, which may itself leave a space at the end.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// GLib gives seconds, the API wants milliseconds: 5 s becomes 5000. A message without a date gives
// 0.
std::int64_t date_of(GMimeMessage* message) {
    GDateTime* date = g_mime_message_get_date(message);
    return date == nullptr ? 0 : g_date_time_to_unix(date) * 1000;
}

} // namespace

std::optional<GmailEml> eml_to_gmail(std::string_view eml, const EmlSeed& seed) {
    gmime::Parsed parsed(eml);
    if (parsed.message == nullptr || parsed.root() == nullptr)
        return std::nullopt;
    Walk walk;
    // Must run before the fields below are filled, since it is what fills the walk.
    json payload = part_json(parsed.root(), "", message_headers(parsed.message), walk);
    GmailEml out;
    out.message = {
        {"id", seed.id},
        {"threadId", seed.thread_id.empty() ? seed.id : seed.thread_id},
        {"labelIds", seed.labels},
        {"snippet", snippet_of(walk.first_text)},
        {"sizeEstimate", eml.size()},
        {"internalDate", std::to_string(seed.internal_date.value_or(date_of(parsed.message)))},
        {"payload", payload}};
    out.attachments = std::move(walk.attachments);
    return out;
}

} // namespace brindlet::fake
