#include "imap_acc/mime_parse.h"

#include "util/charset.h"
#include "util/text.h"
#include "util/utf8.h"

#include <gmime/gmime.h>
#include <map>
#include <memory>
#include <mutex>

namespace brindlet::imap_acc {
namespace {

void init_gmime_once() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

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

std::string stream_bytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string part_content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (wrapper == nullptr)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    return stream_bytes(out.get());
}

std::string object_bytes(GMimeObject* object) {
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, out.get());
    return stream_bytes(out.get());
}

// A declared charset decides; without one valid UTF-8 stays and anything else is windows-1257.
std::string body_text(GMimeObject* object, const std::string& bytes) {
    const char* label = g_mime_object_get_content_type_parameter(object, "charset");
    if ((label == nullptr || *label == '\0') && utf8::is_valid(bytes))
        return bytes;
    return charset::decode_to_utf8(bytes, label ? label : "", "windows-1257");
}

std::string filename_of(GMimeObject* object) {
    const char* name = nullptr;
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object))
        name = g_mime_content_disposition_get_parameter(disposition, "filename");
    if (name == nullptr || *name == '\0')
        name = g_mime_object_get_content_type_parameter(object, "name");
    return valid_text(name);
}

void add_addresses(InternetAddressList* list, std::vector<MailAddress>& out) {
    if (list == nullptr)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* entry = internet_address_list_get_address(list, i);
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
    for (int i = 0; i < g_mime_references_length(refs); ++i)
        if (const char* id = g_mime_references_get_message_id(refs, i))
            out.push_back("<" + valid_text(id) + ">");
    g_mime_references_free(refs);
    return out;
}

std::optional<ParsedDate> date_of(GMimeMessage* message) {
    GDateTime* date = g_mime_message_get_date(message);
    if (date == nullptr)
        return std::nullopt;
    ParsedDate out;
    out.unix_seconds = g_date_time_to_unix(date);
    out.offset_minutes = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
    out.year = g_date_time_get_year(date);
    out.month = g_date_time_get_month(date);
    out.day = g_date_time_get_day_of_month(date);
    out.hour = g_date_time_get_hour(date);
    out.minute = g_date_time_get_minute(date);
    out.second = g_date_time_get_second(date);
    out.weekday = g_date_time_get_day_of_week(date);
    return out;
}

struct Walk {
    ParsedMessage& out;

    void visit(GMimeObject* object) {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                visit(g_mime_multipart_get_part(multipart, i));
            return;
        }
        GMimeContentType* ct = g_mime_object_get_content_type(object);
        const std::string type =
            ct ? text::ascii_lower(valid_text(g_mime_content_type_get_media_type(ct))) : "";
        const std::string subtype =
            ct ? text::ascii_lower(valid_text(g_mime_content_type_get_media_subtype(ct))) : "";
        const std::string filename = filename_of(object);
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            add_attachment(object, true, filename, type, subtype,
                           inner ? object_bytes(GMIME_OBJECT(inner)) : std::string{});
            return;
        }
        if (!GMIME_IS_PART(object))
            return;
        std::string content = part_content(GMIME_PART(object));
        const std::string full_type = type + "/" + subtype;
        if (full_type == "text/calendar" && !out.calendar)
            out.calendar = content;
        if (full_type == "text/vnd.google.email-reaction+json" && !out.reaction)
            out.reaction = utf8::replace_invalid(content);
        if (type == "text" && filename.empty()) {
            if (subtype == "plain" && !out.text)
                out.text = body_text(object, content);
            else if (subtype == "html" && !out.html)
                out.html = body_text(object, content);
            return;
        }
        add_attachment(object, false, filename, type, subtype, std::move(content));
    }

    void add_attachment(GMimeObject* object, bool nested, const std::string& filename,
                        const std::string& type, const std::string& subtype, std::string content) {
        MimeAttachment a;
        a.nested_message = nested;
        a.filename = filename;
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
        std::string key = text::ascii_lower(name);
        if (raw == nullptr || !utf8::is_valid(raw))
            out.erase(key); // the last one counts, and it is unreadable
        else
            out.insert_or_assign(std::move(key), std::string(text::trim(raw)));
    }
    return out;
}

} // namespace

Result<ParsedMessage> parse_message(std::string_view bytes) {
    init_gmime_once();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return fail("unreadable message");
    GMimeObject* object = GMIME_OBJECT(message.get());
    ParsedMessage out;
    out.subject = valid_text(g_mime_message_get_subject(message.get()));
    out.date = date_of(message.get());
    out.message_id = valid_text(g_mime_message_get_message_id(message.get()));
    add_addresses(g_mime_message_get_from(message.get()), out.from);
    add_addresses(g_mime_message_get_reply_to(message.get()), out.reply_to);
    add_addresses(g_mime_message_get_to(message.get()), out.to);
    add_addresses(g_mime_message_get_cc(message.get()), out.cc);
    out.in_reply_to = id_list(object, "In-Reply-To");
    out.references = id_list(object, "References");
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get()))
        Walk{out}.visit(body);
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

} // namespace brindlet::imap_acc
