// Reading RFC 5322 text with GMime in tests: the parsed message and a part's type and bytes.
#pragma once

#include <gmime/gmime.h>
#include <string>
#include <string_view>

namespace brindlet::gmime {

struct Parsed {
    GMimeMessage* message = nullptr; // null when the text is no message
    explicit Parsed(std::string_view text) {
        static bool initialised = (g_mime_init(), true);
        (void)initialised;
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed() {
        if (message != nullptr)
            g_object_unref(message);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    GMimeObject* root() const { return g_mime_message_get_mime_part(message); }
};

inline std::string type_of(GMimeObject* object) {
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
    std::string out = type;
    g_free(type);
    return out;
}

// A leaf part's content with its transfer encoding undone.
inline std::string content_of(GMimeObject* object) {
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return text;
}

} // namespace brindlet::gmime
